# hub: the frame hub and its placeholders and window snapshots are in
# jix_entry and jix_hostcore (../CMakeLists.txt); here the physics XML the
# hub saves beside the table.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../hub/table_xml.cpp)
