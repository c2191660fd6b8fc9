# script_types: tests of this area.
add_executable(script_types_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/script_types_test.cpp)
# The FlipperExt and Physics objects act on the physics, which lives with JIX's
# entry.
target_link_libraries(script_types_test PRIVATE jix_entry Newton jix_script win GTest::gtest_main)
# The script engine is created by class identifier, from the library on disk.
add_dependencies(script_types_test vbscript)
gtest_discover_tests(script_types_test PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

add_executable(easing_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/easing_test.cpp)
target_link_libraries(easing_test PRIVATE jix_script GTest::gtest_main)
gtest_discover_tests(easing_test)

add_executable(magnetic_fields_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/magnetic_fields_test.cpp)
target_link_libraries(magnetic_fields_test PRIVATE jix_entry Newton jix_script GTest::gtest_main)
gtest_discover_tests(magnetic_fields_test PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

# The ball objects driven by a script: styles, names, fades, ball records.
add_executable(ball_objects_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/ball_objects_test.cpp
                                 ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/ball_objects_pool.cpp)
target_link_libraries(ball_objects_test PRIVATE jix_entry Newton jix_script win GTest::gtest_main)
add_dependencies(ball_objects_test vbscript)
gtest_discover_tests(ball_objects_test PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
