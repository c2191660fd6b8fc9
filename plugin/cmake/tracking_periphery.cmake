# tracking_periphery: camera dots, triangulation and the calibrations built
# on the board record (they read the cabinet record and the host's view
# size, so they sit with the settings).
target_sources(jix_settings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tracking/camera_dots.cpp)
# The WiiMote cameras over the kit of platform/wiimote.
target_sources(jix_settings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tracking/wiimote_cams.cpp)
target_link_libraries(jix_settings PUBLIC wiimote)
