# script_host: sources added by this area.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../elements/host_object_report.cpp)
