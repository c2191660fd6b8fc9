# render: the new renderer (geometry capture, buffers, programs and their
# uniforms, tone mapping), the list drawing (texture materials, program
# choice, balls and their trails), the shadows (playfield shadow maps with
# their cache, export files, light list and script text; ball and flipper
# shadows), the custom 3D models, the GIF textures and texture streams, the
# host's programs and overlay pass, and the renderer's placeholders. The
# OpenGL interceptions (routed_gl.cpp) are in jix_entry already.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../render/router/renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/router/tone_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/router/mini_playfield_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/router/flipper_test_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/router/texture_material.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/router/draw_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/balls/ball_trails.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/router/draw_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/balls/ball_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/balls/ball_textures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadows/shadow_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadows/shadow_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadows/shadow_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadows/shadow_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadows/shadows_on_playfield.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadows/ball_shadows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_language.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_playback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_producers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_packages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_lights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/models/model_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/textures/texture_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/textures/gif_texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/textures/texture_budget.cpp
  # The entry points handed out for texture units and program binds, and
  # JIX's uniforms in the host's programs.
  ${CMAKE_CURRENT_LIST_DIR}/../render/router/host_programs.cpp
  # Recognition of the host's overlay pass, pause and initials screens for
  # the high-score plug-in.
  ${CMAKE_CURRENT_LIST_DIR}/../render/router/host_overlay.cpp)
# The GIF decoder and the frame composition (no GL: the fuzz target and the
# benchmark build them alone).
add_library(jix_gif STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../render/textures/gif_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/textures/gif_frames.cpp)
set_target_properties(jix_gif PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_gif PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_gif PUBLIC packing_limits)
target_link_libraries(jix_entry PUBLIC jix_gif)
# Grey PNGs straight through libpng (OpenCV's codecs would bring the
# distribution's image stack into the host); the archive through the
# rendering library.
find_package(PNG REQUIRED)
target_link_libraries(jix_entry PRIVATE PNG::PNG)
# The model programs' GLSL, which the rendering library reads from JIX.
vordex_embed_shaders(jix_entry)
# JIX's own shader fixes and the renderer's GLSL texts, "TEXT" resources
# named after their files.
jix_embed_files(jix_entry JixTextResources
  ${CMAKE_CURRENT_LIST_DIR}/../resources/VSFP_FIX.glsl
  ${CMAKE_CURRENT_LIST_DIR}/../resources/FSFP_FIX2.glsl
  ${CMAKE_CURRENT_LIST_DIR}/../resources/FSFP_FIX3.glsl)
file(GLOB jix_renderer_glsl CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../resources/renderer/*.glsl)
jix_embed_files(jix_entry JixShaderResources ${jix_renderer_glsl})
