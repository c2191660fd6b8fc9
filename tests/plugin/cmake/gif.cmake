# gif: the decoder against the distribution's GIF library (the oracle; JIX
# itself never links it).
find_package(GIF REQUIRED)
add_executable(gif_decoder_test ${CMAKE_CURRENT_LIST_DIR}/../gif_decoder_test.cpp)
target_link_libraries(gif_decoder_test PRIVATE jix_gif GIF::GIF GTest::gtest_main)
gtest_discover_tests(gif_decoder_test PROPERTIES TIMEOUT 300)
