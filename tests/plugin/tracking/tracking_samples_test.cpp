// Tracker samples: clock, ring, rate estimate, phase, smoothing and the push
// back ends, on the kernel layer's fake clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"

using namespace tracking;

namespace {

class SamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::SetClock(&clock);
    InitSampleRing();  // ring clock from the fake clock's now
    StereoCalibration::SetData(nullptr, 0);
    LastPushMs = 0.0;
    TwoEyesPushMs = 0.0;
    RawMid.Store({});
    TrackedPosition.Store({});
  }
  void TearDown() override {
    ResetSampleRing();
    win::SetClock(nullptr);
  }
  void AdvanceMs(double ms) { clock.Advance(static_cast<int64_t>(std::llround(ms * 1e6))); }

  win::FakeClock clock;
};

TrackerSample At(int32_t i) {
  std::lock_guard<std::mutex> lock(RingMutex);
  return Ring.At(i);
}
int32_t Count() {
  std::lock_guard<std::mutex> lock(RingMutex);
  return Ring.count;
}

// A ring filled directly: sample times as given, newest last.
SampleRing RingOf(const std::vector<double>& times) {
  SampleRing r;
  for (double t : times) r.Push(TrackerSample{t, t, 0, 0, 0, 1, 0, 0});
  return r;
}

// A transform that maps tracker (x, y, z) to table (x, -y, z).
void SolveMirrorY() {
  StereoCalibration::PointPair pts[3] = {
      {{0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 0, -1}}};
  ASSERT_TRUE(StereoCalibration::SolveThreePoints(pts, 0.0));
}

}  // namespace

TEST_F(SamplesTest, ClocksFollowThePerformanceCounter) {
  const double lib = GetTimeMs(), ring = RingClockMs();
  EXPECT_DOUBLE_EQ(ring, 0.0);  // the ring clock starts at InitSampleRing
  AdvanceMs(1234.5);
  EXPECT_NEAR(GetTimeMs() - lib, 1234.5, 1e-6);
  EXPECT_NEAR(RingClockMs() - ring, 1234.5, 1e-6);
  InitSampleRing();
  EXPECT_DOUBLE_EQ(RingClockMs(), 0.0);
}

TEST_F(SamplesTest, RingKeepsTheNewest200) {
  for (int i = 0; i < 201; ++i) {
    TrackerSample s{0, double(i), double(i), 0, 0, 1, 0, 0};
    PushSample(s);
    AdvanceMs(1);
    EXPECT_DOUBLE_EQ(s.arrivalMs, double(i));  // written back to the caller's sample
  }
  EXPECT_EQ(Count(), 200);
  EXPECT_DOUBLE_EQ(At(0).x, 200.0);
  EXPECT_DOUBLE_EQ(At(199).x, 1.0);  // the oldest is the second pushed
  std::lock_guard<std::mutex> lock(RingMutex);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(&Ring.At(i), &Ring.samples[(Ring.head + i) % Ring.capacity]);
}

// Pushing threads, a reader once a "frame", and tracker switches that reset
// the ring while pushes are in flight: every sample read is one that was
// pushed whole.
TEST_F(SamplesTest, RingUnderPushingThreadsAndResets) {
  constexpr int kThreads = 4, kPerThread = 4000;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> pushers;
  for (int t = 0; t < kThreads; ++t)
    pushers.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        TrackerSample s{0, double(i), double(t), double(i), double(t * 100000 + i), 1, 0, 0};
        PushSample(s);
      }
    });
  std::thread reader([&] {
    TrackerSample out[5];
    int frames = 0;
    while (!done.load()) {
      int32_t n = 5;
      ReadSamples(n, out);
      if (n < 0 || n > 5) ++bad;
      // Relative times and smoothed positions replace arrival and position:
      // check the parts that pass through.
      for (int i = 0; i < n; ++i)
        if (out[i].axisX != 1.0 || out[i].axisY != 0.0) ++bad;
      if (++frames % 50 == 0) ResetSampleRing();
      std::lock_guard<std::mutex> lock(RingMutex);
      if (Ring.count < 0 || Ring.count > 200) ++bad;
      for (int i = 0; i < Ring.count; ++i) {
        const TrackerSample& s = Ring.At(i);
        if (s.z != s.x * 100000 + s.y) ++bad;
      }
    }
  });
  for (auto& p : pushers) p.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_LE(Count(), 200);
}

