# jix_embed_files(TARGET VAR FILE...) turns files into a generated C++ source
# that defines `const EmbeddedFile VAR[]`, so resources live inside the binary.
function(jix_embed_files target var)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${var}_embedded.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DVAR=${var} "-DFILES=${ARGN}"
            -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${var}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
