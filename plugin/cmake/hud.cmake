# hud: key bindings and key input, menu navigation and hot keys, frame
# statistics; drawing the HUD (mark-up text on the two text back ends,
# messages, the menu panel and its help, debug panels, placement). The menu
# items and mark-up are in jix_hud (../CMakeLists.txt).
target_sources(jix_hud PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../hud/keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/key_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/navigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/frame_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/draw_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/host_displays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/hud_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/placement.cpp
)
target_link_libraries(jix_hud PUBLIC opengl32 jix_vordex_link jix_tracking jix_hostcore)
# The controller library is loaded when a game first looks for a controller
# (hud/controller.cpp): only its interface here.
target_include_directories(jix_hud PRIVATE $<TARGET_PROPERTY:dinput,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(jix_entry PUBLIC jix_hud)
