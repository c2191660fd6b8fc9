# tracking: the view from the eye (projection, lighting and backbox layouts),
# camera control, camera and animation sequences, the eye of each frame; the
# configuration files, camera dots, triangulation and the WiiMote cameras
# (in jix_settings); the tracking set-up HUD (in jix_hud); and the parts
# JIX's library holds: the stereo output with its GLSL programs and the
# camera links. Samples, filters, the player and the calibration are in
# jix_tracking (../CMakeLists.txt).
target_sources(jix_tracking PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/camera_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/camera_sequences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/anim_seq.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/stereo_eye.cpp)
target_link_libraries(jix_tracking PUBLIC opengl32)
target_sources(jix_settings PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/config_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/calibration_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/camera_dots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/wiimote_cams.cpp)
# The WiiMote cameras over the kit of platform/wiimote.
target_link_libraries(jix_settings PUBLIC wiimote)
target_sources(jix_hud PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tracking/setup_hud.cpp)
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/stereo_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/camera_links.cpp)
file(GLOB jix_stereo_glsl CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../resources/stereo/*.glsl)
jix_embed_files(jix_entry JixStereoResources ${jix_stereo_glsl})
