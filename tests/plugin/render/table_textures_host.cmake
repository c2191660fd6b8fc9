# table_textures_host: the textures a table's model packages and GIF
# animations decode, within one stated total, and a stop signal while a
# package of many materials loads, in the stand-in host running JIX.
add_executable(table_textures_host_test ${CMAKE_CURRENT_SOURCE_DIR}/render/textures/table_textures_host_test.cpp)
target_link_libraries(table_textures_host_test PRIVATE host_core tablebuilder win test_support GIF::GIF
                      GTest::gtest_main)
target_compile_definitions(table_textures_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>")
add_dependencies(table_textures_host_test JIX pinball-host vbscript)
gtest_discover_tests(table_textures_host_test PROPERTIES TIMEOUT 600)
