# nvram: the host's NVRAM binding, the 64-bit score store and its packed form.
add_library(jix_nvram STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../elements/nv_ram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../elements/score_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../elements/score_pack.cpp
)
set_target_properties(jix_nvram PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_nvram PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_nvram PUBLIC win)

# The exported NVRAM functions for plug-ins.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_nvram.cpp)
