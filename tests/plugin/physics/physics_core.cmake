# physics_core: tests of this area.

# The physics core in this process: JIX attached over the real Newton library,
# a table built in the host's patterns.
add_executable(physics_core_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/physics_core_test.cpp)
target_link_libraries(physics_core_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(physics_core_test)

# The physics core in pinball-host with JIX loaded; the recorder plug-in, loaded
# after JIX, writes every step JIX reports.
jix_recorder_plugin(physics_recorder_plugin physics-recorder JIX_PHYSICS_RECORD NewtonUpdate JixTest_SetPhysicsRecorder)
add_executable(physics_core_host_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/physics_core_host_test.cpp)
target_link_libraries(physics_core_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(physics_core_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  JIX_HOOKS_LIBRARY_PATH="$<TARGET_FILE:JIX_test_hooks>"
  PHYSICS_RECORDER_PATH="$<TARGET_FILE:physics_recorder_plugin>")
add_dependencies(physics_core_host_test JIX JIX_test_hooks pinball-host physics_recorder_plugin)
gtest_discover_tests(physics_core_host_test PROPERTIES TIMEOUT 300)

# A test copy of JIX with a probe that sets the ball and slow-motion values
# from the run's environment; played in pinball-host against the real JIX.
add_library(jix_physics_probe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/physics/physics_values_probe.cpp)
target_link_libraries(jix_physics_probe PRIVATE jix_entry)
target_include_directories(jix_physics_probe PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
set_target_properties(jix_physics_probe PROPERTIES BUILD_RPATH "$ORIGIN;$<TARGET_FILE_DIR:vordex>")
target_compile_definitions(physics_core_host_test PRIVATE JIX_PROBE_PATH="$<TARGET_FILE:jix_physics_probe>")
add_dependencies(physics_core_host_test jix_physics_probe)