TEST_F(SamplesTest, PushFromAnotherTrackerIsDropped) {
  struct Case {
    int32_t active, id;
    bool accepted;
  } cases[] = {{7, 7, true}, {7, 8, false}, {-1, 0, false}, {-1, -1, false}};
  for (const Case& c : cases) {
    ResetSampleRing();
    PushContext ctx{c.active, {1, 2, 3}};
    EXPECT_EQ(PushRawXYZ(ctx, c.id, 10, 20, 30), c.active);
    EXPECT_EQ(PushRawXYZWithTime(ctx, c.id, 10, 20, 30, 5.0), c.active);
    EXPECT_EQ(PushRawXYZ2Eyes(ctx, c.id, 1, 2, 3, 4, 5, 6), c.active);
    EXPECT_EQ(PushRawXYZ2EyesWithTime(ctx, c.id, 1, 2, 3, 4, 5, 6, 9.0), c.active);
    EXPECT_EQ(Count(), c.accepted ? 4 : 0) << c.active << " " << c.id;
  }
}

TEST_F(SamplesTest, UncalibratedOnePointPushUsesTheStaticCamera) {
  PushContext ctx{3, {500, 650, 10}};
  AdvanceMs(40);
  PushRawXYZWithTime(ctx, 3, 1, 2, 3, 777.0);
  const TrackerSample s = At(0);
  EXPECT_EQ(s.sampleMs, 777.0);
  EXPECT_EQ(PlayerPosition({s.x, s.y, s.z}), PlayerPosition({500, 650, 10}));
  EXPECT_EQ(PlayerPosition({s.axisX, s.axisY, s.axisZ}), PlayerPosition({1, 0, 0}));
  EXPECT_EQ(RawMid.Load(), PlayerPosition({1, 2, 3}));
  EXPECT_EQ(LastPushMs.load(), GetTimeMs());
  // Two eyes: no static fallback.
  PushRawXYZ2Eyes(ctx, 3, 1, 2, 3, 5, 6, 7);
  EXPECT_EQ(PlayerPosition({At(0).x, At(0).y, At(0).z}), PlayerPosition({0, 0, 0}));
  EXPECT_EQ(RawMid.Load(), PlayerPosition({3, 4, 5}));
  EXPECT_TRUE(IsTwoEyesDataRecent());
}

TEST_F(SamplesTest, CalibratedPushesGoThroughTheTransform) {
  SolveMirrorY();
  PushContext ctx{3, {500, 650, 10}};
  PushRawXYZ(ctx, 3, 4, 5, 6);
  EXPECT_EQ(PlayerPosition({At(0).x, At(0).y, At(0).z}), PlayerPosition({4, -5, 6}));
  EXPECT_DOUBLE_EQ(At(0).sampleMs, GetTimeMs());
  // Right eye left of the left eye: the axis is turned to positive x.
  PushRawXYZ2EyesWithTime(ctx, 3, 1, 0, 0, -1, 2, 0, 42.0);
  const TrackerSample s = At(0);
  EXPECT_EQ(PlayerPosition({s.x, s.y, s.z}), PlayerPosition({0, -1, 0}));
  EXPECT_EQ(PlayerPosition({s.axisX, s.axisY, s.axisZ}), PlayerPosition({2, 2, 0}));
  EXPECT_EQ(s.sampleMs, 42.0);
  EXPECT_EQ(RawLeftEye.Load(), PlayerPosition({1, 0, 0}));
  EXPECT_EQ(RawRightEye.Load(), PlayerPosition({-1, 2, 0}));
}

