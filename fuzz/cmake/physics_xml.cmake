# The physics document reader and writer.
jix_fuzz_target(fuzz_physics_xml ${CMAKE_CURRENT_LIST_DIR}/../fuzz_physics_xml.cpp fuzz_physics_xml_reader)
