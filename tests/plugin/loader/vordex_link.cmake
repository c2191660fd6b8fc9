# vordex_link: tests of this area.
# The rendering library loaded at its first use, in this process (HUD text
# drawn on Mesa and read back) and in the stand-in host (which libraries are
# mapped before and after the game starts; a missing library).
add_library(modules_probe_plugin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/loader/modules_probe_plugin.cpp)
target_link_libraries(modules_probe_plugin PRIVATE win)
add_executable(vordex_link_test ${CMAKE_CURRENT_SOURCE_DIR}/loader/vordex_link_test.cpp)
target_link_libraries(vordex_link_test PRIVATE jix_hud jix_settings tablebuilder host_core test_support win
                      GTest::gtest_main pthread)
target_compile_definitions(vordex_link_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  MODULES_PROBE_PATH="$<TARGET_FILE:modules_probe_plugin>")
add_dependencies(vordex_link_test JIX vordex pinball-host modules_probe_plugin)
gtest_discover_tests(vordex_link_test PROPERTIES TIMEOUT 600)
