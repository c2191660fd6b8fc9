# Registers one ctest test per GoogleTest suite of a test program, run with
# --gtest_filter=<suite>.*. Suites share costly fixtures (a host run, a GL
# window) in SetUpTestSuite; one process per test would repeat them for every
# test and start a sanitized process a thousand times. The suites are listed
# from the built program after each build, as GoogleTest's own discovery does.
set(JIX_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/gtest_suites_list.cmake")

function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DISCOVERY_TIMEOUT" "PROPERTIES")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  # A suite runs its tests one after another: its time limit is the run's.
  set(props "TIMEOUT 1500")
  set(key "")
  foreach(item IN LISTS arg_PROPERTIES)
    if(key STREQUAL "")
      set(key "${item}")
    else()
      if(key STREQUAL "TIMEOUT")
        # Programs that ask for a longer limit run the host: start them first,
        # so a long suite does not begin last and hold up the run alone.
        string(APPEND props " COST 1000")
      else()
        string(APPEND props " ${key} [==[${item}]==]")
      endif()
      set(key "")
    endif()
  endforeach()
  file(WRITE "${base}_props.txt" "${props}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${target}>" -D "OUT=${base}.cmake"
            -D "PROPS_FILE=${base}_props.txt" -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}"
            -P "${JIX_GTEST_SUITES_SCRIPT}"
    BYPRODUCTS "${base}.cmake"
    VERBATIM)
  file(WRITE "${base}_include.cmake"
    "if(EXISTS \"${base}.cmake\")\n  include(\"${base}.cmake\")\n"
    "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
