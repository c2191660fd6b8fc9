# router: the display-list router and GL interceptions in this process on
# Mesa, and the registry's body materials.
add_executable(router_test ${CMAKE_CURRENT_SOURCE_DIR}/render/router/router_test.cpp)
target_link_libraries(router_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
target_include_directories(router_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
gtest_discover_tests(router_test)
