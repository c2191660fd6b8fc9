# renderer: geometry capture at table load over the interceptions, against
# the host's own list compile in the same run.
add_executable(bench_renderer_capture ${CMAKE_CURRENT_LIST_DIR}/../renderer_capture_bench.cpp)
target_link_libraries(bench_renderer_capture PRIVATE jix_entry Newton GTest::gtest test_support)
# The demo table's frame drawn by the host alone and by the new renderer in
# pinball-host, the renderer's CPU per frame, then the capture benchmark.
add_executable(bench_renderer_frame ${CMAKE_CURRENT_LIST_DIR}/../renderer_frame_bench.cpp)
target_link_libraries(bench_renderer_frame PRIVATE jix_settings tablebuilder GTest::gtest test_support)
target_compile_definitions(bench_renderer_frame PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  CAPTURE_BENCH_PATH="$<TARGET_FILE:bench_renderer_capture>")
add_dependencies(bench_renderer_frame JIX vordex vbscript pinball-host bench_renderer_capture)
# Peak resident set with the new renderer on against the host alone: per
# element added to the demo table, and over a long run of the demo.
add_executable(bench_renderer_memory ${CMAKE_CURRENT_LIST_DIR}/../renderer_memory_bench.cpp)
target_link_libraries(bench_renderer_memory PRIVATE jix_settings tablebuilder GTest::gtest test_support)
target_compile_definitions(bench_renderer_memory PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>")
add_dependencies(bench_renderer_memory JIX vordex vbscript pinball-host)
