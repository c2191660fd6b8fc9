# entry: DllMain and the interceptions are in jix_entry (../CMakeLists.txt);
# here the links JIX's entry fills at start-up: the HUD's (to the hub, the
# settings and the host's registry), the settings code's and the tracking
# code's (to the loader, the renderer, the physics and the script bridge).
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../entry/hud_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../entry/settings_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../entry/tracking_links.cpp)
