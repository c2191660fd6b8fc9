# plugins: sources and targets added by this area.
# The plug-in loader's menus, links and the exported menu, HUD text, font,
# drawing, host and script, interception, table and unit families.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../loader/plugin_menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/plugin_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/tracker_program.cpp)
