# tracking_host: head tracking in the stand-in host.
# A tracker plug-in that plays a known head path from its own thread.
add_library(test_head_path_plugin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/plugins/head_path_plugin.cpp)
target_include_directories(test_head_path_plugin PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(test_head_path_plugin PRIVATE JIX pthread)

jix_host_test(tracking_host_test ${CMAKE_CURRENT_SOURCE_DIR}/tracking/tracking_host_test.cpp TIMEOUT 600
  LIBRARIES jix_settings
  DEFINES HEAD_PATH_PLUGIN="$<TARGET_FILE:test_head_path_plugin>"
  DEPENDS test_head_path_plugin)
target_include_directories(tracking_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/plugins)
