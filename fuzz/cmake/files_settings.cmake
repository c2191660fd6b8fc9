# The table's pack lookup, the key file, the settings file and the
# calibration records: each parser of outside input with its real sources.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FUZZ_MINIZIP REQUIRED IMPORTED_TARGET minizip)
set(FUZZ_WIN_INCLUDE ${JIX_ROOT}/platform/win/include)

jix_fuzz_target(fuzz_pack_lookup ${CMAKE_CURRENT_LIST_DIR}/../fuzz_pack_lookup.cpp fuzz_table_info fuzz_host_stubs)
target_include_directories(fuzz_pack_lookup PRIVATE ${FUZZ_WIN_INCLUDE})

jix_fuzz_target(fuzz_key_file ${CMAKE_CURRENT_LIST_DIR}/../fuzz_key_file.cpp)
target_sources(fuzz_key_file PRIVATE ${JIX_ROOT}/plugin/hud/key_file.cpp)
target_include_directories(fuzz_key_file PRIVATE ${FUZZ_WIN_INCLUDE})

jix_fuzz_target(fuzz_settings_file ${CMAKE_CURRENT_LIST_DIR}/../fuzz_settings_file.cpp
                fuzz_settings fuzz_table_info fuzz_host_stubs)
target_sources(fuzz_settings_file PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../settings_stubs.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../quiet_debug_log.cpp)
target_include_directories(fuzz_settings_file PRIVATE ${FUZZ_WIN_INCLUDE})

jix_fuzz_target(fuzz_calibration ${CMAKE_CURRENT_LIST_DIR}/../fuzz_calibration.cpp fuzz_settings)
