# mini_playfields: the mini-playfield slots in this process, over the real
# Newton library.
add_executable(mini_playfields_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/mini_playfields_test.cpp)
target_link_libraries(mini_playfields_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(mini_playfields_test)
