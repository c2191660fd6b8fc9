# glstate: the GL state cache, the host element wrappers and the host object
# registry.
add_library(jix_glstate STATIC ${CMAKE_CURRENT_LIST_DIR}/../core/gl_state_cache.cpp)
set_target_properties(jix_glstate PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_glstate PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_glstate PUBLIC opengl32)
# The view code records its matrices in the shadow.
target_link_libraries(jix_tracking PUBLIC jix_glstate)
target_link_libraries(jix_entry PUBLIC jix_glstate)
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../elements/host_element_wrappers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../elements/host_object_registry.cpp)
