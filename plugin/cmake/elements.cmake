# elements: the host's NVRAM binding, the 64-bit score store and its packed
# form; the host element wrappers, the object registry and its report.
add_library(jix_nvram STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../elements/nv_ram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../elements/score_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../elements/score_pack.cpp
)
set_target_properties(jix_nvram PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_nvram PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_nvram PUBLIC win)
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../elements/host_element_wrappers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../elements/host_object_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../elements/host_object_report.cpp)
