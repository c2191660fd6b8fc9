# tablefile: benchmarks of this area.
# JIX's compound reader against libgsf reading every stream of one large table.
pkg_check_modules(TABLEFILE_BENCH_GSF REQUIRED IMPORTED_TARGET libgsf-1)
add_executable(bench_compound_read ${CMAKE_CURRENT_LIST_DIR}/../compound_read_bench.cpp)
target_link_libraries(bench_compound_read PRIVATE jix_tablefile tablebuilder PkgConfig::TABLEFILE_BENCH_GSF)
