# renderer: the new renderer's core (geometry capture, buffers, programs and
# their uniforms) and the shader loader with JIX's GL entry slots.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../render/renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/tone_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../core/shader_loader.cpp)
# The renderer's shader calls are pointers of its own (core/gl_calls.h):
# no GL loader library comes into the host with JIX.
target_link_libraries(jix_entry PRIVATE opengl32)
# The renderer's GLSL texts, "TEXT" resources named after their files.
file(GLOB jix_renderer_glsl CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../resources/renderer/*.glsl)
jix_embed_files(jix_entry JixShaderResources ${jix_renderer_glsl})
