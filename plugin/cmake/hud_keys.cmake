# hud_keys: sources and targets added by this area.
# Key bindings and key input, menu navigation and hot keys, frame statistics.
target_sources(jix_hud PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../hud/keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/key_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/navigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/frame_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../hud/controller.cpp
)
target_link_libraries(jix_hud PUBLIC opengl32 jix_tracking jix_hostcore dinput)
# The links from the HUD to the hub, the settings and the host's registry.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../entry/hud_links.cpp)
target_link_libraries(jix_entry PUBLIC jix_hud)
