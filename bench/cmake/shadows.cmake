# shadows: the demo table's maps in pinball-host, their full build (casts
# per second) and their load from the cache, and the ratio of the two.
add_executable(bench_shadows ${CMAKE_CURRENT_LIST_DIR}/../shadows_bench.cpp)
target_include_directories(bench_shadows PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(bench_shadows PRIVATE jix_settings tablebuilder test_support)
target_compile_definitions(bench_shadows PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>")
add_dependencies(bench_shadows JIX vordex vbscript pinball-host)
