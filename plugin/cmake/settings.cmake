# settings: sources and targets added by this area.
# The settings record and files, the cabinet record, the calibration files
# and their load and save beside the library.
target_sources(jix_hostcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core/config_path.cpp)
add_library(jix_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../settings/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/config_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../settings/camera_preset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../settings/reality_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/calibration_files.cpp
)
set_target_properties(jix_settings PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_settings PUBLIC jix_hostcore jix_tracking jix_tablefile win)
target_link_libraries(jix_entry PUBLIC jix_settings)
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../entry/settings_links.cpp)
# The menus read the records and clear the settings-written flag.
target_link_libraries(jix_hud PUBLIC jix_settings)
