// Head-position filters and the player position, on the kernel layer's fake
// clock: step responses, outliers, presets, status texts and the frame cache.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <random>
#include <algorithm>
#include <string>

#include "tracking/player.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"

using namespace tracking;

namespace {

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::SetClock(&clock);
    GetTimeMs();  // the library clock runs from its first call; 0 means "no push"
    AdvanceMs(1);
    InitSampleRing();
    StereoCalibration::SetData(nullptr, 0);
    ResetPlayerPositionState();
    Inputs = PlayerInputs{};
    Inputs.frame = 1;
    FilterConfig = FilterParams{};
    FilterConfig.filterManual = 1;
    FilterConfig.filterType = kFilterNone;
    FreezeMode = 0;
    ShowDots = FakeCam = false;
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
  PlayerPosition Frame() {
    ++Inputs.frame;
    return Get();
  }
  static PlayerPosition Get() {
    PlayerPosition p;
    GetPlayerPosition(p.x, p.y, p.z, false);
    return p;
  }

  win::FakeClock clock;
};

}  // namespace

TEST(HoldAndBlend, ReachesTheTargetAfterTheBlendTime) {
  HoldBlendState s;
  const PlayerPosition a{0, 64, 0}, b{8, 64, -16};
  EXPECT_EQ(HoldAndBlend(s, a, 5, 50, 0), a);  // the first call passes
  EXPECT_EQ(HoldAndBlend(s, a, 5, 50, 10), a);
  // The move starts from the last output time (10).
  const PlayerPosition mid = HoldAndBlend(s, b, 5, 50, 20);
  EXPECT_DOUBLE_EQ(mid.x, 8 * 10.0 / 50);
  EXPECT_DOUBLE_EQ(HoldAndBlend(s, b, 5, 50, 35).x, 8 * 25.0 / 50);
  EXPECT_EQ(HoldAndBlend(s, b, 5, 50, 60), b);  // exactly after 50 ms
  EXPECT_EQ(HoldAndBlend(s, b, 5, 50, 500), b);
  // A move not larger than the minimum keeps the target.
  const PlayerPosition near{11, 64, -16};
  EXPECT_EQ(HoldAndBlend(s, near, 5, 50, 510), b);
  EXPECT_EQ(HoldAndBlend(s, near, 5, 50, 600), b);
}

TEST(Mk3, StepResponseConvergesWithoutOvershoot) {
  // A step from 0 to 100 held still, frames every 20 ms: the smoothed
  // positions rise to the input and never pass it; between samples the output
  // may run ahead (up to three intervals) but settles on the input.
  struct Case {
    double speed, speed2, exponent, deadZone;
  } cases[] = {{5, 999, 1.5, 0}, {1, 999, 1.0, 0}, {20, 20, 2.0, 0}, {5, 999, 0.5, 0}, {5, 999, 1.5, 2}};
  for (const Case& c : cases) {
    Mk3State s;
    const Mk3Params p{{c.speed, c.speed2, c.speed2}, c.deadZone, c.exponent, false};
    EXPECT_EQ(Mk3(s, p, {0, 50, 0}, 0, 0), PlayerPosition({0, 50, 0}));
    double lastH = 0;
    PlayerPosition out;
    for (int i = 1; i <= 600; ++i) {
      const double t = i * 20.0;
      out = Mk3(s, p, {100, 50, 0}, t, t);
      EXPECT_GE(s.h0.x, lastH) << i;
      EXPECT_LE(s.h0.x, 100.0) << i;
      EXPECT_EQ(s.h0.y, 50.0);
      lastH = s.h0.x;
    }
    // Exponents above 1 close the last bit slowly.
    EXPECT_NEAR(s.h0.x, 100.0, c.deadZone + 0.5) << c.speed << " " << c.exponent;
    EXPECT_NEAR(out.x, s.h0.x, 0.05) << c.speed << " " << c.exponent;
  }
}

