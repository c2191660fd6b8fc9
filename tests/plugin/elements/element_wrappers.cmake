# Element wrappers and the registry, announced by the host's own script side.
add_executable(element_wrappers_test
  ${CMAKE_CURRENT_SOURCE_DIR}/elements/element_wrappers_test.cpp)
target_link_libraries(element_wrappers_test PRIVATE host_log host_objects jix_entry host_script Newton test_support GTest::gtest_main)
target_compile_definitions(element_wrappers_test PRIVATE VBSCRIPT_PATH="$<TARGET_FILE:vbscript>")
add_dependencies(element_wrappers_test vbscript)
gtest_discover_tests(element_wrappers_test)
