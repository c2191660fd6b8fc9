# exports: JIX's exported interface from a plug-in written in C, in
# pinball-host with JIX loaded, and the exports in this process.
add_library(test_exports_plugin SHARED ${CMAKE_CURRENT_SOURCE_DIR}/plugins/exports_plugin.c)
target_include_directories(test_exports_plugin PRIVATE ${PROJECT_SOURCE_DIR}/include)
set_target_properties(test_exports_plugin PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(test_exports_plugin PRIVATE -Wall -Wextra)
# opengl32 first: its GL exports must win over any other GL library.
target_link_libraries(test_exports_plugin PRIVATE opengl32 win JIX m)

add_executable(exports_host_test ${CMAKE_CURRENT_SOURCE_DIR}/loader/exports_host_test.cpp)
target_link_libraries(exports_host_test PRIVATE host_core jix_settings tablebuilder win test_support GTest::gtest_main)
# The rendering library's own font, as its build baked it.
target_compile_definitions(exports_host_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  PINBALL_HOST_PATH="$<TARGET_FILE:pinball-host>"
  EXPORTS_PLUGIN="$<TARGET_FILE:test_exports_plugin>"
  FONT_IMAGE="${PROJECT_BINARY_DIR}/vordex/font_default.png"
  FONT_DESCRIPTION="${PROJECT_BINARY_DIR}/vordex/font_default.txt")
add_dependencies(exports_host_test JIX pinball-host vbscript test_exports_plugin vordex)
gtest_discover_tests(exports_host_test PROPERTIES TIMEOUT 300)

# The exports in this process (the debug log lands beside the program).
# A tracker that supplies its own view, for this process: it does not link
# JIX, so its JIX calls bind to the JIX code the test program exports.
add_library(test_view_tracker_plugin_local SHARED ${CMAKE_CURRENT_SOURCE_DIR}/plugins/view_tracker_plugin.c)
target_include_directories(test_view_tracker_plugin_local PRIVATE ${PROJECT_SOURCE_DIR}/include)
add_executable(exports_test ${CMAKE_CURRENT_SOURCE_DIR}/loader/exports_test.cpp)
target_link_libraries(exports_test PRIVATE jix_entry vordex Newton test_support GTest::gtest_main)
set_target_properties(exports_test PROPERTIES ENABLE_EXPORTS ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/exports)
target_compile_definitions(exports_test PRIVATE VIEW_TRACKER_PLUGIN="$<TARGET_FILE:test_view_tracker_plugin_local>")
add_dependencies(exports_test test_view_tracker_plugin_local)
gtest_discover_tests(exports_test)

# The exports with memory running out: this program replaces the global
# allocator, so it has a folder and a process of its own.
add_executable(export_faults_test ${CMAKE_CURRENT_SOURCE_DIR}/loader/export_faults_test.cpp)
target_link_libraries(export_faults_test PRIVATE jix_entry vordex Newton test_support GTest::gtest_main)
set_target_properties(export_faults_test PROPERTIES ENABLE_EXPORTS ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/export_faults)
gtest_discover_tests(export_faults_test)

# The libraries' dynamic symbols against their interfaces.
add_executable(exports_symbols_test ${CMAKE_CURRENT_SOURCE_DIR}/loader/exports_symbols_test.cpp)
target_link_libraries(exports_symbols_test PRIVATE GTest::gtest_main)
target_compile_definitions(exports_symbols_test PRIVATE
  JIX_LIBRARY_PATH="$<TARGET_FILE:JIX>"
  JIX_HEADER_PATH="${PROJECT_SOURCE_DIR}/include/JIX.h"
  VORDEX_LIBRARY_PATH="$<TARGET_FILE:vordex>"
  VORDEX_INCLUDE_DIR="${PROJECT_SOURCE_DIR}/vordex/include/rejix"
  VORDEX_LINK_SOURCE="${PROJECT_SOURCE_DIR}/plugin/loader/vordex_link.cpp"
  VORDEX_LINK_MODELS_SOURCE="${PROJECT_SOURCE_DIR}/plugin/loader/vordex_link_models.cpp")
add_dependencies(exports_symbols_test JIX vordex)
gtest_discover_tests(exports_symbols_test)
