# The frame queue against Mesa with llvmpipe's rasteriser threads on.
add_executable(frame_queue_test ${CMAKE_CURRENT_SOURCE_DIR}/core/frame_queue_test.cpp)
target_link_libraries(frame_queue_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
target_include_directories(frame_queue_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
gtest_discover_tests(frame_queue_test)
