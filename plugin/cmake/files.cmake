# files: the table-file reader (compound files, table records, LZO through the
# shared packing library, the zip pack) and the host's files as JIX serves them.
pkg_check_modules(TABLEFILE_MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_sources(jix_tablefile PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../files/fpt_file_reader/table_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../files/fpt_file_reader/table_info.cpp)
set_target_properties(jix_tablefile PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(jix_tablefile PUBLIC win packing PRIVATE PkgConfig::TABLEFILE_MINIZIP)
# JIX's seams into the reader (breadcrumb, crash report, command line, files beside JIX).
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../files/fpt_file_reader/table_info_services.cpp)
target_link_libraries(jix_entry PUBLIC jix_tablefile)
# The host's files and resources as JIX serves them.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../files/memory_files.cpp)
# The bounds on outside input (files/input_limits.h) lean on the ones the
# stand-ins share (packing/input_limits.h): every library reading such input sees them.
target_link_libraries(jix_hostcore PUBLIC packing_limits)
target_link_libraries(jix_hud PUBLIC packing_limits)
target_link_libraries(jix_tracking PUBLIC packing_limits)
