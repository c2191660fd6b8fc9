# tablefile: tests of this area.
# The table reader over builder tables, packs and damaged files; the compound
# reader against libgsf on the same tables.
add_executable(table_info_test
  ${CMAKE_CURRENT_SOURCE_DIR}/files/table_info_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/files/table_gsf_agreement_test.cpp)
target_link_libraries(table_info_test PRIVATE jix_tablefile tablebuilder win PkgConfig::GSF GTest::gtest_main)
target_compile_definitions(table_info_test PRIVATE TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
gtest_discover_tests(table_info_test)
