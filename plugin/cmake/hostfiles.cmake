# hostfiles: sources and targets added by this area.
# The host's files and resources as JIX serves them, and the renderer steps
# they hand on until the renderer lands.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../files/memory_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hub/table_xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/render_pending.cpp)
# JIX's own shader fixes, "TEXT" resources named after their files.
jix_embed_files(jix_entry JixTextResources
  ${CMAKE_CURRENT_LIST_DIR}/../resources/VSFP_FIX.glsl
  ${CMAKE_CURRENT_LIST_DIR}/../resources/FSFP_FIX2.glsl
  ${CMAKE_CURRENT_LIST_DIR}/../resources/FSFP_FIX3.glsl)
