# gif_script: xJIX.LoadGif and the Gif members over a real table file, on Mesa.
find_package(GIF REQUIRED)
add_executable(gif_script_test ${CMAKE_CURRENT_SOURCE_DIR}/script/objects/gif_script_test.cpp)
target_link_libraries(gif_script_test PRIVATE jix_entry vordex Newton tablebuilder test_support GIF::GIF
                      GTest::gtest_main)
gtest_discover_tests(gif_script_test)
