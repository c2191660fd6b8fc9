# flipper_tester: the flipper testing tool in this process, over the real
# Newton library.
add_executable(flipper_tester_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/flipper_tester_test.cpp)
target_link_libraries(flipper_tester_test PRIVATE jix_entry Newton test_support GTest::gtest_main)
gtest_discover_tests(flipper_tester_test)

# In pinball-host: a test copy of JIX whose probe runs the tester on the
# table's left flipper and writes the world's ball and flipper beside what
# the tester recorded.
add_library(jix_tester_probe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/physics/flipper_tester_probe.cpp)
target_link_libraries(jix_tester_probe PRIVATE jix_entry)
target_include_directories(jix_tester_probe PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
set_target_properties(jix_tester_probe PROPERTIES BUILD_RPATH "$ORIGIN;$<TARGET_FILE_DIR:vordex>")
add_executable(flipper_tester_host_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/flipper_tester_host_test.cpp)
target_link_libraries(flipper_tester_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(flipper_tester_host_test PRIVATE
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  JIX_TESTER_PROBE_PATH="$<TARGET_FILE:jix_tester_probe>")
add_dependencies(flipper_tester_host_test pinball-host jix_tester_probe)
gtest_discover_tests(flipper_tester_host_test PROPERTIES TIMEOUT 300)
