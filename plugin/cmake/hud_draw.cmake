# hud_draw: sources and targets added by this area.
# Drawing the HUD: mark-up text on the two text back ends, messages, the
# menu panel and its help, debug panels, the calibration pattern, placement.
target_sources(jix_hud PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../hud/draw_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/hud_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/setup_hud.cpp
)
target_link_libraries(jix_hud PUBLIC opengl32 jix_vordex_link jix_tracking jix_hostcore)
target_link_libraries(jix_entry PUBLIC jix_hud)