// What a frame between samples shows: the line from the previous smoothed
// position to the newest, run on for up to three sample intervals.
TEST(Mk3, FramesBetweenSamplesFollowTheSmoothedLine) {
  // Speed 1 and exponent 1 smooth nothing: the output is the input one
  // sample interval (20 ms) late, and when samples stop it runs on along
  // the ramp for three intervals, then holds.
  Mk3State s;
  const Mk3Params pass{{1, 999, 999}, 0, 1.0, false};
  auto ramp = [](double t) { return PlayerPosition{0.5 * t, 50, -0.25 * t}; };
  Mk3(s, pass, ramp(0), 0, 0);
  for (int i = 1; i <= 10; ++i) {
    const double t = i * 20.0;
    for (double now = t; now < t + 20; now += 5) {
      const PlayerPosition out = Mk3(s, pass, ramp(t), t, now);
      EXPECT_NEAR(out.x, 0.5 * (now - 20), 1e-9) << now;
      EXPECT_NEAR(out.z, -0.25 * (now - 20), 1e-9) << now;
      EXPECT_DOUBLE_EQ(out.y, 50);
    }
  }
  for (double now = 220; now <= 400; now += 5) {
    const PlayerPosition out = Mk3(s, pass, ramp(200), 200, now);
    EXPECT_NEAR(out.x, 0.5 * (std::min(now, 260.0) - 20), 1e-9) << now;
  }
  // A smoothed step from 0 to 100 (speed 5, exponent 1.5): the first term
  // moves 20^1.5, the two 999 terms (100 / 999)^1.5 each.
  Mk3State step;
  const Mk3Params smooth{{5, 999, 999}, 0, 1.5, false};
  Mk3(step, smooth, {0, 50, 0}, 0, 0);
  const double h = std::pow(20.0, 1.5) + 2 * std::pow(100.0 / 999.0, 1.5);
  EXPECT_DOUBLE_EQ(Mk3(step, smooth, {100, 50, 0}, 20, 20).x, 0.0);
  EXPECT_NEAR(Mk3(step, smooth, {100, 50, 0}, 20, 30).x, h / 2, 1e-9);
  EXPECT_NEAR(Mk3(step, smooth, {100, 50, 0}, 20, 40).x, h, 1e-9);
  EXPECT_NEAR(Mk3(step, smooth, {100, 50, 0}, 20, 50).x, 1.5 * h, 1e-9);
}

TEST(Mk3, OutliersAndIdleReset) {
  Mk3State s, twin;
  const Mk3Params p{{5, 999, 999}, 0, 1.5, false};
  for (int i = 0; i < 10; ++i) {
    Mk3(s, p, {double(i), 50, 0}, i * 30.0, i * 30.0);
    Mk3(twin, p, {double(i), 50, 0}, i * 30.0, i * 30.0);
  }
  // A sample that is not a number changes nothing.
  const PlayerPosition held = Mk3(s, p, {NAN, 50, 0}, 300, 300);
  EXPECT_FALSE(std::isnan(held.x));
  const PlayerPosition a = Mk3(s, p, {20, 50, 0}, 330, 330);
  const PlayerPosition b = Mk3(twin, p, {20, 50, 0}, 330, 330);
  EXPECT_EQ(a, b);
  // A huge jump is followed without ever going past it.
  Mk3(s, p, {1e6, 50, 0}, 360, 360);
  EXPECT_LE(s.h0.x, 1e6);
  EXPECT_GT(s.h0.x, 20.0);
  // More than 3 s without an update: the next input is taken as it is.
  EXPECT_EQ(Mk3(s, p, {-7, 40, 3}, 4000, 4000), PlayerPosition({-7, 40, 3}));
}

TEST(Predict, TwoStepsLeaveTheOutputUnchanged) {
  PredictState s;
  FilterParams f;
  f.predictSteps = 2;
  for (int i = 0; i < 10; ++i) {
    const PlayerPosition in{i * 3.0, 50, -i * 1.0};
    EXPECT_EQ(Predict(s, f, in, i * 20.0, i * 20.0), in);
  }
}

