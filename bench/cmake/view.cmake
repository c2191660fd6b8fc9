# view: benchmarks of this area.
# Push-to-projection latency and the filters' per-frame cost.
add_executable(bench_view ${CMAKE_CURRENT_LIST_DIR}/../view_bench.cpp)
target_link_libraries(bench_view PRIVATE jix_tracking win opengl32 pthread)