TEST_F(SamplesTest, TestingSetCamStampsWithTheRingClock) {
  AdvanceMs(250);
  TestingSetCamXYZ(1, 60, 3);
  EXPECT_DOUBLE_EQ(At(0).sampleMs, RingClockMs());
  EXPECT_EQ(TrackedPosition.Load(), PlayerPosition({1, 60, 3}));
  EXPECT_EQ(LastPushMs.load(), GetTimeMs());
}

TEST_F(SamplesTest, SetFrameRate) {
  struct Step {
    double fps;
    int32_t returned;
    double rate;
    bool autoRate;
  } steps[] = {
      {30.9, 30, 30, false},  // truncated, fixed
      {0.0, 0, 10, true},     // back to estimation, from 10
      {0.0, 0, 10, true},     // already automatic: the rate is kept
      {-4.0, 0, 10, true},    // negative: estimation
      {NAN, 0, 10, true},
      {75.0, 75, 75, false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(PushSetFrameRate(123, s.fps), s.returned);
    const RateState r = GetRateState();
    EXPECT_EQ(r.frameRate, s.rate) << s.fps;
    EXPECT_EQ(r.autoRate, s.autoRate) << s.fps;
  }
}

// Streams pushed through the ring at a steady rate; the final estimate.
TEST_F(SamplesTest, RateEstimateOfSteadyStreams) {
  // With jitter the candidate search may settle one step above the true rate
  // before the standard table can answer (it steps by 5 Hz above 50 Hz), and
  // the rate never falls: within 5 per cent.
  struct Case {
    double hz;
    double jitterMs;
    double tolerance;
  } cases[] = {{15, 0, 0}, {30, 0, 0},  {60, 0, 0},    {100, 0, 0},
               {125, 0, 0}, {60, 2, 3.0}, {30, 4, 1.5}};
  for (const Case& c : cases) {
    ResetSampleRing();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-c.jitterMs, c.jitterMs);
    const double period = 1000.0 / c.hz;
    double maxSeen = 0;
    for (int i = 0; i < int(c.hz * 3); ++i) {
      TrackerSample s{0, 10000.0 + i * period + jitter(rng), 0, 0, 0, 1, 0, 0};
      PushSample(s);
      AdvanceMs(period);
      const double r = GetRateState().frameRate;
      EXPECT_GE(r, maxSeen) << "the rate never falls";
      maxSeen = r;
    }
    EXPECT_NEAR(GetRateState().frameRate, c.hz, c.tolerance) << c.hz << " Hz, jitter " << c.jitterMs;
  }
}

TEST_F(SamplesTest, RateNeverFallsUntilReset) {
  double t = 0;
  for (int i = 0; i < 120; ++i, t += 1000.0 / 60) {
    TrackerSample s{0, t, 0, 0, 0, 1, 0, 0};
    PushSample(s);
  }
  EXPECT_EQ(GetRateState().frameRate, 60);
  for (int i = 0; i < 200; ++i, t += 1000.0 / 30) {
    TrackerSample s{0, t, 0, 0, 0, 1, 0, 0};
    PushSample(s);
  }
  EXPECT_EQ(GetRateState().frameRate, 60);
  ResetSampleRing();
  EXPECT_EQ(GetRateState().frameRate, 0);
}

TEST(RateEstimate, NeedsMoreThanTenSamples) {
  RateState rate;
  std::vector<double> t;
  for (int i = 0; i < 10; ++i) t.push_back(i * 20.0);
  EXPECT_EQ(EstimateFrameRate(RingOf(t), rate), 0.0);
  EXPECT_EQ(MatchStandardFrameRate(RingOf(t)), 0.0);
  t.push_back(200.0);
  EXPECT_GT(EstimateFrameRate(RingOf(t), rate), 0.0);
}

