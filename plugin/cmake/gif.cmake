# gif: the GIF decoder (no dependencies: the fuzz target and the benchmark
# build it alone).
add_library(jix_gif STATIC ${CMAKE_CURRENT_LIST_DIR}/../render/gif_decoder.cpp)
set_target_properties(jix_gif PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_gif PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_entry PUBLIC jix_gif)
