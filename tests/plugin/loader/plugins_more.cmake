# plugins_more: the high-score plug-in and the loader's menu edge cases.

# The high-score test plug-in, for this process: it does not link JIX, so
# its JIX calls bind to the JIX code the test program exports.
add_library(test_highscore_plugin_local SHARED ${CMAKE_CURRENT_SOURCE_DIR}/plugins/highscore_plugin.cpp)
target_include_directories(test_highscore_plugin_local PRIVATE ${PROJECT_SOURCE_DIR}/include)
# A tracker that presents the game's frames itself, the same way.
add_library(test_presenting_plugin_local SHARED ${CMAKE_CURRENT_SOURCE_DIR}/plugins/presenting_plugin.cpp)
target_include_directories(test_presenting_plugin_local PRIVATE ${PROJECT_SOURCE_DIR}/include)

# The test program sits in a folder of its own: its plug-ins go in
# "plugins" beside it, which the tests fill and empty one at a time.
add_executable(plugins_more_test ${CMAKE_CURRENT_SOURCE_DIR}/loader/plugins_more_test.cpp)
# The ticker test reads the queue of the rendering library JIX loaded.
target_link_libraries(plugins_more_test PRIVATE jix_entry vordex Newton test_support GTest::gtest_main)
set_target_properties(plugins_more_test PROPERTIES ENABLE_EXPORTS ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/plugins_more)
target_compile_definitions(plugins_more_test PRIVATE
  HIGHSCORE_PLUGIN="$<TARGET_FILE:test_highscore_plugin_local>"
  PRESENTING_PLUGIN="$<TARGET_FILE:test_presenting_plugin_local>")
add_dependencies(plugins_more_test test_highscore_plugin_local test_presenting_plugin_local)
gtest_discover_tests(plugins_more_test PROPERTIES RESOURCE_LOCK plugins_more_folder)
