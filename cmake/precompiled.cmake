# Libraries parse the standard headers they share once, into a precompiled
# header (pch/std_headers.h). With the option off each source parses its own
# includes (a check that none is missing). Clang only: GCC 12 reports the
# standard library's inlined code from a precompiled header as if it were
# ours (false -Warray-bounds in optimised builds).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(jix_lib_pch_default ON)
else()
  set(jix_lib_pch_default OFF)
endif()
option(JIX_LIB_PCH "Libraries precompile the standard headers they share" ${jix_lib_pch_default})
set(JIX_STD_HEADERS "${CMAKE_CURRENT_LIST_DIR}/pch/std_headers.h")

# A target of many sources compiles the header for itself.
function(jix_std_pch target)
  if(JIX_LIB_PCH)
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${JIX_STD_HEADERS}>")
  endif()
endfunction()
