# renderer_host: the new renderer in pinball-host, switched on by JIX's
# settings as make-jix-settings writes them; frames read back as pixels.
jix_host_test(renderer_host_test ${CMAKE_CURRENT_SOURCE_DIR}/render/router/renderer_host_test.cpp TIMEOUT 900
  DEFINES MAKE_JIX_SETTINGS="$<TARGET_FILE:make-jix-settings>"
  DEPENDS vbscript make-jix-settings)
