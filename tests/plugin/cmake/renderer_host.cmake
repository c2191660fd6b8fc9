# renderer_host: the new renderer in pinball-host, switched on by JIX's
# settings as make-jix-settings writes them; frames read back as pixels.
add_executable(renderer_host_test ${CMAKE_CURRENT_LIST_DIR}/../renderer_host_test.cpp)
target_link_libraries(renderer_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(renderer_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  MAKE_JIX_SETTINGS="$<TARGET_FILE:make-jix-settings>")
add_dependencies(renderer_host_test JIX pinball-host vbscript make-jix-settings)
gtest_discover_tests(renderer_host_test PROPERTIES TIMEOUT 900)
