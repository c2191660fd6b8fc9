// A suite for tests/scripts/gtest_suite_test.cmake to run the way ctest runs
// every suite. Each test says that it ran, so that the run's output shows
// which were selected.
#include <gtest/gtest.h>

#include <cstdio>

TEST(GtestSuiteProbe, First) { std::printf("probe ran: First\n"); }
TEST(GtestSuiteProbe, Second) { std::printf("probe ran: Second\n"); }
