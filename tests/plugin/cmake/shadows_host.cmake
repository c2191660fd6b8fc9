# shadows_host: shadow maps, their cache and the ball shadows in pinball-host
# with JIX's new renderer, frames read back as pixels.
add_executable(shadows_host_test ${CMAKE_CURRENT_LIST_DIR}/../shadows_host_test.cpp)
target_link_libraries(shadows_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(shadows_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  MAKE_JIX_SETTINGS="$<TARGET_FILE:make-jix-settings>")
add_dependencies(shadows_host_test JIX pinball-host vbscript make-jix-settings)
gtest_discover_tests(shadows_host_test PROPERTIES TIMEOUT 900)
