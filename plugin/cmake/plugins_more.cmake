# plugins_more: the high-score plug-in's bindings.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../loader/highscore.cpp)
