# view: sources and targets added by this area.
# The view from the eye: projection, lighting and backbox layouts.
target_sources(jix_tracking PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tracking/view.cpp)
target_link_libraries(jix_tracking PUBLIC opengl32)
# The view's glue to the host's records, and the tracker exports.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../entry/view_glue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_tracker.cpp)
target_include_directories(jix_entry PUBLIC ${PROJECT_SOURCE_DIR}/include)
