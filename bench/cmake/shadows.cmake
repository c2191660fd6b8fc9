# shadows: casts per second, a demo-like table's full build and its cache
# load, and their ratio, on Mesa.
find_package(GLEW REQUIRED)
add_executable(bench_shadows ${CMAKE_CURRENT_LIST_DIR}/../shadows_bench.cpp)
target_include_directories(bench_shadows PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(bench_shadows PRIVATE jix_entry Newton GLEW::GLEW)
add_dependencies(bench_shadows vordex)
