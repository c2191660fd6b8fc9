# ren_draw: texture material definitions read from texture names, script
# lines and a real table file; the list drawing's program choice; the ball
# trail ring.
add_executable(texture_material_test ${CMAKE_CURRENT_SOURCE_DIR}/render/router/texture_material_test.cpp)
target_link_libraries(texture_material_test PRIVATE jix_entry Newton tablebuilder test_support GTest::gtest_main)
gtest_discover_tests(texture_material_test)

add_executable(draw_choice_test
  ${CMAKE_CURRENT_SOURCE_DIR}/render/router/draw_choice_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/render/balls/ball_trails_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/render/balls/ball_path_test.cpp)
target_link_libraries(draw_choice_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
target_include_directories(draw_choice_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
gtest_discover_tests(draw_choice_test)

# The list drawing on Mesa: a routed host list read back in pixels.
add_executable(draw_list_gl_test ${CMAKE_CURRENT_SOURCE_DIR}/render/router/draw_list_gl_test.cpp)
target_link_libraries(draw_list_gl_test PRIVATE jix_entry Newton test_support GLEW::GLEW GTest::gtest_main)
target_include_directories(draw_list_gl_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
gtest_discover_tests(draw_list_gl_test)

# The ball path with JIX's GL interceptions attached over Mesa.
add_executable(ball_path_gl_test ${CMAKE_CURRENT_SOURCE_DIR}/render/balls/ball_path_gl_test.cpp)
target_link_libraries(ball_path_gl_test PRIVATE jix_entry Newton test_support GLEW::GLEW GTest::gtest_main)
target_include_directories(ball_path_gl_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
gtest_discover_tests(ball_path_gl_test)

# The mini-playfields' drawing through a box's placement, on Mesa.
add_executable(mini_playfield_draw_gl_test ${CMAKE_CURRENT_SOURCE_DIR}/render/router/mini_playfield_draw_gl_test.cpp)
target_link_libraries(mini_playfield_draw_gl_test PRIVATE jix_entry Newton test_support GLEW::GLEW GTest::gtest_main)
gtest_discover_tests(mini_playfield_draw_gl_test)