TEST(RateEstimate, ShortStreamsBeforeTheStandardMatch) {
  // Under a second of samples: the standard table cannot answer yet, the
  // candidate search gives a rate at or just below the true one.
  struct Case {
    double hz;
    int samples;
  } cases[] = {{30, 20}, {60, 20}, {100, 30}, {125, 40}};
  for (const Case& c : cases) {
    std::vector<double> t;
    for (int i = 0; i < c.samples; ++i) t.push_back(5000 + i * 1000.0 / c.hz);
    const SampleRing ring = RingOf(t);
    RateState rate;
    EXPECT_EQ(MatchStandardFrameRate(ring), 0.0);
    const double est = EstimateFrameRate(ring, rate);
    EXPECT_LE(est, c.hz) << c.hz;
    EXPECT_GE(est, c.hz * 0.9) << c.hz;
  }
  // A dropped sample does not stop the search.
  std::vector<double> t;
  for (int i = 0; i < 25; ++i)
    if (i != 12) t.push_back(i * 1000.0 / 60);
  RateState rate;
  EXPECT_GE(EstimateFrameRate(RingOf(t), rate), 54.0);
}

TEST(RateEstimate, StandardMatchNeedsASecondOfSamples) {
  std::vector<double> t;
  for (int i = 0; i < 62; ++i) t.push_back(i * 1000.0 / 60);
  EXPECT_EQ(MatchStandardFrameRate(RingOf(t)), 0.0);  // 62 samples span 1016 ms
  t.push_back(62 * 1000.0 / 60);
  EXPECT_EQ(MatchStandardFrameRate(RingOf(t)), 60.0);
}

TEST(SamplePhase, AnchorsAndFollowsTheGrid) {
  RateState r;
  r.frameRate = 50;  // 20 ms
  r.phase = 0;
  // Phase 0 and a sample many periods later: re-anchored on the sample.
  SampleRing ring = RingOf({90000, 100000});
  ring.samples[ring.head].arrivalMs = 100030;
  UpdateSamplePhase(ring, r);
  EXPECT_EQ(r.phase, 100000);
  EXPECT_EQ(r.offset, 30);
  // The next sample 2.5 periods on: the phase moves by whole periods.
  ring.Push({100080, 100050, 0, 0, 0, 1, 0, 0});
  UpdateSamplePhase(ring, r);
  EXPECT_EQ(r.phase, 100040);
  EXPECT_EQ(r.offset, 30);
  // An arrival offset that jumps by more than 500 ms is taken anew.
  ring.Push({101700, 100061, 0, 0, 0, 1, 0, 0});
  UpdateSamplePhase(ring, r);
  EXPECT_EQ(r.phase, 100060);
  EXPECT_EQ(r.offset, 101700 - 100061);
  // A sample before the next grid point anchors the phase on it.
  ring.Push({101710, 100070, 0, 0, 0, 1, 0, 0});
  UpdateSamplePhase(ring, r);
  EXPECT_EQ(r.phase, 100070);
  EXPECT_EQ(r.offset, 101710 - 100070);
}

TEST(Smoothing, StepShape) {
  SmoothingParams neutral;  // reset values: the step is the difference
  for (double d : {-50.0, -3.0, -0.25, 0.0, 0.5, 7.0, 9.99, 40.0}) EXPECT_NEAR(SmoothStep(d, neutral), d, 1e-12);
  SmoothingParams p;
  p.range = 10;
  p.exponent = 2;
  p.scale = 0.5;
  p.deadZone = 1;
  struct Case {
    double d, expected;
  } cases[] = {
      {0.5, 0.0},           // inside the dead zone
      {-0.5, -0.0},
      {20.0, 10.0},         // beyond the range: d x scale
      {-20.0, -10.0},
      {5.5, 0.5 * 10 * 0.5},  // the middle of the curve: e = 1
      {3.25, 0.25 * 0.5 * 10 * 0.5},  // u = 0.5: e = 0.25
  };
  for (const Case& c : cases) EXPECT_NEAR(SmoothStep(c.d, p), c.expected, 1e-12) << c.d;
}

