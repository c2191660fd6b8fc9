# ball_styles_host: styled balls and ball texture packs in the stand-in host
# running JIX, read back from the frames the host writes.
add_executable(ball_styles_host_test ${CMAKE_CURRENT_SOURCE_DIR}/render/balls/ball_styles_host_test.cpp)
target_link_libraries(ball_styles_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(ball_styles_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>")
add_dependencies(ball_styles_host_test JIX pinball-host vbscript)
gtest_discover_tests(ball_styles_host_test PROPERTIES TIMEOUT 600)
