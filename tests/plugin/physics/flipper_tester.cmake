# flipper_tester: the flipper testing tool in this process, over the real
# Newton library.
add_executable(flipper_tester_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/flipper_tester_test.cpp)
target_link_libraries(flipper_tester_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(flipper_tester_test)
