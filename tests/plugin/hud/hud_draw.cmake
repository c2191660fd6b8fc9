# HUD drawing: placement, breadcrumb, layout, calibration grid, messages and
# clipboard without GL; text, panels and patterns drawn on Mesa and read back.
add_executable(hud_draw_test
  ${CMAKE_CURRENT_SOURCE_DIR}/hud/hud_draw_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hud/hud_draw_gl_test.cpp
)
target_link_libraries(hud_draw_test PRIVATE jix_hud jix_settings test_support win GTest::gtest_main pthread)
gtest_discover_tests(hud_draw_test)
