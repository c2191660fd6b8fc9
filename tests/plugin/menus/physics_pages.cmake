# menus_physics: the Physics Tweaks page driven by keys against the live
# physics values, the presets file and the table's document, and drawn on
# Mesa. Its files lie beside the test program: one test at a time.
add_executable(menus_physics_test
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/physics_pages_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/menus/physics_pages_gl_test.cpp
)
target_include_directories(menus_physics_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include
                           ${CMAKE_CURRENT_SOURCE_DIR}/menus ${PROJECT_SOURCE_DIR}/tests/support)
# Read failures put into real files (write_faults.h).
target_link_libraries(menus_physics_test PRIVATE jix_entry Newton test_support ${CMAKE_DL_LIBS} GTest::gtest_main)
set_target_properties(menus_physics_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/menus_physics)
gtest_discover_tests(menus_physics_test PROPERTIES RESOURCE_LOCK menus_physics_folder)

# The page in pinball-host: a preset used from the page changes the ball's
# course; the page drawn over the table.
jix_host_test(menus_physics_host_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/physics_pages_host_test.cpp TIMEOUT 600
              LIBRARIES jix_settings)
target_include_directories(menus_physics_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/menus)
