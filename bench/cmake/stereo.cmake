# stereo: the demo table's frame in pinball-host without stereo and in the
# stereo modes 1 to 3.
add_executable(bench_stereo ${CMAKE_CURRENT_LIST_DIR}/../stereo_bench.cpp)
target_link_libraries(bench_stereo PRIVATE jix_settings tablebuilder GTest::gtest test_support)
target_compile_definitions(bench_stereo PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>")
add_dependencies(bench_stereo JIX vordex vbscript pinball-host)