namespace {
// Five samples at x = 1 and one more: the history is filled and one still
// smoothing step has run.
struct SmoothRun {
  SmoothingParams p;
  SmoothingState st;
  SampleRing ring;
  double now = 0;
  explicit SmoothRun(SmoothingParams params) : p(params) {
    for (int i = 0; i < 6; ++i) Push(1.0);
  }
  void Push(double x) {
    ring.Push({now, now, x, 50, 0, 1, 0, 0});
    PredictiveSmoothing(ring, p, st, now);
    now += 20;
  }
};
}  // namespace

TEST(Smoothing, StillHeadAndLargeSteps) {
  struct Case {
    int32_t passes;
    double scale, expected;
  } cases[] = {
      {1, 1.0, 100.0},  // a step beyond the range passes whole
      {1, 0.5, 50.5},   // ... scaled
      {1, 2.0, 100.0},  // ... and never past the raw value
      {2, 1.0, 67.0},   // two differences over weight 3
      {3, 1.0, 50.5},   // three over weight 6
  };
  for (const Case& c : cases) {
    SmoothingParams p;
    p.passes = c.passes;
    p.scale = c.scale;
    p.range = 10;
    p.exponent = 2;
    SmoothRun run(p);
    EXPECT_EQ(run.st.smoothCount, 1);
    EXPECT_EQ(run.st.history[0].x, 1.0);  // a still head stays on the raw value
    run.Push(100.0);
    EXPECT_DOUBLE_EQ(run.st.history[0].x, c.expected) << c.passes << " " << c.scale;
    EXPECT_EQ(run.st.history[1].x, 1.0);
  }
}

TEST(Smoothing, SmallStepsLandBetweenHistoryAndRawValue) {
  SmoothingParams p;
  p.passes = 3;
  p.range = 10;
  p.exponent = 2;
  SmoothRun run(p);
  for (int i = 0; i < 20; ++i) {
    const double before = run.st.history[0].x;
    run.Push(4.0);
    EXPECT_GT(run.st.history[0].x, before);
    EXPECT_LE(run.st.history[0].x, 4.0);
  }
  EXPECT_GT(run.st.history[0].x, 3.5);
}

TEST(Smoothing, RefillAfterAGap) {
  SmoothingParams p;
  p.range = 10;
  SmoothRun run(p);
  const int32_t count = run.st.smoothCount;
  const PlayerPosition before = run.st.history[0];
  run.now += 1100;
  run.Push(300.0);
  EXPECT_TRUE(run.st.resetPending);  // the second newest is too old
  for (int i = 0; i < 3; ++i) run.Push(300.0 + i);
  EXPECT_TRUE(run.st.resetPending);  // the gap is still among the five newest
  EXPECT_EQ(run.st.history[0], before);
  run.Push(305.0);  // refilled from the five newest, without a smoothing step
  EXPECT_FALSE(run.st.resetPending);
  EXPECT_EQ(run.st.history[0].x, 305.0);
  EXPECT_EQ(run.st.history[1].x, 302.0);
  EXPECT_EQ(run.st.history[4].x, 300.0);
  EXPECT_EQ(run.st.smoothCount, count);
  // A newest sample more than 500 ms old (read later) also asks for a refill.
  PredictiveSmoothing(run.ring, p, run.st, run.now + 600);
  EXPECT_TRUE(run.st.resetPending);
}

