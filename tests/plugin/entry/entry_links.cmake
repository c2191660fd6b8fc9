# The links JIX sets when it loads, from the HUD and the settings code.
add_executable(entry_links_test ${CMAKE_CURRENT_SOURCE_DIR}/entry/entry_links_test.cpp)
target_link_libraries(entry_links_test PRIVATE jix_entry Newton test_support GLEW::GLEW GTest::gtest_main)
target_include_directories(entry_links_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include
)
target_compile_definitions(entry_links_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(entry_links_test hostcore_anchor)
gtest_discover_tests(entry_links_test)
