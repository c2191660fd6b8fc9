# The tracking set-up HUD: page kinds, scene, fit and transition, the step
# machines on a fake clock, and its views drawn on Mesa.
add_executable(hud_setup_test ${CMAKE_CURRENT_SOURCE_DIR}/tracking/hud_setup_test.cpp)
target_link_libraries(hud_setup_test PRIVATE jix_hud jix_settings test_support win GTest::gtest_main pthread)
target_compile_definitions(hud_setup_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(hud_setup_test hostcore_anchor)
gtest_discover_tests(hud_setup_test)
