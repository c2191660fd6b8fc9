# physics_xml: sources and targets added by this area.
# The physics document reader and writer (no JIX state, fuzzed alone) and the
# physics settings that JIX fills from it and pushes into the host's world.
add_library(jix_physics_xml STATIC ${CMAKE_CURRENT_LIST_DIR}/../physics/physics_xml.cpp)
set_target_properties(jix_physics_xml PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_physics_xml PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../physics/physics_settings.cpp)
target_link_libraries(jix_entry PUBLIC jix_physics_xml)
