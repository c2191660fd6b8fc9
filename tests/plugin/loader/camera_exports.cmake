# camera_exports: the exported camera images and calibration entry points,
# called by a plug-in in C loaded into this process (its JIX calls bind to
# the JIX code the test program exports), on Mesa.
find_package(Threads REQUIRED)
add_library(test_camera_plugin_local SHARED ${CMAKE_CURRENT_SOURCE_DIR}/plugins/camera_plugin.c)
target_include_directories(test_camera_plugin_local PRIVATE ${PROJECT_SOURCE_DIR}/include)
# JIX tells which plug-in pushed a head without a tracker id by the call's
# return address: an optimised build must not turn the plug-in's last call
# into a jump, or the call would seem to come from whoever called the plug-in.
target_compile_options(test_camera_plugin_local PRIVATE -Wall -Wextra -fno-optimize-sibling-calls)
target_link_libraries(test_camera_plugin_local PRIVATE Threads::Threads)

add_executable(camera_exports_test ${CMAKE_CURRENT_SOURCE_DIR}/loader/camera_exports_test.cpp)
target_link_libraries(camera_exports_test PRIVATE jix_entry vordex Newton test_support GTest::gtest_main)
set_target_properties(camera_exports_test PROPERTIES ENABLE_EXPORTS ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/camera_exports)
target_compile_definitions(camera_exports_test PRIVATE CAMERA_PLUGIN="$<TARGET_FILE:test_camera_plugin_local>")
add_dependencies(camera_exports_test test_camera_plugin_local)
gtest_discover_tests(camera_exports_test PROPERTIES RESOURCE_LOCK camera_exports_folder)
