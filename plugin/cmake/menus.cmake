# menus: sources and targets added by this area.
# Settings pages: Options, Postprocessing and the New Renderer prompt;
# Lights and Post & Pre processing; Configuration, the desktop list,
# Redefine keys, Plugins and the menu preferences; the lights set-up script
# their titles copy.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../menus/menu_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/options_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/lights_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/config_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/menus_pending.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/lights_script.cpp
)
