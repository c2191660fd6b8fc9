# glstate: tests of this area.
# The GL state cache against Mesa, fed by the interceptions in this process.
add_executable(glstate_shadow_test ${CMAKE_CURRENT_LIST_DIR}/../glstate_shadow_test.cpp)
target_link_libraries(glstate_shadow_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(glstate_shadow_test)
# Element wrappers and the registry, announced by the host's own script side.
add_executable(glstate_wrappers_test
  ${CMAKE_CURRENT_LIST_DIR}/../glstate_wrappers_test.cpp
  ${PROJECT_SOURCE_DIR}/platform/host/src/log.cpp
  ${PROJECT_SOURCE_DIR}/platform/host/src/host_objects.cpp)
target_link_libraries(glstate_wrappers_test PRIVATE jix_entry host_script Newton test_support GTest::gtest_main)
target_compile_definitions(glstate_wrappers_test PRIVATE VBSCRIPT_PATH="$<TARGET_FILE:vbscript>")
add_dependencies(glstate_wrappers_test vbscript)
gtest_discover_tests(glstate_wrappers_test)
