# mini_playfield_script: the MiniPlayfield script object in this process, over
# the real script engine, the host's own script side and the real Newton
# library.
add_executable(mini_playfield_script_test
  ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/mini_playfield_script_test.cpp)
target_link_libraries(mini_playfield_script_test PRIVATE host_log host_objects jix_entry host_script Newton test_support GTest::gtest_main)
target_compile_definitions(mini_playfield_script_test PRIVATE VBSCRIPT_PATH="$<TARGET_FILE:vbscript>")
add_dependencies(mini_playfield_script_test vbscript)
gtest_discover_tests(mini_playfield_script_test PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
# mini_playfield_text: the script text of mini-playfield slots, made by table
# scripts through the real script engine and run again as the table script.
add_executable(mini_playfield_text_test
  ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/mini_playfield_text_test.cpp)
target_link_libraries(mini_playfield_text_test PRIVATE host_log host_objects jix_entry host_script Newton test_support GTest::gtest_main)
target_compile_definitions(mini_playfield_text_test PRIVATE VBSCRIPT_PATH="$<TARGET_FILE:vbscript>")
add_dependencies(mini_playfield_text_test vbscript)
gtest_discover_tests(mini_playfield_text_test PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
