# renderer: geometry capture (host-style arrays, and a list compiled through
# the interceptions), the shader loader, the GL entry slots and the renderer's
# programs with their uniform upload, on Mesa.
add_executable(renderer_test
  ${CMAKE_CURRENT_SOURCE_DIR}/render/router/renderer_capture_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/render/router/renderer_gl_test.cpp)
target_link_libraries(renderer_test PRIVATE jix_entry Newton test_support GLEW::GLEW GTest::gtest_main)
target_include_directories(renderer_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
target_compile_definitions(renderer_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(renderer_test hostcore_anchor)
gtest_discover_tests(renderer_test)
