# script: the script engine's loop, calls, dictionary and string building
# against an empty loop in the same run (the engine is loaded by class
# identifier, as the host loads it).
add_executable(bench_script_engine ${CMAKE_CURRENT_LIST_DIR}/../script_engine_bench.cpp)
target_link_libraries(bench_script_engine PRIVATE win)
add_dependencies(bench_script_engine vbscript)
