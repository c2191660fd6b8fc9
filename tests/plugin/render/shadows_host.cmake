# shadows_host: shadow maps, their cache and the ball shadows in pinball-host
# with JIX's new renderer, frames read back as pixels.
jix_host_test(shadows_host_test ${CMAKE_CURRENT_SOURCE_DIR}/render/shadows/shadows_host_test.cpp TIMEOUT 900
  DEFINES MAKE_JIX_SETTINGS="$<TARGET_FILE:make-jix-settings>"
  DEPENDS vbscript make-jix-settings)
