# router_host: the display-list router on pinball-host's own frames, between a
# recorder loaded before JIX (what reached the driver) and one loaded after it
# (what the host called, with the state that decides).
foreach(side lower upper)
  add_library(router_recorder_${side} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/render/router/router_recorder_plugin.cpp)
  target_link_libraries(router_recorder_${side} PRIVATE win opengl32 detours dl)
endforeach()
target_compile_definitions(router_recorder_upper PRIVATE ROUTER_RECORDER_UPPER=1)
add_executable(router_host_test ${CMAKE_CURRENT_SOURCE_DIR}/render/router/router_host_test.cpp)
target_link_libraries(router_host_test PRIVATE tablebuilder test_support GTest::gtest_main)
target_compile_definitions(router_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  ROUTER_RECORDER_LOWER_PATH="$<TARGET_FILE:router_recorder_lower>"
  ROUTER_RECORDER_UPPER_PATH="$<TARGET_FILE:router_recorder_upper>")
add_dependencies(router_host_test JIX pinball-host vbscript router_recorder_lower router_recorder_upper)
gtest_discover_tests(router_host_test PROPERTIES TIMEOUT 300)
