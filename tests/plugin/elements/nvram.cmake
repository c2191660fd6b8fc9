# nvram: the NVRAM binding and score store against the stand-in host's object.
add_executable(nvram_test ${CMAKE_CURRENT_SOURCE_DIR}/elements/nvram_test.cpp)
target_link_libraries(nvram_test PRIVATE host_log jix_nvram host_script win GTest::gtest_main)
gtest_discover_tests(nvram_test)

# The scores in pinball-host with JIX loaded, across runs.
add_executable(nvram_host_test ${CMAKE_CURRENT_SOURCE_DIR}/elements/nvram_host_test.cpp)
target_link_libraries(nvram_host_test PRIVATE host_core tablebuilder win test_support GTest::gtest_main)
target_compile_definitions(nvram_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>")
add_dependencies(nvram_host_test JIX pinball-host vbscript)
gtest_discover_tests(nvram_host_test PROPERTIES TIMEOUT 300)

# A plug-in in C using the exported NVRAM functions.
add_library(test_nvram_plugin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/plugins/nvram_plugin.c)
target_include_directories(test_nvram_plugin PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_options(test_nvram_plugin PRIVATE -Wall -Wextra)
target_link_libraries(test_nvram_plugin PRIVATE JIX)
target_compile_definitions(nvram_host_test PRIVATE NVRAM_PLUGIN="$<TARGET_FILE:test_nvram_plugin>")
add_dependencies(nvram_host_test test_nvram_plugin)
