// Frame statistics: records built from timing events, the ring, the worst
// frames and their text columns, the overlay's modes, and its pixels on Mesa.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "hud/frame_stats.h"
#include "hud/host_links.h"

namespace {

int g_frame = 0;

class FrameStats : public ::testing::Test {
 protected:
  void SetUp() override {
    hud::InitFrameStats();
    hud::hostLinks = hud::HostLinks{};
    hud::hostLinks.swapBufferCount = [] { return g_frame; };
    hud::hostLinks.hostScreenSize = [](int* w, int* h) {
      *w = 64;
      *h = 64;
    };
    g_frame = 0;
  }
  void TearDown() override { hud::hostLinks = hud::HostLinks{}; }
};

// One frame's timing, as the producers push it.
struct Timing {
  double start;  // the frame interval opens here (end of the last swap work)
  double frame, physics, script;
  int physicsSteps;
};

void Push(const Timing& t) {
  hud::AddFrameEvent({t.start, 0, 0});
  double at = t.start + 1;
  for (int i = 0; i < t.physicsSteps; ++i) {
    hud::AddFrameEvent({at, 1, 0});
    hud::AddFrameEvent({at + t.physics / t.physicsSteps, 1, 1});
    at += t.physics / t.physicsSteps;
  }
  hud::AddFrameEvent({at, 2, 0});
  hud::AddFrameEvent({at + t.script, 2, 1});
  hud::AddFrameEvent({t.start + t.frame, 0, 1});
}

TEST_F(FrameStats, AFrameSumsItsIntervalsAndIgnoresClosesWithoutAnOpen) {
  struct Case {
    std::vector<hud::FrameTimingEvent> events;
    double frame, physics, script, steps, swap;
  };
  const Case cases[] = {
      {{{100, 0, 0}, {101, 1, 0}, {104, 1, 1}, {105, 1, 0}, {107, 1, 1}, {108, 2, 0}, {108.5, 2, 1}, {116, 0, 1}},
       16, 5, 0.5, 4, 116},
      // The first game frame after many swaps: closes without opens add nothing.
      {{{5000, 0, 1}, {5016, 0, 1}, {5020, 0, 0}, {5030, 0, 1}}, 10, 0, 0, 0, 5030},
      {{{7, 1, 1}, {9, 2, 1}}, 0, 0, 0, 0, 0},
      {{}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (const auto& e : c.events) hud::AddFrameEvent(e);
    hud::AccumulateFrameTimes();
    const hud::FrameRecord& r = hud::currentFrameRecord;
    EXPECT_DOUBLE_EQ(r.frameMs, c.frame);
    EXPECT_DOUBLE_EQ(r.physicsMs, c.physics);
    EXPECT_DOUBLE_EQ(r.scriptMs, c.script);
    EXPECT_DOUBLE_EQ(r.physicsStepsX2, c.steps);
    EXPECT_DOUBLE_EQ(r.swapTimeMs, c.swap);
    EXPECT_TRUE(hud::frameEvents.empty());
  }
}

TEST_F(FrameStats, GameStartDropsEventsPiledUpBefore) {
  for (int i = 0; i < 50; ++i) hud::AddFrameEvent({1000.0 * i, 0, 1});
  hud::ResetFrameStats();
  Push({90000, 12, 2, 1, 1});
  hud::EndFrameStats();
  EXPECT_DOUBLE_EQ(hud::frameRing[0].frameMs, 12);
  EXPECT_DOUBLE_EQ(hud::worstFrames[0].front().frameMs, 12);
  // The list never grows without bound while no frame takes it.
  for (size_t i = 0; i < hud::kMaxFrameEvents + 10; ++i) hud::AddFrameEvent({1.0, 0, 1});
  EXPECT_EQ(hud::frameEvents.size(), hud::kMaxFrameEvents);
}

TEST_F(FrameStats, OverlayFiguresMatchARecomputationFromTheSameTimings) {
  std::vector<Timing> timings;
  unsigned seed = 12345;
  const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  double start = 1000;
  for (int i = 0; i < 523; ++i) {
    // Multiples of 1/8 ms: every sum below is exact.
    Timing t{start, 8.0 + next() % 96 / 8.0, 0.5 + next() % 32 / 8.0, next() % 24 / 8.0, 1 << (next() % 3)};
    if (i == 100) t.frame = 40;  // equal worst frames keep their order
    if (i == 200) t.frame = 40;
    timings.push_back(t);
    Push(t);
    hud::EndFrameStats();
    start += t.frame + 3;
  }
  // Ring: the newest 500, newest at next - 1.
  ASSERT_EQ(hud::frameRingCount, 500);
  EXPECT_EQ(hud::frameRingNext, 523 % 500);
  // Worst five per series, recomputed.
  for (int k = 0; k < 3; ++k) {
    std::vector<int> order(timings.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    const auto value = [&](int i) {
      return k == 0 ? timings[i].frame : k == 1 ? timings[i].physics : timings[i].script;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return value(a) > value(b); });
    std::string expected = k == 0 ? "#cfcc#Frame time:\n" : k == 1 ? "#ccfc#Physics time:\n" : "#cccf#Script time:\n";
    for (int j = 0; j < 5; ++j) {
      const Timing& t = timings[order[j]];
      char row[200];
      std::snprintf(row, sizeof row, "%0.1f#r70# %0.1f#r70# %.2f#r70#\n", t.frame, t.physics, t.script);
      expected += row;
      EXPECT_NEAR(hud::worstFrames[k][j].Value(k), value(order[j]), 1e-9);
    }
    EXPECT_TRUE(hud::worstFramesChanged[k]);
    hud::FormatWorstFrames(k);
    EXPECT_EQ(hud::worstFramesText[k], expected);
    EXPECT_FALSE(hud::worstFramesChanged[k]);
  }
  EXPECT_DOUBLE_EQ(hud::worstFrames[0][0].swapTimeMs, timings[100].start + 40) << "the earlier of equals first";
  // Graphs: one point per record, newest at the right.
  const auto frameGraph = hud::SeriesGraph(0);
  const auto stepsGraph = hud::SeriesGraph(3);
  const auto intervals = hud::FrameIntervalGraph();
  ASSERT_EQ(frameGraph.size(), 500u);
  ASSERT_EQ(intervals.size(), 499u);
  for (int j = 0; j < 500; ++j) {
    const Timing& t = timings[522 - j];
    EXPECT_DOUBLE_EQ(frameGraph[j].x, 1040 - 2 * (j + 1));
    EXPECT_NEAR(frameGraph[j].y, 5 * t.frame - 180, 1e-9);
    EXPECT_DOUBLE_EQ(stepsGraph[j].y, 5 * 2 * t.physicsSteps - 180);
    if (j >= 1) {
      const double interval = (timings[523 - j].start + timings[523 - j].frame) - (t.start + t.frame);
      EXPECT_NEAR(intervals[j - 1].y, 5 * interval - 180, 1e-9);
      EXPECT_DOUBLE_EQ(intervals[j - 1].x, 1040 - 2 * (j + 1));
    }
  }
}

TEST_F(FrameStats, FewerThan500FramesGiveAsManyPoints) {
  for (int i = 0; i < 3; ++i) {
    Push({100.0 * i, 10.0 + i, 1, 1, 1});
    hud::EndFrameStats();
  }
  EXPECT_EQ(hud::SeriesGraph(1).size(), 3u);
  EXPECT_EQ(hud::FrameIntervalGraph().size(), 2u);
  EXPECT_DOUBLE_EQ(hud::SeriesGraph(0)[0].y, 5 * 12.0 - 180);
}

TEST_F(FrameStats, RulerLightsEveryThirdCellMovingLeftEachFrame) {
  const double cell = 850.0 / 36.0;
  for (int f = 0; f < 3; ++f) {
    const auto cells = hud::StatsRulerCells(f);
    ASSERT_EQ(cells.size(), 12u) << f;
    for (const auto& c : cells) {
      EXPECT_GE(c.x, 190);
      EXPECT_LE(c.y, 1040 + 1e-9);
    }
  }
  EXPECT_DOUBLE_EQ(hud::StatsRulerCells(0)[0].x, 190);
  EXPECT_DOUBLE_EQ(hud::StatsRulerCells(0)[1].x, 190 + 3 * cell);
  EXPECT_DOUBLE_EQ(hud::StatsRulerCells(2)[0].x, 190 + cell);
  EXPECT_NEAR(hud::StatsRulerCells(1).back().y, 1040, 1e-9);
}

TEST_F(FrameStats, TheModeAdvancesOncePerRunOfRequests) {
  struct Step {
    int frame;
    bool requested;
    int mode;
  };
  const Step steps[] = {{1, false, 0}, {2, true, 1}, {3, true, 1}, {4, false, 1}, {5, true, 2},
                        {7, true, 3}, {8, true, 3}, {9, false, 3}, {10, true, 0}, {11, true, 0}, {13, true, 1}};
  for (const Step& s : steps) {
    g_frame = s.frame;
    hud::frameStatsRequested = s.requested;
    if (s.mode == 0 || !s.requested) {
      hud::DrawFrameStats();
    } else {
      gltest::GlWindow window(64, 64);
      hud::DrawFrameStats();
    }
    EXPECT_EQ(hud::frameStatsMode, s.mode) << "frame " << s.frame;
    EXPECT_FALSE(hud::frameStatsRequested);
  }
}

TEST_F(FrameStats, IdleRequestEmptiesTheWorstListsAndKeepsTheOldTextUntilTheNextFrame) {
  Push({0, 30, 1, 1, 1});
  hud::EndFrameStats();
  hud::FormatWorstFrames(0);
  const std::string old = hud::worstFramesText[0];
  hud::frameStatsRequested = true;
  hud::frameStatsMode = 3;  // the request wraps to mode 0: nothing drawn
  g_frame = 50;
  hud::DrawFrameStats();
  EXPECT_TRUE(hud::worstFrames[0].empty());
  EXPECT_EQ(hud::worstFramesText[0], old);
  Push({100, 9, 1, 1, 1});
  hud::EndFrameStats();
  hud::frameStatsRequested = true;
  g_frame = 51;
  hud::DrawFrameStats();
  EXPECT_EQ(hud::worstFramesText[0], "#cfcc#Frame time:\n9.0#r70# 1.0#r70# 1.00#r70#\n");
}

TEST_F(FrameStats, TheOverlayDrawsItsBandsOverTheFrame) {
  gltest::GlWindow window(64, 64);
  glViewport(0, 0, 64, 64);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  g_frame = 10;
  hud::frameStatsRequested = true;  // first request: mode 1
  hud::DrawFrameStats();
  ASSERT_EQ(hud::frameStatsMode, 1);
  glFinish();
  // Origin near the top: 64 - 35 * 64 / 1080 of 64 units; the black panel
  // covers 0..-210, the green band -180..-124.45 (x 40..1040).
  const double unit = 64.0 / 1080.0;
  const int bandY = static_cast<int>((1080.0 - 35.0 * 64 / 1080 - 150) * unit);
  const int panelY = static_cast<int>((1080.0 - 35.0 * 64 / 1080 - 5) * unit);
  const auto band = gltest::ReadPixel(32, bandY);
  const auto panel = gltest::ReadPixel(32, panelY);
  const auto below = gltest::ReadPixel(32, 2);
  EXPECT_EQ(below[0], 255) << "nothing drawn below the panel";
  EXPECT_NEAR(panel[0], 127, 3) << "black at half alpha over white";
  EXPECT_NEAR(panel[1], 127, 3);
  EXPECT_LT(band[0], panel[0]) << "the green band lies over the panel";
  EXPECT_GT(band[1], band[0]);
}

}  // namespace
