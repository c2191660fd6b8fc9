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

TEST(BenchAim, SeveralFiguresMissWhenOneMisses) {
  const Verdict met = Verdict::kMet, missed = Verdict::kMissed, unsure = Verdict::kCannotTell;
  EXPECT_EQ(bench::Worst(met, met), met);
  EXPECT_EQ(bench::Worst(met, unsure), unsure);
  EXPECT_EQ(bench::Worst(unsure, met), unsure);
  EXPECT_EQ(bench::Worst(unsure, missed), missed);
  EXPECT_EQ(bench::Worst(missed, met), missed);
}

TEST(BenchAim, RatiosAreTakenPairByPair) {
  // Two pairs in three measure 2x, one 10x: the median ratio is 2x, where
  // medians taken apart would give 20 / 3. A baseline of zero is left out.
  const Figure r = bench::PairRatios({1, 3, 10, 0}, {2, 30, 20, 5});
  EXPECT_DOUBLE_EQ(r.value, 2.0);
  EXPECT_DOUBLE_EQ(r.spread, 4.0);  // the third quartile, 6, less the median
  const Figure q = bench::MedianAndSpread({5, 1, 4, 2, 3});
  EXPECT_DOUBLE_EQ(q.value, 3.0);
  EXPECT_DOUBLE_EQ(q.spread, 1.0);
}

}  // namespace