TEST(Predict, LinearMotionIsPredictedAhead) {
  PredictState s;
  FilterParams f;
  f.predictSteps = 4;
  f.predictAcceleration = 0.001;
  f.predictAhead = 1;
  PlayerPosition out;
  for (int k = 0; k < 8; ++k) out = Predict(s, f, {10.0 * k, 50, 0}, 20.0 * k, 20.0 * k + 20);
  // One interval after the newest sample: one step beyond it.
  EXPECT_NEAR(out.x, 80.0, 0.02);
  EXPECT_NEAR(out.y, 50.0, 1e-9);
  // Between samples the output moves from the last prediction to the new one.
  const PlayerPosition half = Predict(s, f, {70, 50, 0}, 140, 150);
  EXPECT_GT(half.x, 70.0);
  EXPECT_LT(half.x, 80.02);
}

// A head moving in a straight line at a steady speed: each coordinate is
// predicted to where the line reaches at its own time, x at now + I + G - 15,
// y at now + I + G / 2 - 15, z at now + I - 15, with I the sample interval and
// G the future time, damped when the head moves fast.
TEST(PredictV2, StraightMotionLandsOnTheLineAhead) {
  struct Case {
    PlayerPosition speed;  // units per ms
    double futureMs, damping;
  } cases[] = {
      {{0.3, 0.1, -0.2}, 100, 1.0},
      {{-0.05, 0.0, 0.4}, 40, 1.0},
      {{2.0, 0.0, 0.0}, 100, 0.85},  // 2|v| = 4: ((1 / 4 - 1) / 5 + 1)
      {{-6.0, 0.0, 0.0}, 200, 49.0 / 60},  // 2|v| = 12: ((1 / 12 - 1) / 5 + 1)
      {{0.2, 0.2, 0.2}, 0, 1.0},
  };
  const PlayerPosition origin{12, 55, -30};
  constexpr double kInterval = 16.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed.x << "," << c.speed.y << "," << c.speed.z);
    PredictV2State s;
    for (int i = 1; i <= 30; ++i) {
      double t = i * kInterval;
      const double now = t;
      const PlayerPosition in{origin.x + c.speed.x * t, origin.y + c.speed.y * t, origin.z + c.speed.z * t};
      const PlayerPosition out = PredictV2Stage1(s, c.futureMs, in, t, now);
      if (i < 10) continue;  // the window of eight samples is full
      const double G = c.damping * c.futureMs;
      EXPECT_NEAR(out.x, origin.x + c.speed.x * (now + kInterval + G - 15), 1e-6) << i;
      EXPECT_NEAR(out.y, origin.y + c.speed.y * (now + kInterval + G / 2 - 15), 1e-6) << i;
      EXPECT_NEAR(out.z, origin.z + c.speed.z * (now + kInterval - 15), 1e-6) << i;
    }
  }
}

// A step of 60 units, then a still head: the prediction runs ahead of the
// move for a while but never far, never back past where the head started,
// falls back steadily and settles exactly on the head once the window holds
// only the new position.
TEST(PredictV2, StepThenStillHead) {
  PredictV2State s;
  PlayerPosition out;
  for (int i = 1; i < 30; ++i) {
    double t = i * 16.0;
    out = PredictV2Stage1(s, 100, {0, 50, 0}, t, t);
  }
  EXPECT_DOUBLE_EQ(out.x, 0.0);
  double previous = 1e9;
  for (int i = 30; i < 60; ++i) {
    double t = i * 16.0;
    out = PredictV2Stage1(s, 100, {60, 50, 0}, t, t);
    SCOPED_TRACE(i);
    EXPECT_GE(out.x, 60.0);
    EXPECT_LE(out.x, 3 * 60.0);
    EXPECT_LE(out.x, previous);
    EXPECT_DOUBLE_EQ(out.y, 50.0);
    previous = out.x;
    if (i >= 37) {
      EXPECT_DOUBLE_EQ(out.x, 60.0);  // eight samples of the new position
    }
  }
}

// Camera noise of one unit on a still head stays a few units in the output.
TEST(PredictV2, JitterIsNotMagnified) {
  PredictV2State s;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> jitter(-1.0, 1.0);
  double worst = 0.0;
  for (int i = 1; i < 400; ++i) {
    double t = i * 16.0;
    const PlayerPosition out = PredictV2Stage1(s, 100, {12 + jitter(rng), 55, -30 + jitter(rng)}, t, t);
    if (i > 20) worst = std::max({worst, std::abs(out.x - 12), std::abs(out.z + 30)});
  }
  EXPECT_LT(worst, 6.0);
  EXPECT_GT(worst, 0.5);  // the noise does reach the output
}

