# plugins: tests of this area.
# Test plug-ins: each a shared library that JIX finds in "plugins" beside
# itself. They call JIX's exports, so they link the library they run in.
foreach(p addon tracker hook noentry throwing)
  add_library(test_${p}_plugin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/plugins/${p}_plugin.cpp)
  target_include_directories(test_${p}_plugin PRIVATE ${PROJECT_SOURCE_DIR}/include)
endforeach()
foreach(p addon tracker hook throwing)
  target_link_libraries(test_${p}_plugin PRIVATE JIX)
endforeach()
target_link_libraries(test_tracker_plugin PRIVATE pthread)
target_link_libraries(test_hook_plugin PRIVATE win detours opengl32)

add_executable(plugins_host_test ${CMAKE_CURRENT_SOURCE_DIR}/loader/plugins_host_test.cpp)
target_link_libraries(plugins_host_test PRIVATE host_core jix_settings tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(plugins_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  ADDON_PLUGIN="$<TARGET_FILE:test_addon_plugin>"
  TRACKER_PLUGIN="$<TARGET_FILE:test_tracker_plugin>"
  HOOK_PLUGIN="$<TARGET_FILE:test_hook_plugin>"
  NOENTRY_PLUGIN="$<TARGET_FILE:test_noentry_plugin>"
  THROWING_PLUGIN="$<TARGET_FILE:test_throwing_plugin>")
add_dependencies(plugins_host_test JIX pinball-host test_addon_plugin test_tracker_plugin test_hook_plugin
                 test_noentry_plugin test_throwing_plugin)
gtest_discover_tests(plugins_host_test PROPERTIES TIMEOUT 600)

# The exported header compiles as C, with a plug-in's entry points.
add_library(plugins_header_c_check OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/loader/plugins_header_c_check.c)
target_include_directories(plugins_header_c_check PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(plugins_header_c_check PROPERTIES C_STANDARD 99)
target_compile_options(plugins_header_c_check PRIVATE -Wall -Wextra -Werror)
