# hostfiles: tests of this area.
# The host's file, resource and dialog calls answered in this process.
add_executable(hostfiles_test ${CMAKE_CURRENT_SOURCE_DIR}/files/hostfiles_test.cpp)
target_link_libraries(hostfiles_test PRIVATE jix_entry Newton tablebuilder test_support GTest::gtest_main)
gtest_discover_tests(hostfiles_test)

# JIX in pinball-host: the table copy in memory, a pack resource, the "!JIX"
# channel. Five short runs of the host.
add_executable(hostfiles_host_test ${CMAKE_CURRENT_SOURCE_DIR}/files/hostfiles_host_test.cpp)
target_link_libraries(hostfiles_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(hostfiles_host_test PRIVATE
  # The copy of JIX that also exports the recorder hook the plug-in sets.
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX_test_hooks>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  HUB_RECORDER_PATH="$<TARGET_FILE:jix_hub_recorder_plugin>"
  HOST_PHYSICS_XML="${PROJECT_SOURCE_DIR}/platform/host/resources/464.xml")
add_dependencies(hostfiles_host_test JIX_test_hooks pinball-host jix_hub_recorder_plugin)
gtest_discover_tests(hostfiles_host_test PROPERTIES TIMEOUT 600)
