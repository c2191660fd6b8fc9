# nvram: the NVRAM binding and score store against the stand-in host's object.
add_executable(nvram_test ${CMAKE_CURRENT_LIST_DIR}/../nvram_test.cpp
  ${PROJECT_SOURCE_DIR}/platform/host/src/log.cpp)
target_link_libraries(nvram_test PRIVATE jix_nvram host_script win GTest::gtest_main)
gtest_discover_tests(nvram_test)
