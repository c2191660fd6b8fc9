# menus_pages: the Options, light and configuration pages driven by keys
# through the key poll, frame by frame, against the live records and files.
add_executable(menus_pages_test
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/options_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/lights_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/config_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/table_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/reality_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/table_pages_gl_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/options_pages_gl_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/ball_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/ball_pages_gl_test.cpp
)
target_include_directories(menus_pages_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include
                           ${CMAKE_CURRENT_SOURCE_DIR}/menus ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(menus_pages_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
target_compile_definitions(menus_pages_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(menus_pages_test hostcore_anchor)
gtest_discover_tests(menus_pages_test)

# The pages in pinball-host: drawn frames, the texts drawn with the host's
# glyphs (seen by a probe library loaded beside JIX), the add-on's list,
# files kept for the next start.
add_library(menus_text_probe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/menus/text_probe_plugin.cpp)
target_link_libraries(menus_text_probe PRIVATE win opengl32 detours)
jix_host_test(menus_pages_host_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/pages_host_test.cpp TIMEOUT 600
              DEFINES ADDON_PLUGIN="$<TARGET_FILE:test_addon_plugin>" TEXT_PROBE_PLUGIN="$<TARGET_FILE:menus_text_probe>"
              LIBRARIES jix_settings DEPENDS test_addon_plugin menus_text_probe)

# Table & Lighting, Reality and Snapshot utility in pinball-host.
jix_host_test(menus_table_host_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/table_reality_host_test.cpp TIMEOUT 600
              LIBRARIES jix_settings)

# Addons, Config Ball, Kick and Trails in pinball-host: reached by keys,
# frames read back, the files read by the next start.
jix_host_test(menus_ball_host_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/ball_pages_host_test.cpp TIMEOUT 600
              LIBRARIES jix_settings)
