# router: per-frame cost of the display-list router against the host's frame.
add_executable(bench_router ${CMAKE_CURRENT_LIST_DIR}/../router_bench.cpp)

# The GL window fixture reports through GoogleTest.
target_link_libraries(bench_router PRIVATE jix_entry Newton GTest::gtest test_support)
