# mini_playfields: the mini-playfield slots in this process, over the real
# Newton library.
add_executable(mini_playfields_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/mini_playfields_test.cpp)
target_link_libraries(mini_playfields_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(mini_playfields_test)

# In pinball-host with the built JIX: the demo table's script lifts the table
# under the ball and moves a toy's box; the host's trace and frames show it;
# the mechanics scene tilted keeps its glows and reflections (renderer on).
add_executable(mini_playfields_host_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/mini_playfields_host_test.cpp)
target_link_libraries(mini_playfields_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(mini_playfields_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  MAKE_JIX_SETTINGS="$<TARGET_FILE:make-jix-settings>")
add_dependencies(mini_playfields_host_test JIX pinball-host vbscript make-jix-settings)
gtest_discover_tests(mini_playfields_host_test PROPERTIES TIMEOUT 600)
