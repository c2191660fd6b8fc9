# flipper_pages: the flipper tweak and testing pages driven by keys, over the
# real Newton library, and drawn on Mesa.
add_executable(flipper_pages_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/flipper_pages_test.cpp)
target_include_directories(flipper_pages_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include
                           ${CMAKE_CURRENT_SOURCE_DIR}/menus ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(flipper_pages_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(flipper_pages_test)
