# stereo: the eye of each frame, its offset and pixel shift (the view code
# reads them), and the composition of the eyes at the end of the frame with
# its GLSL programs, status lines and menu callbacks.
target_sources(jix_tracking PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tracking/stereo_eye.cpp)
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tracking/stereo_output.cpp)
file(GLOB jix_stereo_glsl CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../resources/stereo/*.glsl)
jix_embed_files(jix_entry JixStereoResources ${jix_stereo_glsl})
