# settings: the settings record and files, the cabinet record and the records
# several parts share; with them the configuration files and the calibrations
# built on the board record (tracking's code, linked with the settings since
# they read the cabinet record and the host's view size).
add_library(jix_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../settings/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../settings/camera_preset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../settings/reality_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../settings/field_ranges.cpp
)
set_target_properties(jix_settings PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_settings PUBLIC jix_hostcore jix_tracking jix_tablefile win)
target_link_libraries(jix_entry PUBLIC jix_settings)
# The menus read the records and clear the settings-written flag.
target_link_libraries(jix_hud PUBLIC jix_settings)
