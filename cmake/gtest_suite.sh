#!/bin/sh
# One GoogleTest suite of a test program, as ctest runs it (the test that
# cmake/gtest_suites_list.cmake adds for each suite):
#   gtest_suite.sh PROGRAM SUITE
# GTEST_FILTER naming tests of this suite ("Suite.Test*") narrows it; the
# command line's filter would otherwise win over it. A filter that selects no
# test fails, naming the filter: the program would run nothing and pass.
program=$1
suite=$2
case "${GTEST_FILTER-}" in
  "$suite".*)
    filter=$GTEST_FILTER
    # Only listing: the leak check at its exit is left to the run itself.
    listed=$(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$program" --gtest_list_tests \
      "--gtest_filter=$filter") || exit
    if ! printf '%s\n' "$listed" | grep -q '^  '; then
      echo "GTEST_FILTER='$filter' selects no test of $suite" >&2
      exit 1
    fi
    ;;
  *) filter="$suite.*" ;;
esac
exec "$program" "--gtest_filter=$filter"
