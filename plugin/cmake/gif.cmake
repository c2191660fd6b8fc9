# gif: the GIF decoder and the frame composition (no GL: the fuzz target and
# the benchmark build them alone), then the texture streams and the animated
# GIF textures inside JIX.
add_library(jix_gif STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../render/gif_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/gif_frames.cpp)
set_target_properties(jix_gif PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_gif PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_entry PUBLIC jix_gif)
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../render/texture_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/gif_texture.cpp)
# The script's Gif objects reach their animations through this link.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../script/gif_script.cpp)
