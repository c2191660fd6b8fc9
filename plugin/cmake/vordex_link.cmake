# vordex_link: the rendering library loaded on first use.
# JIX compiles against the library's headers only; the functions it calls
# are forwarders that load the library at their first call. Nothing links
# the library itself, so the host's start carries none of its dependencies.
find_package(glm REQUIRED)
add_library(vordex_headers INTERFACE)
target_include_directories(vordex_headers INTERFACE ${PROJECT_SOURCE_DIR}/vordex/include)
target_link_libraries(vordex_headers INTERFACE glm::glm win)

add_library(jix_vordex_link STATIC ${CMAKE_CURRENT_LIST_DIR}/../loader/vordex_link.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../loader/vordex_link_models.cpp)
set_target_properties(jix_vordex_link PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
target_include_directories(jix_vordex_link PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_vordex_link PUBLIC vordex_headers PRIVATE jix_hostcore)

# JIX is copied alone into a folder of its own: the platform libraries are
# found where the build put them.
set_target_properties(JIX PROPERTIES BUILD_RPATH "$ORIGIN;$<TARGET_FILE_DIR:win>")
# The library is loaded from beside the host or beside JIX: build it with JIX.
add_dependencies(JIX vordex)
# A call into the library that has no forwarder is a link error, not a
# library that fails to load into the host. Clang's sanitizer runtime lives in
# the program, so a sanitized shared library is left its symbols to find at
# load: there the tests that load JIX into the host catch the same fault.
if(NOT (JIX_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
  target_link_options(JIX PRIVATE -Wl,--no-undefined)
endif()
