# gif: the decoder against the distribution's GIF library (the oracle; JIX
# itself never links it).
find_package(GIF REQUIRED)
add_executable(gif_decoder_test ${CMAKE_CURRENT_SOURCE_DIR}/render/textures/gif_decoder_test.cpp)
target_link_libraries(gif_decoder_test PRIVATE jix_gif GIF::GIF GTest::gtest_main)
gtest_discover_tests(gif_decoder_test PROPERTIES TIMEOUT 300)
# Composed frames against the library's images, and against the frames
# another program composed from files made by another (read with libpng).
find_package(PNG REQUIRED)
add_executable(gif_frames_test ${CMAKE_CURRENT_SOURCE_DIR}/render/textures/gif_frames_test.cpp)
target_link_libraries(gif_frames_test PRIVATE jix_gif GIF::GIF PNG::PNG GTest::gtest_main)
target_compile_definitions(gif_frames_test PRIVATE GIF_FRAMES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/gif_frames")
gtest_discover_tests(gif_frames_test PROPERTIES TIMEOUT 300)
# Texture streams and camera images on Mesa; the texture arrays come from
# the rendering library, loaded as JIX finds it.
add_executable(texture_stream_test ${CMAKE_CURRENT_SOURCE_DIR}/render/textures/texture_stream_test.cpp)
target_link_libraries(texture_stream_test PRIVATE jix_entry vordex Newton test_support GTest::gtest_main)
gtest_discover_tests(texture_stream_test)
# Animated GIF textures in this process on Mesa, on a physics tick counter
# set by the test.
add_executable(gif_texture_test ${CMAKE_CURRENT_SOURCE_DIR}/render/textures/gif_texture_test.cpp)
target_link_libraries(gif_texture_test PRIVATE jix_entry vordex Newton test_support GIF::GIF GTest::gtest_main)
gtest_discover_tests(gif_texture_test)
