// The verdicts and figures every benchmark's aims rest on.
#include <gtest/gtest.h>

#include <vector>

#include "bench_aim.h"

namespace {

using bench::Figure;
using bench::Verdict;

TEST(BenchAim, JudgesAFigureWithItsSpread) {
  const struct {
    Figure f;
    double limit;
    bool below;
    Verdict want;
  } cases[] = {
      // Under a limit: clear of it either way, or within the spread.
      {{1.0, 0.2}, 1.5, true, Verdict::kMet},
      {{1.0, 0.2}, 1.2, true, Verdict::kCannotTell},
      {{1.0, 0.2}, 0.9, true, Verdict::kCannotTell},
      {{1.0, 0.2}, 0.8, true, Verdict::kMissed},
      {{1.0, 0.2}, 0.5, true, Verdict::kMissed},
      // At least a limit.
      {{10.0, 1.0}, 8.0, false, Verdict::kMet},
      {{10.0, 1.0}, 9.0, false, Verdict::kMet},
      {{10.0, 1.0}, 10.5, false, Verdict::kCannotTell},
      {{10.0, 1.0}, 11.5, false, Verdict::kMissed},
      // Without a spread only the side counts.
      {{3.0, 0.0}, 3.0, true, Verdict::kMissed},
      {{3.0, 0.0}, 3.0, false, Verdict::kMet},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bench::Judge(c.f, c.limit, c.below), c.want)
        << c.f.value << " +- " << c.f.spread << (c.below ? " under " : " at least ") << c.limit;
  EXPECT_STREQ(bench::VerdictName(Verdict::kCannotTell), "cannot tell");
}

// Rounds measured and judged: a figure of fewer than five rounds is met only
// when every round meets the aim and missed only when every round misses it;
// from five rounds on, one stray round in the outer quarters does not count.
TEST(BenchAim, FewRoundsAreJudgedByTheFarthestRound) {
  const struct {
    std::vector<double> rounds;
    double limit;
    bool below;
    Verdict want;
  } cases[] = {
      {{0.4}, 0.5, true, Verdict::kMet},
      {{0.6}, 0.5, true, Verdict::kMissed},
      {{0.30, 0.45}, 0.5, true, Verdict::kMet},
      {{0.30, 0.56}, 0.5, true, Verdict::kCannotTell},
      {{0.30, 0.56}, 0.5, false, Verdict::kCannotTell},
      {{0.52, 0.56}, 0.5, true, Verdict::kMissed},
      {{0.52, 0.56}, 0.5, false, Verdict::kMet},
      {{0.56, 0.30, 0.40}, 0.5, true, Verdict::kCannotTell},
      {{0.30, 0.35, 0.40}, 0.5, true, Verdict::kMet},
      {{0.60, 0.45, 0.55}, 0.5, false, Verdict::kCannotTell},
      {{0.60, 0.65, 0.55}, 0.5, false, Verdict::kMet},
      {{0.40, 0.44, 0.48}, 0.5, false, Verdict::kMissed},
      {{0.2, 0.3, 0.35, 0.6}, 0.5, true, Verdict::kCannotTell},
      {{0.2, 0.3, 0.35, 0.45}, 0.5, true, Verdict::kMet},
      {{0.2, 0.3, 0.35, 0.4, 0.6}, 0.5, true, Verdict::kMet},
      {{0.4, 0.55, 0.6, 0.65, 0.7}, 0.5, false, Verdict::kMet},
      {{0.4, 0.45, 0.55, 0.6, 0.65}, 0.5, false, Verdict::kCannotTell},
  };
  for (const auto& c : cases) {
    const Figure f = bench::MedianAndSpread(c.rounds);
    testing::Message rounds;
    for (double r : c.rounds) rounds << r << " ";
    EXPECT_EQ(bench::Judge(f, c.limit, c.below), c.want)
        << rounds << "(" << f.value << " +- " << f.spread << ")" << (c.below ? " under " : " at least ") << c.limit;
  }
}

TEST(BenchAim, SeveralFiguresMissWhenOneMisses) {
  const Verdict met = Verdict::kMet, missed = Verdict::kMissed, unsure = Verdict::kCannotTell;
  EXPECT_EQ(bench::Worst(met, met), met);
  EXPECT_EQ(bench::Worst(met, unsure), unsure);
  EXPECT_EQ(bench::Worst(unsure, met), unsure);
  EXPECT_EQ(bench::Worst(unsure, missed), missed);
  EXPECT_EQ(bench::Worst(missed, met), missed);
}

// A long run compared with a short one: under twice its length (the same
// length above all, where any growth reads as none) the aim cannot tell,
// whatever the figure; from twice on the figure is judged.
TEST(BenchAim, ALongRunTooShortToCompareCannotTell) {
  const struct {
    int shortRun, longRun;
    Figure f;
    Verdict want;
  } cases[] = {
      {200, 200, {1.0, 0.0}, Verdict::kCannotTell},   // both runs 200 frames
      {600, 200, {0.9, 0.0}, Verdict::kCannotTell},
      {600, 1199, {1.0, 0.01}, Verdict::kCannotTell},
      {600, 1199, {1.5, 0.01}, Verdict::kCannotTell},
      {0, 1800, {1.0, 0.0}, Verdict::kCannotTell},
      {600, 1200, {1.0, 0.01}, Verdict::kMet},
      {600, 1800, {1.0, 0.01}, Verdict::kMet},
      {600, 1800, {1.5, 0.01}, Verdict::kMissed},
      {600, 1800, {1.09, 0.02}, Verdict::kCannotTell},
      {12, 24, {1.0, 0.0}, Verdict::kMet},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bench::JudgeLongRun(c.f, 1.1, true, c.shortRun, c.longRun), c.want)
        << c.shortRun << " and " << c.longRun << " frames, " << c.f.value << " +- " << c.f.spread;
}

TEST(BenchAim, RatiosAreTakenPairByPair) {
  // Two pairs in three measure 2x, one 10x: the median ratio is 2x, where
  // medians taken apart would give 20 / 3. A baseline of zero is left out.
  const Figure r = bench::PairRatios({1, 3, 10, 0}, {2, 30, 20, 5});
  EXPECT_DOUBLE_EQ(r.value, 2.0);
  EXPECT_DOUBLE_EQ(r.spread, 8.0);  // three pairs: the farthest ratio, 10, less the median
  const Figure q = bench::MedianAndSpread({5, 1, 4, 2, 3});
  EXPECT_DOUBLE_EQ(q.value, 3.0);
  EXPECT_DOUBLE_EQ(q.spread, 1.0);
}

}  // namespace
