# Run after a test program is built: lists its suites and writes the ctest
# file that adds one test per suite. Inputs: PROGRAM, OUT, PROPS_FILE, WORKDIR.
# Listing allocates next to nothing: the leak check at its exit (a stop of
# every thread and a scan of every loaded library) is left to the test runs.
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  TIMEOUT 300
  RESULT_VARIABLE status
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${status}):\n${listing}\n${errors}")
endif()
file(READ "${PROPS_FILE}" props)
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
# Each suite runs through one script: a GTEST_FILTER narrowing it is taken
# there, and one that selects no test fails.
set(runner "${CMAKE_CURRENT_LIST_DIR}/gtest_suite.sh")
foreach(line IN LISTS lines)
  # A suite's line: "Suite." or "Prefix/Suite." or "Suite/0.  # TypeParam = ..."
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_")
      string(APPEND text "add_test([==[${suite}]==] /bin/sh [==[${runner}]==] [==[${PROGRAM}]==] [==[${suite}]==])\n"
                         "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] ${props})\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(RENAME "${OUT}.new" "${OUT}")
