# gif_host: the demo table's animated GIF in the stand-in host running JIX,
# read back from the frames the host writes.
add_executable(gif_host_test ${CMAKE_CURRENT_SOURCE_DIR}/render/textures/gif_host_test.cpp)
target_link_libraries(gif_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(gif_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>")
add_dependencies(gif_host_test JIX pinball-host vbscript)
gtest_discover_tests(gif_host_test PROPERTIES TIMEOUT 600)
