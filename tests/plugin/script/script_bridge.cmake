# script_bridge: tests of this area.

# The bridge in this process: the host's script side (site, application object)
# and the real script engine, created through JIX's creation interception.
add_executable(script_bridge_test
  ${CMAKE_CURRENT_SOURCE_DIR}/script/bridge/script_bridge_test.cpp)
target_link_libraries(script_bridge_test PRIVATE host_log jix_entry host_script Newton test_support GTest::gtest_main)
target_compile_definitions(script_bridge_test PRIVATE VBSCRIPT_PATH="$<TARGET_FILE:vbscript>")
add_dependencies(script_bridge_test vbscript)
gtest_discover_tests(script_bridge_test)

# The bridge in pinball-host with JIX loaded.
add_executable(script_bridge_host_test ${CMAKE_CURRENT_SOURCE_DIR}/script/bridge/script_bridge_host_test.cpp)
target_link_libraries(script_bridge_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(script_bridge_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>")
add_dependencies(script_bridge_host_test JIX pinball-host vbscript)
gtest_discover_tests(script_bridge_host_test PROPERTIES TIMEOUT 300)

# xJIX's members from real table scripts in this process, with host elements
# in host memory.
add_executable(xjix_members_test
  ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/xjix_members_test.cpp)
target_link_libraries(xjix_members_test PRIVATE host_log host_objects jix_entry host_script Newton test_support GTest::gtest_main)
target_compile_definitions(xjix_members_test PRIVATE VBSCRIPT_PATH="$<TARGET_FILE:vbscript>")
add_dependencies(xjix_members_test vbscript)
gtest_discover_tests(xjix_members_test)

# xJIX in pinball-host: a plug-in's object by file name, EnumBalls over the
# balls in play.
add_library(test_com_plugin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/plugins/com_plugin.cpp)
target_include_directories(test_com_plugin PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(test_com_plugin PRIVATE win)
add_executable(xjix_host_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/xjix_host_test.cpp)
target_link_libraries(xjix_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(xjix_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  COM_PLUGIN="$<TARGET_FILE:test_com_plugin>")
add_dependencies(xjix_host_test JIX pinball-host vbscript test_com_plugin)
gtest_discover_tests(xjix_host_test PROPERTIES TIMEOUT 300)
