# loader: the plug-in loader's menus and links, the high-score plug-in's
# bindings, the exported families (menu, HUD text, fonts, drawing, host and
# script, interceptions, table, units, NVRAM, camera images and calibration,
# trackers), the ZQ interface of the tracker program, and the rendering
# library loaded on first use. plugins.cpp is in jix_entry already.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../loader/plugin_menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/plugin_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/highscore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_nvram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_tracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_zq.cpp
  # The view's glue to the host's records (interceptions and tracker exports).
  ${CMAKE_CURRENT_LIST_DIR}/../loader/view_glue.cpp)
target_include_directories(jix_entry PUBLIC ${PROJECT_SOURCE_DIR}/include)

# The rendering library: JIX compiles against its headers only; the functions
# it calls are forwarders that load the library at their first call. Nothing
# links the library itself, so the host's start carries none of its
# dependencies.
find_package(glm REQUIRED)
add_library(vordex_headers INTERFACE)
target_include_directories(vordex_headers INTERFACE ${PROJECT_SOURCE_DIR}/vordex/include)
target_link_libraries(vordex_headers INTERFACE glm::glm win packing_limits)

add_library(jix_vordex_link STATIC ${CMAKE_CURRENT_LIST_DIR}/../loader/vordex_link.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../loader/vordex_link_models.cpp)
set_target_properties(jix_vordex_link PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
target_include_directories(jix_vordex_link PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_vordex_link PUBLIC vordex_headers PRIVATE jix_hostcore)

# The tests copy JIX alone into a folder of its own: the WiiMote kit that an
# install puts beside it is found where the build put it (jix_install_test
# loads an installed JIX, which looks nowhere but in its own folder).
set_target_properties(JIX PROPERTIES BUILD_RPATH "$ORIGIN;$<TARGET_FILE_DIR:win>")
