# script_host: the table script's texture calls and JIX's element wrappers in
# pinball-host with JIX loaded, read back through the host's debug text and a
# probe that asks JIX to describe its wrappers.
add_library(host_objects_probe_plugin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/script/host_objects_probe_plugin.cpp)
target_link_libraries(host_objects_probe_plugin PRIVATE win detours dl)
add_executable(script_host_test ${CMAKE_CURRENT_SOURCE_DIR}/script/script_host_test.cpp)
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
jix_host_test(light_display_camera_host_test ${CMAKE_CURRENT_SOURCE_DIR}/script/light_display_camera_host_test.cpp
              TIMEOUT 600 DEPENDS vbscript)
