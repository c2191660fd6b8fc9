# ren_draw: texture materials, and the list drawing of the new renderer
# (program choice, balls and their trails).
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../render/texture_material.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/draw_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/ball_trails.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/draw_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/ball_path.cpp)
