# menus_camera: the Camera, camera animation, player tracking and stereo
# pages driven by keys through the key poll, frame by frame, against the live
# records, the camera control and the files they write; and drawn on Mesa.
add_executable(menus_camera_test
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/camera_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/camera_anim_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/tracking_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/stereo_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/camera_menus_gl_test.cpp
)
target_include_directories(menus_camera_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include
                           ${CMAKE_CURRENT_SOURCE_DIR}/menus ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(menus_camera_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
target_compile_definitions(menus_camera_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(menus_camera_test hostcore_anchor)
gtest_discover_tests(menus_camera_test)

# The camera and stereo pages in pinball-host: a camera sequence recorded
# and played from the menu, the stereo mode switched, files kept for the
# next start.
jix_host_test(menus_camera_host_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/camera_pages_host_test.cpp TIMEOUT 600
              LIBRARIES jix_settings)
target_include_directories(menus_camera_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/menus
                           ${CMAKE_CURRENT_SOURCE_DIR}/tracking ${CMAKE_CURRENT_SOURCE_DIR}/plugins)
