# The physics document reader and writer.
jix_fuzz_target(fuzz_physics_xml ${CMAKE_CURRENT_LIST_DIR}/../fuzz_physics_xml.cpp)
target_sources(fuzz_physics_xml PRIVATE ${JIX_ROOT}/plugin/physics/physics_xml.cpp)
