# shadows: the shadow maps' arithmetic, files, lights and script text, and
# the ball shadows' shapes (no GL); then the maps, the cache and the ball
# shadows on Mesa.
add_executable(shadows_test
  ${CMAKE_CURRENT_SOURCE_DIR}/render/shadows/shadows_math_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/render/shadows/shadows_files_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/render/shadows/shadows_lights_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/render/shadows/ball_shadows_test.cpp)
find_package(PNG REQUIRED)
target_link_libraries(shadows_test PRIVATE jix_entry Newton test_support PNG::PNG GTest::gtest_main)
target_include_directories(shadows_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
gtest_discover_tests(shadows_test)

add_executable(shadows_gl_test ${CMAKE_CURRENT_SOURCE_DIR}/render/shadows/shadows_gl_test.cpp)
target_link_libraries(shadows_gl_test PRIVATE jix_entry Newton tablebuilder test_support GLEW::GLEW GTest::gtest_main)
target_include_directories(shadows_gl_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
target_compile_definitions(shadows_gl_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(shadows_gl_test hostcore_anchor vordex)
gtest_discover_tests(shadows_gl_test PROPERTIES TIMEOUT 600)