TEST_F(SamplesTest, ReadSamples) {
  TrackerSample out[5];
  int32_t n = 4;
  ReadSamples(n, out);
  EXPECT_EQ(n, 0);
  PushSetFrameRate(0, 0);  // unknown rate: times are negative ages
  for (int i = 0; i < 3; ++i) {
    TrackerSample s{0, 100.0 + i, double(i), 10, 0, 1, 0, 0};
    PushSample(s);
    AdvanceMs(10);
  }
  n = 5;
  ReadSamples(n, out);
  ASSERT_EQ(n, 3);  // never more than the ring holds
  EXPECT_DOUBLE_EQ(out[0].arrivalMs, -10.0);
  EXPECT_DOUBLE_EQ(out[2].arrivalMs, -30.0);
  EXPECT_EQ(out[0].x, 2.0);  // history not filled yet: raw positions
  n = 0;
  ReadSamples(n, out);
  EXPECT_EQ(n, 1);
  EXPECT_DOUBLE_EQ(out[0].arrivalMs, At(0).arrivalMs);  // the newest sample whole
}

// The rate filter pairs the newest samples with the smoothing count: read
// while another thread pushes, the two must come from the same push. Each
// push moves x by 1, more than the smoothing range, so the smoothed x is the
// pushed one and the count trails it by the five pushes that fill the history.
TEST_F(SamplesTest, SnapshotPairsSamplesWithTheirCount) {
  SmoothingParams sp;
  sp.range = 0.1;
  sp.passes = 1;
  sp.exponent = 1.0;
  sp.deadZone = 0.0;
  sp.scale = 1.0;
  SetSmoothingParams(sp);
  // The count only grows (readers compare it with the last one they saw), so
  // earlier tests in this process leave it where they stopped.
  const int32_t base = GetSmoothCount();
  // The pusher runs until the reader has checked enough snapshots taken
  // while it pushed, so a busy machine cannot let it finish unobserved.
  constexpr int kWanted = 200;
  constexpr int kMaxPushes = 50000000;
  std::atomic<bool> enough{false};
  std::atomic<int> pushes{0};
  std::thread pusher([&] {
    for (int k = 1; k <= kMaxPushes && !enough.load(); ++k) {
      TrackerSample s{0, double(k), double(k), 50, 0, 1, 0, 0};
      PushSample(s);
      pushes.store(k);
    }
  });
  TrackerSample out[5];
  int seen = 0, mismatched = 0;
  while (seen < kWanted && pushes.load() < kMaxPushes) {
    const SampleSnapshot snap = ReadSampleSnapshot(4, out);
    if (snap.n < 1 || out[0].x < 5.0) continue;
    ++seen;
    if (snap.smoothCount - base != static_cast<int32_t>(out[0].x) - 5) ++mismatched;
  }
  enough = true;
  pusher.join();
  EXPECT_EQ(seen, kWanted);
  EXPECT_EQ(mismatched, 0) << "of " << seen;
  const SampleSnapshot last = ReadSampleSnapshot(4, out);
  EXPECT_EQ(last.n, 4);
  EXPECT_EQ(out[0].x, double(pushes.load()));
  EXPECT_EQ(last.smoothCount - base, pushes.load() - 5);
}

TEST_F(SamplesTest, ReadSamplesOnTheFrameGrid) {
  // A steady 50 Hz tracker whose clock runs 40 ms behind the ring clock.
  for (int i = 0; i < 30; ++i) {
    TrackerSample s{0, RingClockMs() - 40.0, double(i), 10, 0, 1, 0, 0};
    PushSample(s);
    AdvanceMs(20);
  }
  ASSERT_EQ(GetRateState().frameRate, 50);  // from the candidate search
  TrackerSample out[5];
  int32_t n = 4;
  ReadSamples(n, out);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < 4; ++i) {
    // On the grid: one frame apart, the newest arrived 20 ms ago.
    EXPECT_NEAR(out[i].arrivalMs, -20.0 - 20.0 * i, 1e-6) << i;
    EXPECT_EQ(out[i].x, 29.0 - i);  // smoothing is neutral with reset values
  }
}
