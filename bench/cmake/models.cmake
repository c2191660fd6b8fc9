# models: the per-frame cost of 20 animated custom-model instances against
# the rendering library's bare pose computation.
add_executable(bench_model_playback ${CMAKE_CURRENT_LIST_DIR}/../model_playback_bench.cpp)
target_link_libraries(bench_model_playback PRIVATE jix_entry vordex Newton)
# The draw passes: 1,000 instances through the batches against a draw call
# per part.
add_executable(bench_model_draw ${CMAKE_CURRENT_LIST_DIR}/../model_draw_bench.cpp)
target_link_libraries(bench_model_draw PRIVATE jix_entry vordex Newton GLEW::GLEW)
