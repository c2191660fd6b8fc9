# gif: decoding speed against the distribution's GIF library (the oracle,
# linked only here and in the tests).
find_package(GIF REQUIRED)
add_executable(bench_gif_decoder ${CMAKE_CURRENT_LIST_DIR}/../gif_decoder_bench.cpp)
target_include_directories(bench_gif_decoder PRIVATE ${PROJECT_SOURCE_DIR}/tests/plugin/support)
target_link_libraries(bench_gif_decoder PRIVATE jix_gif GIF::GIF)
