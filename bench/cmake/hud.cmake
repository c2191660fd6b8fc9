# hud: the frame statistics overlay against the host's own frame-rate line.
add_executable(bench_hud_overlay ${CMAKE_CURRENT_LIST_DIR}/../hud_overlay_bench.cpp)
target_link_libraries(bench_hud_overlay PRIVATE jix_hud jix_settings win)
