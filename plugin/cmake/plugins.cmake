# plugins: sources and targets added by this area.
# The plug-in loader's menus, links and the exported menu, HUD text, font,
# frame and interception families.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../loader/plugin_menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/plugin_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/tracker_program.cpp)
