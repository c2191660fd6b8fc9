# settings: tests of this area.
add_executable(settings_test
  ${CMAKE_CURRENT_SOURCE_DIR}/settings/settings_file_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settings/reality_settings_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settings/config_files_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settings/damaged_files_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settings/kept_files_test.cpp
)
# The key file's and the model packages' readers for the kept files' test.
# Write failures put into real files (write_faults.h) for the kept files' test.
target_link_libraries(settings_test PRIVATE jix_settings jix_hud vordex win test_support ${CMAKE_DL_LIBS}
                      GTest::gtest_main pthread)
target_compile_definitions(settings_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>"
                           FOUND_DIR="${CMAKE_CURRENT_LIST_DIR}/../data/found")
add_dependencies(settings_test hostcore_anchor)
gtest_discover_tests(settings_test)

# damaged_files_host: a damaged Reality.dat in pinball-host, its frames
# against a start whose file holds the defaults in place of the damage; a
# refused table settings file kept through a start.
jix_host_test(damaged_files_host_test ${CMAKE_CURRENT_SOURCE_DIR}/settings/damaged_files_host_test.cpp TIMEOUT 600
              LIBRARIES jix_settings DEFINES MAKE_JIX_SETTINGS="$<TARGET_FILE:make-jix-settings>"
              DEPENDS make-jix-settings)
