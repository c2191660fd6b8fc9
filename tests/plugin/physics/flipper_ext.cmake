# flipper_ext: the flipper extension and its script objects in this process,
# over the real Newton library.
add_executable(flipper_ext_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/flipper_ext_test.cpp)
target_link_libraries(flipper_ext_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(flipper_ext_test)

# In pinball-host: a test copy of JIX whose probe writes every flipper joint's
# angle and spin after each physics step.
add_library(jix_flipper_probe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/physics/flipper_trace_probe.cpp)
target_link_libraries(jix_flipper_probe PRIVATE jix_entry)
target_include_directories(jix_flipper_probe PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
set_target_properties(jix_flipper_probe PROPERTIES BUILD_RPATH "$ORIGIN;$<TARGET_FILE_DIR:vordex>")
add_executable(flipper_ext_host_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/flipper_ext_host_test.cpp)
target_link_libraries(flipper_ext_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(flipper_ext_host_test PRIVATE
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  JIX_FLIPPER_PROBE_PATH="$<TARGET_FILE:jix_flipper_probe>")
add_dependencies(flipper_ext_host_test pinball-host jix_flipper_probe)
gtest_discover_tests(flipper_ext_host_test PROPERTIES TIMEOUT 300)