TEST_F(PlayerTest, RateFilterHoldsThenReturnsToTheTarget) {
  FilterParams f;
  f.rateFixedFpsOn = 1;
  f.rateFixedFps = 50;
  f.rateFramesAhead = 1.0;
  f.rateExtraPasses = 0;
  RateFilterState s;
  for (int i = 0; i < 20; ++i) {
    TestingSetCamXYZ(i * 2.0, 60, 0);
    RateFilter(s, f, {0, 0, 0});
    AdvanceMs(20);
  }
  const PlayerPosition start = s.start, target = s.target;
  const double T0 = s.startTime, T1 = s.targetTime;
  ASSERT_GT(T1 - T0, 1.0);
  EXPECT_NEAR(T1 - RingClockMs(), 0.0, 1e-6);  // one 20 ms frame ahead of the last push
  // 250 ms past the target time the output sits 125 ms past it on its line.
  AdvanceMs(250);
  PlayerPosition out = RateFilter(s, f, {0, 0, 0});
  const double k = (T1 + 125.0 - T0) / (T1 - T0);
  EXPECT_NEAR(out.x, start.x + (target.x - start.x) * k, 1e-9);
  EXPECT_EQ(TrackedPosition.Load(), out);
  // From 300 ms on it stays at the target.
  for (double later : {50.0, 400.0}) {
    AdvanceMs(later);
    out = RateFilter(s, f, {0, 0, 0});
    EXPECT_NEAR(out.x, target.x, 1e-9);
    EXPECT_NEAR(out.y, target.y, 1e-9);
  }
  // The prediction ran ahead of the newest sample (x = 38) along the motion.
  EXPECT_GT(target.x, 38.0);
  EXPECT_EQ(GetRateState().frameRate, 50);
}

TEST(Presets, ChosenByTheTrackerPlugin) {
  struct Case {
    int32_t id, mode, preset;
  } cases[] = {{129, 5, 1}, {130, 5, 1}, {145, 5, 1}, {146, 5, 1}, {257, 5, 2},
               {258, 5, 3}, {131, 5, 4}, {138, 5, 0}, {141, 5, 0}, {142, 5, 0},
               {147, 5, 0}, {7, 3, 5},   {-1, 3, 5},  {7, 5, 0},   {-1, 2, 0}};
  for (const Case& c : cases) EXPECT_EQ(FilterPresetFor(c.id, c.mode), c.preset) << c.id;
  struct Row {
    int32_t preset;
    double exponent, range, lag;
    int32_t steps, fixedOn;
    double fixedFps, ahead;
  } rows[] = {{0, 1.0, 100, 0, 2, 0, 77, 0.5}, {1, 2.5, 500, 0, 1, 0, 77, 1.5},
              {2, 1.0, 100, 20, 1, 1, 30, 1.0}, {3, 1.0, 100, 30, 1, 1, 30, 1.0},
              {4, 1.0, 100, 30, 1, 0, 77, 1.5}, {5, 1.0, 100, 30, 2, 0, 77, 1.5}};
  for (const Row& r : rows) {
    FilterParams p;
    p.filterType = 1;
    p.rateFixedFps = 77;  // kept where the preset leaves it
    p.rateDeadZone = 3;
    p.rateScale = 9;
    ApplyFilterPreset(r.preset, p);
    EXPECT_EQ(p.filterType, kFilterRate);
    EXPECT_EQ(p.rateExponent, r.exponent);
    EXPECT_EQ(p.rateRange, r.range);
    EXPECT_EQ(p.rateLagMs, r.lag);
    EXPECT_EQ(p.rateSpeedSteps, r.steps);
    EXPECT_EQ(p.rateFixedFpsOn, r.fixedOn);
    EXPECT_EQ(p.rateFixedFps, r.fixedFps);
    EXPECT_EQ(p.rateFramesAhead, r.ahead);
    EXPECT_EQ(p.rateExtraPasses, 1);
    EXPECT_EQ(p.rateDeadZone, 0);
    EXPECT_EQ(p.rateScale, 1.0);
  }
  // The rate filter's clamps: preset 0's values in their first form (as
  // older files hold them) come back as the preset now stores them.
  FilterParams p;
  p.rateSpeedSteps = 3;
  p.rateFramesAhead = 0.0;
  ClampRateFilterParams(p);
  EXPECT_EQ(p.rateSpeedSteps, 2);
  EXPECT_EQ(p.rateFramesAhead, 0.5);
}

