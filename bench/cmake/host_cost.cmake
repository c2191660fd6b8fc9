# host_cost: what JIX costs the stand-in host at start and per frame, against
# the host without JIX in the same run.
add_executable(bench_host_cost ${CMAKE_CURRENT_LIST_DIR}/../host_cost_bench.cpp)
target_link_libraries(bench_host_cost PRIVATE jix_settings tablebuilder GTest::gtest test_support)
target_compile_definitions(bench_host_cost PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  MODULES_PROBE_PATH="$<TARGET_FILE:modules_probe_plugin>")
add_dependencies(bench_host_cost JIX vordex pinball-host modules_probe_plugin)
