# tracking_host: head tracking in the stand-in host.
# A tracker plug-in that plays a known head path from its own thread.
add_library(test_head_path_plugin SHARED ${CMAKE_CURRENT_LIST_DIR}/../plugins/head_path_plugin.cpp)
target_include_directories(test_head_path_plugin PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(test_head_path_plugin PRIVATE JIX pthread)

add_executable(tracking_host_test ${CMAKE_CURRENT_LIST_DIR}/../tracking_host_test.cpp)
target_include_directories(tracking_host_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../plugins)
target_link_libraries(tracking_host_test PRIVATE host_core jix_settings tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(tracking_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  HEAD_PATH_PLUGIN="$<TARGET_FILE:test_head_path_plugin>")
add_dependencies(tracking_host_test JIX pinball-host test_head_path_plugin)
gtest_discover_tests(tracking_host_test PROPERTIES TIMEOUT 600)