TEST_F(PlayerTest, StatusTexts) {
  Inputs.activeTrackerId = 9;
  Inputs.trackingMode = 5;
  const char* expected[] = {", Filter: none", ", Filter: Letency", ", Filter: MK3", ", Filter: Predict",
                            ", Filter: Predict V2"};
  for (int type = 0; type < 5; ++type) {
    FilterConfig.filterType = type;
    SelectFilterAndStatus();
    EXPECT_STREQ(FilterStatus(), expected[type]);
  }
  Inputs.activeTrackerId = -1;
  Inputs.trackingMode = 2;
  SelectFilterAndStatus();
  EXPECT_STREQ(FilterStatus(), ", Head Tracking disabled");
  // Plug-in 257 in automatic mode: the rate is fixed to 30 at once.
  Inputs.activeTrackerId = 257;
  Inputs.trackingMode = 5;
  FilterConfig.filterManual = 0;
  SelectFilterAndStatus();
  EXPECT_EQ(FilterConfig.filterType, kFilterRate);
  EXPECT_EQ(GetRateState().frameRate, 30);
  EXPECT_EQ(FilterConfig.rateShownFps, 30);
  EXPECT_EQ(std::string(FilterStatus()).rfind(",f:30.0,Q:", 0), 0u) << FilterStatus();
  // Appended to the host's line; indented while a plug-in owns the view.
  FilterConfig.filterManual = 1;
  FilterConfig.filterType = kFilterMk3;
  SelectFilterAndStatus();
  const char* text = "Fps: 60";
  int32_t length = 7;
  AppendFilterStatus(text, length);
  EXPECT_STREQ(text, "Fps: 60, Filter: MK3");
  EXPECT_EQ(length, 20);
  Inputs.pluginViewActive = true;
  text = "Fps: 60";
  length = 7;
  AppendFilterStatus(text, length);
  EXPECT_STREQ(text, "       Fps: 60, Filter: MK3");
  std::string huge(5000, 'x');
  text = huge.c_str();
  length = static_cast<int32_t>(huge.size());
  AppendFilterStatus(text, length);
  EXPECT_EQ(length, 1023);
}

TEST_F(PlayerTest, OncePerFrame) {
  Inputs.trackingMode = kTrackingStaticCam;
  FilterConfig.filterType = kFilterLatency;
  Inputs.staticCam = {0, 100, 0};
  EXPECT_EQ(Frame(), PlayerPosition({0, 100, 0}));
  Inputs.staticCam = {50, 100, 0};
  AdvanceMs(10);
  EXPECT_DOUBLE_EQ(Frame().x, 10.0);  // blending from the last output time over 50 ms
  AdvanceMs(20);
  EXPECT_DOUBLE_EQ(Get().x, 10.0);  // same frame: cached, the filter does not move
  EXPECT_DOUBLE_EQ(Frame().x, 30.0);
  // A position set for the frame stands for the rest of it.
  PlayerPosition set{1, 2, 3};
  GetPlayerPosition(set.x, set.y, set.z, true);
  EXPECT_EQ(Get(), PlayerPosition({1, 2, 3}));
  EXPECT_EQ(TrackedPosition.Load(), PlayerPosition({1, 2, 3}));
  // The host's own camera is the eye while it is active.
  Inputs.hostCameraActive = true;
  Inputs.hostEye = {4, 5, 6};
  EXPECT_EQ(Frame(), PlayerPosition({4, 5, 6}));
}

