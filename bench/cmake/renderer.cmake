# renderer: geometry capture at table load over the interceptions, against
# the host's own list compile in the same run.
add_executable(bench_renderer_capture ${CMAKE_CURRENT_LIST_DIR}/../renderer_capture_bench.cpp)
target_link_libraries(bench_renderer_capture PRIVATE jix_entry Newton GTest::gtest test_support)
