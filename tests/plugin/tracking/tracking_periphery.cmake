# tracking_periphery: the tracker shared-memory block, the tracker list, the
# tracker program, camera dots and triangulation.
add_executable(tracking_shm_writer ${CMAKE_CURRENT_SOURCE_DIR}/tracking/shm_writer.cpp)
target_link_libraries(tracking_shm_writer PRIVATE jix_tracking win)

add_executable(tracking_periphery_test
  ${CMAKE_CURRENT_SOURCE_DIR}/tracking/tracking_shared_memory_test.cpp)
target_link_libraries(tracking_periphery_test PRIVATE jix_tracking win test_support tablebuilder GTest::gtest_main pthread)
target_compile_definitions(tracking_periphery_test PRIVATE SHM_WRITER_PATH="$<TARGET_FILE:tracking_shm_writer>")
add_dependencies(tracking_periphery_test tracking_shm_writer)
gtest_discover_tests(tracking_periphery_test PROPERTIES TIMEOUT 300)

add_executable(tracking_camera_dots_test ${CMAKE_CURRENT_SOURCE_DIR}/tracking/tracking_camera_dots_test.cpp)
target_link_libraries(tracking_camera_dots_test PRIVATE jix_settings jix_tracking win GTest::gtest_main pthread)
gtest_discover_tests(tracking_camera_dots_test)

# The tracker program with the built JIX and the head-path tracker plug-in.
add_executable(tracking_tracker_program_test ${CMAKE_CURRENT_SOURCE_DIR}/tracking/tracking_tracker_program_test.cpp)
target_include_directories(tracking_tracker_program_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/plugins)
target_link_libraries(tracking_tracker_program_test PRIVATE jix_settings jix_tracking win test_support tablebuilder GTest::gtest_main pthread)
target_compile_definitions(tracking_tracker_program_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  TRACKER_PROGRAM_PATH="$<TARGET_FILE:jix_tracker>"
  HEAD_PATH_PLUGIN="$<TARGET_FILE:test_head_path_plugin>")
add_dependencies(tracking_tracker_program_test JIX jix_tracker test_head_path_plugin)
gtest_discover_tests(tracking_tracker_program_test PROPERTIES TIMEOUT 300)

add_executable(tracking_wiimote_test ${CMAKE_CURRENT_SOURCE_DIR}/tracking/tracking_wiimote_test.cpp)
target_link_libraries(tracking_wiimote_test PRIVATE jix_settings jix_tracking wiimote win GTest::gtest_main pthread)
gtest_discover_tests(tracking_wiimote_test PROPERTIES TIMEOUT 300)
