# flipper_ext: the flipper extension and its script objects in this process,
# over the real Newton library.
add_executable(flipper_ext_test ${CMAKE_CURRENT_LIST_DIR}/../flipper_ext_test.cpp)
target_link_libraries(flipper_ext_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(flipper_ext_test)
