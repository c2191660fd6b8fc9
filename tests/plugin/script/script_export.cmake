# script_export: the set-up export's texts, and the texts run through the real
# script engine to recreate the set-up.
add_executable(script_export_test
  ${CMAKE_CURRENT_SOURCE_DIR}/script/script_export_test.cpp
  ${PROJECT_SOURCE_DIR}/platform/host/src/log.cpp
)
target_link_libraries(script_export_test PRIVATE jix_entry host_script Newton test_support GTest::gtest_main)
target_compile_definitions(script_export_test PRIVATE VBSCRIPT_PATH="$<TARGET_FILE:vbscript>")
add_dependencies(script_export_test vbscript)
gtest_discover_tests(script_export_test)
