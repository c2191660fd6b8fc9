# The GL state cache against Mesa, fed by the interceptions in this process.
add_executable(gl_state_cache_test ${CMAKE_CURRENT_SOURCE_DIR}/core/gl_state_cache_test.cpp)
target_link_libraries(gl_state_cache_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(gl_state_cache_test)
