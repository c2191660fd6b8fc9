# model_demo: the demo table's custom model, as JIX loads and moves it
# (in process, no GL), and in the stand-in host running JIX with it and with a
# package Meshwright saved.
add_executable(model_demo_test ${CMAKE_CURRENT_SOURCE_DIR}/render/models/model_demo_test.cpp)
target_link_libraries(model_demo_test PRIVATE jix_entry vordex tablebuilder Newton test_support GTest::gtest_main)
gtest_discover_tests(model_demo_test)
add_executable(model_demo_host_test ${CMAKE_CURRENT_SOURCE_DIR}/render/models/model_demo_host_test.cpp)
find_package(X11 REQUIRED)
target_link_libraries(model_demo_host_test PRIVATE host_core tablebuilder win test_support X11::X11 GTest::gtest_main)
target_compile_definitions(model_demo_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  MESHWRIGHT_PATH="$<TARGET_FILE:meshwright>")
add_dependencies(model_demo_host_test JIX pinball-host vbscript meshwright)
gtest_discover_tests(model_demo_host_test PROPERTIES TIMEOUT 600)
