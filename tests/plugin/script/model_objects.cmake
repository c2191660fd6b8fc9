# model_objects: the script's Model, ModelPart and ModelAnimation called from
# script text through the script engine, read back from the model command
# queue and from the demo model's live instance (in process, no GL).
add_executable(model_objects_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/model_objects_test.cpp)
target_link_libraries(model_objects_test PRIVATE jix_entry vordex tablebuilder Newton win GTest::gtest_main)
add_dependencies(model_objects_test vbscript)
gtest_discover_tests(model_objects_test PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

# texture_objects: the script's Texture over the renderer's material records.
add_executable(texture_objects_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/texture_objects_test.cpp)
target_link_libraries(texture_objects_test PRIVATE jix_entry vordex Newton win GTest::gtest_main)
gtest_discover_tests(texture_objects_test PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
