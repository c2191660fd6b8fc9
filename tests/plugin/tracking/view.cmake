# view: tests of this area.
# The view from the eye on real GL.
add_executable(view_test ${CMAKE_CURRENT_SOURCE_DIR}/tracking/view_test.cpp)
target_link_libraries(view_test PRIVATE jix_tracking win test_support opengl32 GTest::gtest_main pthread)
gtest_discover_tests(view_test)
# The exported header compiles as C.
add_library(view_header_c_check OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/tracking/view_header_c_check.c)
target_include_directories(view_header_c_check PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(view_header_c_check PROPERTIES C_STANDARD 99)
