# camera: camera control, camera sequences and animation sequences on the
# fake clock and key state, their files in the test's own folder, and the
# pose's GL work on Mesa.
add_executable(camera_test
  ${CMAKE_CURRENT_SOURCE_DIR}/tracking/camera_control_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tracking/camera_sequences_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tracking/anim_seq_test.cpp)
# Read failures put into real files (write_faults.h).
target_link_libraries(camera_test PRIVATE jix_tracking test_support win opengl32 ${CMAKE_DL_LIBS} GTest::gtest_main)
gtest_discover_tests(camera_test)

# A table script's camera sequence moving the view in the stand-in host.
jix_host_test(camera_host_test ${CMAKE_CURRENT_SOURCE_DIR}/tracking/camera_host_test.cpp TIMEOUT 600)
