# Readers that had no target: the physics presets text, and the stand-in
# host's image decoder and physics document reader.
jix_fuzz_target(fuzz_presets ${CMAKE_CURRENT_LIST_DIR}/../fuzz_presets.cpp fuzz_physics_xml_reader)
target_sources(fuzz_presets PRIVATE ${JIX_ROOT}/plugin/physics/physics_presets.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../presets_stand_ins.cpp)
target_include_directories(fuzz_presets PRIVATE ${JIX_ROOT}/platform/win/include)

pkg_check_modules(FUZZ_PNG REQUIRED IMPORTED_TARGET libpng)
jix_fuzz_target(fuzz_host_image ${CMAKE_CURRENT_LIST_DIR}/../fuzz_host_image.cpp PkgConfig::FUZZ_PNG)
target_sources(fuzz_host_image PRIVATE ${JIX_ROOT}/platform/host/src/image_decode.cpp)
target_include_directories(fuzz_host_image PRIVATE ${JIX_ROOT}/platform/host/src)

jix_fuzz_target(fuzz_host_physics_xml ${CMAKE_CURRENT_LIST_DIR}/../fuzz_host_physics_xml.cpp)
target_sources(fuzz_host_physics_xml PRIVATE ${JIX_ROOT}/platform/host/src/physics_xml.cpp)
target_include_directories(fuzz_host_physics_xml PRIVATE ${JIX_ROOT}/platform/host/src)

# The Windows stand-ins' registry file, with the stand-ins its targets link.
# Only the files the linker takes from the library for the three targets
# that link it: the others (windows, menus, dialogs, storage, modules, shared
# memory) were compiled for nothing, a sixth of this build. A target that
# needs one more fails to link until it is listed here.
pkg_check_modules(FUZZ_GSF REQUIRED IMPORTED_TARGET libgsf-1)
set(fuzz_win_sources)
foreach(name IN ITEMS com_budget com_connpoint com_guids com_safearray com_typeinfo com_variant file_replace guids hostmem
                      kernel_files kernel_handles kernel_sync path_shim registry_file)
  list(APPEND fuzz_win_sources ${JIX_ROOT}/platform/win/src/${name}.cpp)
endforeach()
add_library(fuzz_win STATIC ${fuzz_win_sources} ${JIX_ROOT}/platform/detours/src/detours.cpp)
target_include_directories(fuzz_win PUBLIC ${JIX_ROOT}/platform/win/include ${JIX_ROOT}/platform/detours/include)
target_compile_options(fuzz_win PUBLIC ${FUZZ_LIB_FLAGS})
target_link_libraries(fuzz_win PUBLIC PkgConfig::FUZZ_GSF dl pthread)
jix_fuzz_target(fuzz_registry_file ${CMAKE_CURRENT_LIST_DIR}/../fuzz_registry_file.cpp fuzz_win)

# The stand-in script engine's parser, through its entry point, over the
# stand-ins' variants built above.
jix_fuzz_target(fuzz_script_parser ${CMAKE_CURRENT_LIST_DIR}/../fuzz_script_parser.cpp fuzz_win)
target_sources(fuzz_script_parser PRIVATE ${JIX_ROOT}/platform/script/src/parser.cpp ${JIX_ROOT}/platform/script/src/dates.cpp)
target_include_directories(fuzz_script_parser PRIVATE ${JIX_ROOT}/platform/script/src)

# The stand-in host's NVRAM file, read by its NVRAM object.
jix_fuzz_target(fuzz_nv_file ${CMAKE_CURRENT_LIST_DIR}/../fuzz_nv_file.cpp fuzz_win)
target_sources(fuzz_nv_file PRIVATE ${JIX_ROOT}/platform/host/src/host_com_objects.cpp)
target_include_directories(fuzz_nv_file PRIVATE ${JIX_ROOT}/platform/host/src ${JIX_ROOT}/platform/host/include)
