# menus_dev: DEV options and JIX Textures driven by keys against the
# renderer's switches and texture tables, with a tracker plug-in that draws
# the view itself loaded beside the test; and drawn on Mesa.
add_executable(menus_dev_test
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/dev_options_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/dev_options_pages_gl_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/dev_options_renderer_gl_test.cpp
)
target_include_directories(menus_dev_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include
                           ${CMAKE_CURRENT_SOURCE_DIR}/menus ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(menus_dev_test PRIVATE jix_entry vordex Newton test_support GLEW::GLEW GTest::gtest_main)
set_target_properties(menus_dev_test PROPERTIES ENABLE_EXPORTS ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/menus_dev)
target_compile_definitions(menus_dev_test PRIVATE
  VIEW_TRACKER_PLUGIN="$<TARGET_FILE:test_view_tracker_plugin_local>"
  ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(menus_dev_test test_view_tracker_plugin_local hostcore_anchor)
gtest_discover_tests(menus_dev_test)

# DEV options in pinball-host: pages drawn, switches kept for the next start.
jix_host_test(menus_dev_host_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/dev_options_host_test.cpp TIMEOUT 600
              LIBRARIES jix_settings)
target_include_directories(menus_dev_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/menus)
