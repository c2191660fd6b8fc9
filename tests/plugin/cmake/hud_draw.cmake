# hud_draw: tests of this area.
# HUD drawing: placement, breadcrumb, layout, calibration grid, messages and
# clipboard without GL; text, panels and patterns drawn on Mesa and read back.
add_executable(hud_draw_test
  ${CMAKE_CURRENT_LIST_DIR}/../hud_draw_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud_draw_gl_test.cpp
)
target_link_libraries(hud_draw_test PRIVATE jix_hud jix_settings test_support win GTest::gtest_main pthread)
gtest_discover_tests(hud_draw_test)

# The tracking set-up HUD: page kinds, scene, fit and transition, the step
# machines on a fake clock, and its views drawn on Mesa.
add_executable(hud_setup_test ${CMAKE_CURRENT_LIST_DIR}/../hud_setup_test.cpp)
target_include_directories(hud_setup_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(hud_setup_test PRIVATE jix_hud jix_settings test_support win GTest::gtest_main pthread)
target_compile_definitions(hud_setup_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(hud_setup_test hostcore_anchor)
gtest_discover_tests(hud_setup_test)
# The links JIX sets when it loads, from the HUD and the settings code.
add_executable(entry_links_test ${CMAKE_CURRENT_LIST_DIR}/../entry_links_test.cpp)
target_link_libraries(entry_links_test PRIVATE jix_entry Newton test_support GLEW::GLEW GTest::gtest_main)
target_include_directories(entry_links_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include
                           ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(entry_links_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(entry_links_test hostcore_anchor)
gtest_discover_tests(entry_links_test)
