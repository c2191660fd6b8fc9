# models: tests of the custom-model commands, instances, playback, producers
# and the editor page's logic.
add_executable(model_command_test ${CMAKE_CURRENT_SOURCE_DIR}/render/models/model_command_test.cpp)
target_link_libraries(model_command_test PRIVATE jix_entry Newton test_support GTest::gtest_main pthread)
gtest_discover_tests(model_command_test)
# Instances and playback on a real model of the rendering library (no GL).
add_executable(model_instance_test ${CMAKE_CURRENT_SOURCE_DIR}/render/models/model_instance_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/render/models/model_playback_test.cpp)
target_include_directories(model_instance_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/vordex
                           ${PROJECT_SOURCE_DIR}/vordex/src)
target_link_libraries(model_instance_test PRIVATE jix_entry vordex Newton test_support GTest::gtest_main)
gtest_discover_tests(model_instance_test)
# Producers, references and the editor page's logic.
add_executable(model_editor_test ${CMAKE_CURRENT_SOURCE_DIR}/render/models/model_editor_test.cpp)
target_include_directories(model_editor_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/vordex
                           ${PROJECT_SOURCE_DIR}/vordex/src)
target_link_libraries(model_editor_test PRIVATE jix_entry vordex Newton test_support GTest::gtest_main)
gtest_discover_tests(model_editor_test)
# Model packages inside table images, and the custom-model frame's gates.
add_executable(model_package_test ${CMAKE_CURRENT_SOURCE_DIR}/render/models/model_package_test.cpp)
target_include_directories(model_package_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/vordex
                           ${PROJECT_SOURCE_DIR}/vordex/src)
target_link_libraries(model_package_test PRIVATE jix_entry vordex Newton test_support GTest::gtest_main)
gtest_discover_tests(model_package_test)
# The host-light mirror on the rendering library's common block.
add_executable(model_lights_test ${CMAKE_CURRENT_SOURCE_DIR}/render/models/model_lights_test.cpp)
target_link_libraries(model_lights_test PRIVATE jix_entry vordex Newton test_support GTest::gtest_main)
gtest_discover_tests(model_lights_test)
# The draw passes on Mesa: placement, colour, animation and the mirrored
# pass in pixels, the batches of the common block, the host state kept, the
# progress screen and a GIF on a model's texture slot.
add_executable(model_draw_test ${CMAKE_CURRENT_SOURCE_DIR}/render/models/model_draw_test.cpp)
target_include_directories(model_draw_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/vordex)
target_link_libraries(model_draw_test PRIVATE jix_entry vordex Newton test_support GLEW::GLEW GIF::GIF
                      GTest::gtest_main)
gtest_discover_tests(model_draw_test PROPERTIES TIMEOUT 600)
