# stereo: the eye, offset and pixel-shift tables without GL; the composition
# on Mesa and against a recorder of its GL calls, the status lines and the
# menu callbacks.
add_executable(stereo_eye_test ${CMAKE_CURRENT_SOURCE_DIR}/tracking/stereo_eye_test.cpp)
target_link_libraries(stereo_eye_test PRIVATE jix_tracking win GTest::gtest_main)
gtest_discover_tests(stereo_eye_test)

add_executable(stereo_gl_test ${CMAKE_CURRENT_SOURCE_DIR}/tracking/stereo_gl_test.cpp)
target_link_libraries(stereo_gl_test PRIVATE jix_entry Newton test_support GLEW::GLEW GTest::gtest_main)
target_compile_definitions(stereo_gl_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(stereo_gl_test hostcore_anchor)
gtest_discover_tests(stereo_gl_test PROPERTIES TIMEOUT 300)

# In the stand-in host: side-by-side eyes of the marker table, and the
# host's report of a stereo pixel format.
jix_host_test(stereo_host_test ${CMAKE_CURRENT_SOURCE_DIR}/tracking/stereo_host_test.cpp TIMEOUT 600 LIBRARIES jix_settings)
target_include_directories(stereo_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/plugins)
