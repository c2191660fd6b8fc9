# script_host: the table script's texture calls and JIX's element wrappers in
# pinball-host with JIX loaded, read back through the host's debug text and a
# probe that asks JIX to describe its wrappers.
add_library(host_objects_probe_plugin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/host_objects_probe_plugin.cpp)
target_link_libraries(host_objects_probe_plugin PRIVATE win detours dl)
add_executable(script_host_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/script_host_test.cpp)
target_link_libraries(script_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(script_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  JIX_HOOKS_LIBRARY_PATH="$<TARGET_FILE:JIX_test_hooks>"
  HOST_OBJECTS_PROBE_PATH="$<TARGET_FILE:host_objects_probe_plugin>")
add_dependencies(script_host_test JIX JIX_test_hooks pinball-host vbscript host_objects_probe_plugin)
gtest_discover_tests(script_host_test PROPERTIES TIMEOUT 300)

# light_display_camera_host: the light, display, trail and camera objects
# from a table script in pinball-host, read back on the debug text and in the
# saved frames.
jix_host_test(light_display_camera_host_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/light_display_camera_host_test.cpp
              TIMEOUT 600 DEPENDS vbscript)

# light_camera_objects: the light, display and camera objects in this
# process, under the host's own script side and the real engine.
add_executable(light_camera_objects_test
  ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/light_camera_objects_test.cpp)
target_link_libraries(light_camera_objects_test PRIVATE host_log host_objects jix_entry host_script Newton test_support GTest::gtest_main)
target_compile_definitions(light_camera_objects_test PRIVATE VBSCRIPT_PATH="$<TARGET_FILE:vbscript>")
add_dependencies(light_camera_objects_test vbscript)
gtest_discover_tests(light_camera_objects_test)
