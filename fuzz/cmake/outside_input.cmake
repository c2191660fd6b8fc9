# Readers of files and text that come from outside JIX: the table walked as a
# whole, the script's animation sequences and material lines, camera
# sequence files and the calibration files of the start-up load.
set(FUZZ_WIN_INCLUDE ${JIX_ROOT}/platform/win/include)
pkg_check_modules(FUZZ_MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_package(OpenCV REQUIRED COMPONENTS core calib3d)

jix_fuzz_target(fuzz_table_walk ${CMAKE_CURRENT_LIST_DIR}/../fuzz_table_walk.cpp fuzz_table_info fuzz_host_stubs)
target_include_directories(fuzz_table_walk PRIVATE ${FUZZ_WIN_INCLUDE})

jix_fuzz_target(fuzz_material_lines ${CMAKE_CURRENT_LIST_DIR}/../fuzz_material_lines.cpp fuzz_table_info fuzz_host_stubs)
target_sources(fuzz_material_lines PRIVATE ${JIX_ROOT}/plugin/render/router/texture_material.cpp)
target_include_directories(fuzz_material_lines PRIVATE ${FUZZ_WIN_INCLUDE})

# The sequence readers, with what they link from camera control stood in.
add_library(fuzz_sequences STATIC
  ${JIX_ROOT}/plugin/tracking/anim_seq.cpp
  ${JIX_ROOT}/plugin/tracking/camera_sequences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../sequence_stand_ins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking_stand_ins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../plain_kept_file.cpp)
target_include_directories(fuzz_sequences PUBLIC ${JIX_ROOT}/plugin ${FUZZ_WIN_INCLUDE})
target_compile_options(fuzz_sequences PUBLIC ${FUZZ_LIB_FLAGS})
jix_fuzz_target(fuzz_anim_seq ${CMAKE_CURRENT_LIST_DIR}/../fuzz_anim_seq.cpp fuzz_sequences)
jix_fuzz_target(fuzz_camera_sequences ${CMAKE_CURRENT_LIST_DIR}/../fuzz_camera_sequences.cpp fuzz_sequences)

# The start-up load of the calibration files, with the stereo solver built in.
add_library(fuzz_config STATIC
  ${JIX_ROOT}/plugin/tracking/config_files.cpp
  ${JIX_ROOT}/plugin/tracking/calibration_files.cpp
  ${JIX_ROOT}/plugin/tracking/stereo_calibration.cpp
  ${JIX_ROOT}/plugin/tracking/stereo_solver.cpp)
target_include_directories(fuzz_config PUBLIC ${JIX_ROOT}/plugin ${FUZZ_WIN_INCLUDE} ${OpenCV_INCLUDE_DIRS})
target_compile_options(fuzz_config PUBLIC ${FUZZ_LIB_FLAGS})
target_link_libraries(fuzz_config PUBLIC fuzz_readers fuzz_settings fuzz_table_info PkgConfig::FUZZ_MINIZIP
                      opencv_core opencv_calib3d)
# Its stand-ins are linked whole into each target: the settings and table
# libraries after it call them too.
add_library(fuzz_config_stand_ins OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/../lazy_solver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../quiet_debug_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking_stand_ins.cpp)
target_link_libraries(fuzz_config_stand_ins PUBLIC fuzz_config)
set(fuzz_config_names board_file wiimote_file stereo_file)
foreach(file IN ITEMS 0 1 2)
  list(GET fuzz_config_names ${file} name)
  jix_fuzz_target(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/../fuzz_config_files.cpp fuzz_config fuzz_config_stand_ins)
  target_compile_definitions(fuzz_${name} PRIVATE FUZZ_FILE=${file})
endforeach()

# The tracker shared-memory block's protocol over a real shared mapping.
jix_fuzz_target(fuzz_shared_block ${CMAKE_CURRENT_LIST_DIR}/../fuzz_shared_block.cpp)
target_sources(fuzz_shared_block PRIVATE ${JIX_ROOT}/plugin/tracking/shared_memory.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../shared_block_stand_ins.cpp)
target_include_directories(fuzz_shared_block PRIVATE ${FUZZ_WIN_INCLUDE})

# The host's player settings from its registry key.
jix_fuzz_target(fuzz_host_player ${CMAKE_CURRENT_LIST_DIR}/../fuzz_host_player.cpp)
target_sources(fuzz_host_player PRIVATE ${JIX_ROOT}/plugin/settings/host_player_settings.cpp)
target_include_directories(fuzz_host_player PRIVATE ${FUZZ_WIN_INCLUDE})
