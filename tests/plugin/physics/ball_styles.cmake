# ball_styles: the style table, the decode of a drawn ball's colour, the body
# bindings and styles by table image name.
add_executable(ball_styles_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/ball_styles_test.cpp)
target_link_libraries(ball_styles_test PRIVATE jix_entry Newton GTest::gtest_main)
gtest_discover_tests(ball_styles_test)
