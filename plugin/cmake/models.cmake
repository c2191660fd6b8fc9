# models: custom 3D models — the command record and queue, the "!JIX" command
# language, instances and their execution, playback, producers and the
# editor page's logic.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_language.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_playback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_producers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_packages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_lights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/model_progress.cpp)
# The model programs' GLSL, which the rendering library reads from JIX.
vordex_embed_shaders(jix_entry)
