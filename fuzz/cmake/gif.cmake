# The GIF decoder with the frame composition behind the animated textures.
add_library(fuzz_gif STATIC
  ${JIX_ROOT}/plugin/render/textures/gif_decoder.cpp
  ${JIX_ROOT}/plugin/render/textures/gif_frames.cpp)
target_include_directories(fuzz_gif PUBLIC ${JIX_ROOT}/plugin)
target_compile_options(fuzz_gif PUBLIC ${FUZZ_LIB_FLAGS})
jix_fuzz_target(fuzz_gif_decoder ${CMAKE_CURRENT_LIST_DIR}/../fuzz_gif_decoder.cpp fuzz_gif)
