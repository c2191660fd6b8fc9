# script_models_host: the demo table's script driving JIX's Model, ModelPart,
# ModelAnimation, Texture and Gif objects in pinball-host (JIX's renderer on
# where a texture's normal map is to show), seen in its frames and debug text.
add_executable(script_models_host_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/script_models_host_test.cpp)
target_link_libraries(script_models_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(script_models_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  MAKE_JIX_SETTINGS="$<TARGET_FILE:make-jix-settings>")
add_dependencies(script_models_host_test JIX pinball-host vbscript make-jix-settings)
gtest_discover_tests(script_models_host_test PROPERTIES TIMEOUT 600)
