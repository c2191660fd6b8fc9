# hud_keys: tests of this area.
# Key file, key input, navigation and hot keys, frame statistics.
add_executable(hud_keys_test
  ${CMAKE_CURRENT_SOURCE_DIR}/hud/hud_keys_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hud/hud_navigation_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hud/hud_frame_stats_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/hud/hud_controller_test.cpp
)
# The controller library linked: the test puts its own back end in place.
target_link_libraries(hud_keys_test PRIVATE jix_hud jix_settings test_support win dinput GTest::gtest_main)
gtest_discover_tests(hud_keys_test)
