# ren_draw: texture material definitions read from texture names, script
# lines and a real table file.
add_executable(texture_material_test ${CMAKE_CURRENT_LIST_DIR}/../texture_material_test.cpp)
target_link_libraries(texture_material_test PRIVATE jix_entry Newton tablebuilder test_support GTest::gtest_main)
gtest_discover_tests(texture_material_test)