TEST_F(PlayerTest, TrackedPositionFreshnessAndHeight) {
  Inputs.trackingMode = kTrackingWiiMote;
  Inputs.staticCam = {500, 650, 0};
  TestingSetCamXYZ(10, 60, 20);
  EXPECT_EQ(Frame(), PlayerPosition({10, 60, 20}));
  AdvanceMs(999);
  EXPECT_EQ(Frame(), PlayerPosition({10, 60, 20}));
  AdvanceMs(201);  // 1.2 s without a sample
  EXPECT_EQ(Frame(), PlayerPosition({500, 650, 0}));
  TestingSetCamXYZ(10, 5, 20);  // not above the table
  EXPECT_EQ(Frame(), PlayerPosition({500, 650, 0}));
  // Plug-in mode: pushed raw points through the transform (here y mirrored).
  StereoCalibration::PointPair pts[3] = {
      {{0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 0, -1}}};
  ASSERT_TRUE(StereoCalibration::SolveThreePoints(pts, 0.0));
  Inputs.trackingMode = kTrackingFirstPlugin;
  Inputs.activeTrackerId = 7;
  PushRawXYZ({7, Inputs.staticCam}, 7, 1, -60, 2);
  EXPECT_EQ(Frame(), PlayerPosition({1, 60, 2}));
  // Plug-ins 144 to 152 hand the tracked position directly.
  Inputs.activeTrackerId = 150;
  TrackedPosition.Store({3, 70, 4});
  EXPECT_EQ(Frame(), PlayerPosition({3, 70, 4}));
}

TEST_F(PlayerTest, FreezeModes) {
  Inputs.trackingMode = kTrackingWiiMote;
  Inputs.staticCam = {500, 650, 0};
  FreezeMode = 2;  // before any live frame: the static camera
  TestingSetCamXYZ(10, 60, 20);
  EXPECT_EQ(Frame(), PlayerPosition({500, 650, 0}));
  FreezeMode = 0;
  EXPECT_EQ(Frame(), PlayerPosition({10, 60, 20}));
  TestingSetCamXYZ(30, 70, 40);
  FreezeMode = 2;  // holds the last live position
  EXPECT_EQ(Frame(), PlayerPosition({10, 60, 20}));
  FreezeMode = 1;
  EXPECT_EQ(Frame(), PlayerPosition({500, 650, 0}));
  FreezeMode = 0;
  EXPECT_EQ(Frame(), PlayerPosition({30, 70, 40}));
}

TEST_F(PlayerTest, TovrinWobbleAndFakeCamera) {
  const double jitter[3][3] = {{2, 4, 0}, {0, 0, 0}, {3, 2, 0.5}};
  PlayerPosition p{0, 100, 0};
  TovrinWobble(p, jitter, 1000);  // x: a quarter period, z: (500 + 1000) / 2000 of a turn
  EXPECT_NEAR(p.x, 2.0, 1e-9);
  EXPECT_EQ(p.y, 100.0);  // no period: unchanged
  EXPECT_NEAR(p.z, -3.0, 1e-9);
  // The fake camera's frames: 32-bit generator from seed 12853.
  FakeCamFps = 15;
  FakeCamFpsSpread = 2;
  FakeCamRange = 10;
  PlayerPosition q{0, 50, 0};
  double t = 0;
  TovrinJitter(q, t);
  EXPECT_NEAR(q.x, -3.0324017820980154, 1e-12);
  EXPECT_NEAR(q.z, 4.740785743215877, 1e-12);
  PlayerPosition held{99, 99, 99};
  t = 61.7;  // before the next picture: the last one, with its time
  TovrinJitter(held, t);
  EXPECT_EQ(held, q);
  EXPECT_EQ(t, 0.0);
  PlayerPosition r{0, 50, 0};
  t = 61.73;
  TovrinJitter(r, t);
  EXPECT_NEAR(r.x, -3.4301336573511545, 1e-12);
  EXPECT_NEAR(r.z, -0.6030781692993115, 1e-12);
  PlayerPosition s{0, 50, 0};
  t = 61.73 + 64.27;
  TovrinJitter(s, t);
  EXPECT_NEAR(s.x, 4.232077764277036, 1e-12);
  EXPECT_NEAR(s.z, -3.753341433778858, 1e-12);
}
