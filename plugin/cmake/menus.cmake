# menus: the settings menu pages, made when the library loads, and their hooks.
# Linked into JIX's entry objects: the pages' initialisers must run whether
# or not anything names a page.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../menus/menu_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/menu_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/mode_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/basic_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/dev_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/dev_options_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/options_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/lights_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/table_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/reality_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/config_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/camera_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/camera_anim_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/tracking_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/stereo_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/ball_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/shadow_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/model_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/physics_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/flipper_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/mini_playfield_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../menus/magnetic_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/lights_script.cpp
)
