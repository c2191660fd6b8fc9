# host_overlay: the recognition of the host's overlay pass, pause and
# initials screens, in this process on Mesa.
add_executable(host_overlay_test ${CMAKE_CURRENT_SOURCE_DIR}/render/router/host_overlay_test.cpp)
target_link_libraries(host_overlay_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(host_overlay_test)

# In the stand-in host: a high-score plug-in drawing over the host's real
# overlay pass, pause screen and initials screen.
add_library(test_screens_plugin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/plugins/screens_plugin.cpp)
target_include_directories(test_screens_plugin PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(test_screens_plugin PRIVATE JIX opengl32)
add_executable(host_overlay_host_test ${CMAKE_CURRENT_SOURCE_DIR}/render/router/host_overlay_host_test.cpp)
target_link_libraries(host_overlay_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(host_overlay_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  SCREENS_PLUGIN="$<TARGET_FILE:test_screens_plugin>")
add_dependencies(host_overlay_host_test JIX pinball-host test_screens_plugin)
gtest_discover_tests(host_overlay_host_test PROPERTIES TIMEOUT 600)
