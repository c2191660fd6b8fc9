# The WiiMote path: IR report to projection, triangulation per frame.
add_executable(bench_tracking_periphery ${CMAKE_CURRENT_LIST_DIR}/../tracking_periphery_bench.cpp)
target_link_libraries(bench_tracking_periphery PRIVATE jix_settings jix_tracking wiimote)
