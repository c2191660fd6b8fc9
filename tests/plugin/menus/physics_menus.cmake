# menus_mpf: the mini-playfield, easing, mini-gravity and magnetic-field
# pages driven by keys, frame by frame, with JIX attached over the real Newton
# library, against the slots, fields and balls they edit; and drawn on Mesa.
add_executable(menus_mpf_test
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/mini_playfield_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/mini_playfield_pages_gl_test.cpp
)
target_include_directories(menus_mpf_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include
                           ${CMAKE_CURRENT_SOURCE_DIR}/menus ${CMAKE_CURRENT_SOURCE_DIR}/support
                           ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(menus_mpf_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
target_compile_definitions(menus_mpf_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
# The rendering library draws the HUD's text.
add_dependencies(menus_mpf_test hostcore_anchor vordex)
gtest_discover_tests(menus_mpf_test)

# In pinball-host: the Mini-Playfield page lifts a box over the whole table
# under the ball while the table runs; every page's frame read back.
jix_host_test(menus_mpf_host_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/mini_playfield_pages_host_test.cpp
              TIMEOUT 600 LIBRARIES jix_settings DEPENDS vbscript)
target_include_directories(menus_mpf_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/menus)
