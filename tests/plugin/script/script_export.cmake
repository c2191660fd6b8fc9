# script_export: the set-up export's texts, and the texts run through the real
# script engine to recreate the set-up.
add_executable(script_export_test
  ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/script_export_test.cpp)
target_link_libraries(script_export_test PRIVATE host_log jix_entry host_script Newton test_support GTest::gtest_main)
target_compile_definitions(script_export_test PRIVATE VBSCRIPT_PATH="$<TARGET_FILE:vbscript>")
add_dependencies(script_export_test vbscript)
gtest_discover_tests(script_export_test)

# In pinball-host: a test copy of JIX whose probe writes the export at a
# chosen frame and the flippers' spin after each physics step.
add_library(jix_export_probe SHARED ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/export_probe.cpp)
target_link_libraries(jix_export_probe PRIVATE jix_entry)
target_include_directories(jix_export_probe PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include)
set_target_properties(jix_export_probe PROPERTIES BUILD_RPATH "$ORIGIN;$<TARGET_FILE_DIR:vordex>")
add_executable(script_export_host_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/script_export_host_test.cpp)
target_link_libraries(script_export_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(script_export_host_test PRIVATE
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  JIX_EXPORT_PROBE_PATH="$<TARGET_FILE:jix_export_probe>")
add_dependencies(script_export_host_test pinball-host jix_export_probe vbscript)
gtest_discover_tests(script_export_host_test PROPERTIES TIMEOUT 300)
