# The shadow cache reader: the cache archive and a table's "-shadows" image,
# with the grey PNG decoder.
find_package(PNG REQUIRED)
add_library(fuzz_shadows STATIC ${JIX_ROOT}/plugin/render/shadows/shadow_files.cpp)
target_include_directories(fuzz_shadows PUBLIC ${JIX_ROOT}/plugin)
target_link_libraries(fuzz_shadows PUBLIC fuzz_vordex PNG::PNG)
jix_fuzz_target(fuzz_shadow_cache ${CMAKE_CURRENT_LIST_DIR}/../fuzz_shadow_cache.cpp fuzz_shadows)
