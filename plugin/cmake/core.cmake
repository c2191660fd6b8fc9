# core: what every folder leans on. The debug log, crash report, library
# clock, hub state, export guard and lazy modules are in jix_hostcore
# (../CMakeLists.txt); here the path beside the library and the GL plumbing.
target_sources(jix_hostcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core/config_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../core/script_flags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../core/debug_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../core/script_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../core/highscore_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../core/physics_step_links.cpp)
# The GL state cache.
add_library(jix_glstate STATIC ${CMAKE_CURRENT_LIST_DIR}/../core/gl_state_cache.cpp)
set_target_properties(jix_glstate PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_glstate PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_glstate PUBLIC opengl32)
# The view code records its matrices in the cache.
target_link_libraries(jix_tracking PUBLIC jix_glstate)
target_link_libraries(jix_entry PUBLIC jix_glstate)
# The shader loader with JIX's GL entry slots. Its shader calls are pointers
# of its own (core/gl_calls.h): no GL loader library comes into the host.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core/shader_loader.cpp)
target_link_libraries(jix_entry PRIVATE opengl32)
# The frame queue: the drawing thread at most a frame ahead of the driver.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../core/frame_queue.cpp)
