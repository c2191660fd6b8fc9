# mini_playfields: benchmarks of this area.
# The routed physics step with 48 active mini-playfields and 16 magnetic
# fields against the same table bare, in the same run.
add_executable(bench_mini_playfields ${CMAKE_CURRENT_LIST_DIR}/../mini_playfield_bench.cpp)
target_include_directories(bench_mini_playfields PRIVATE ${PROJECT_SOURCE_DIR}/tests/plugin/support)
target_link_libraries(bench_mini_playfields PRIVATE jix_entry Newton)
