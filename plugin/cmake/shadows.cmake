# shadows: the playfield shadow maps (capture, computation on the GPU, cache
# and export files, the light list and its script text) and the ball and
# flipper shadows.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadow_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadow_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadow_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadow_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/shadows_on_playfield.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../render/ball_shadows.cpp)
# Grey PNGs straight through libpng (OpenCV's codecs would bring the
# distribution's image stack into the host); the archive through the
# rendering library.
find_package(PNG REQUIRED)
target_link_libraries(jix_entry PRIVATE PNG::PNG)
