# physics_core: benchmarks of this area.
# The physics hub's cost per step against the bare Newton step in the same run.
add_executable(bench_physics_core ${CMAKE_CURRENT_LIST_DIR}/../physics_core_bench.cpp)
target_include_directories(bench_physics_core PRIVATE ${PROJECT_SOURCE_DIR}/tests/plugin/support)
target_link_libraries(bench_physics_core PRIVATE jix_entry Newton)
