# menus: the settings menu pages driven by keys with JIX's code linked in,
# and a real tracker plug-in (the camera test plug-in) loaded beside the test.
add_executable(menus_test
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/menu_tree_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/mode_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/basic_menu_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/dev_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/page_layout_gl_test.cpp
)
target_include_directories(menus_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/menus)
target_link_libraries(menus_test PRIVATE jix_entry vordex Newton test_support GTest::gtest_main)
set_target_properties(menus_test PROPERTIES ENABLE_EXPORTS ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/menus)
target_compile_definitions(menus_test PRIVATE CAMERA_PLUGIN="$<TARGET_FILE:test_camera_plugin_local>")
add_dependencies(menus_test test_camera_plugin_local)
gtest_discover_tests(menus_test PROPERTIES RESOURCE_LOCK menus_folder)

# The menus drawn in pinball-host with the built JIX, keys from the command
# line, pixels and settings files read back.
jix_host_test(menus_host_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/menus_host_test.cpp TIMEOUT 600
              LIBRARIES jix_settings)
target_include_directories(menus_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/menus)
