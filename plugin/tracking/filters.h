// Head-position filters. Each keeps its state in its own struct so that the
// host's frame and the shared-memory writer never share one.
#pragma once
#include <cstdint>

#include "settings/player_position.h"
#include "tracking/samples.h"

namespace tracking {

// The filter fields of the reality settings, by the same names. The
// settings glue copies them in and takes back what clamps and presets wrote.
struct FilterParams {
  int32_t filterType = kFilterMk3;
  int32_t filterManual = 0;
  double latencyMinDist = 5.0;
  double latencyMs = 50.0;
  double mk3Speed = 5.0;
  double mk3Speed2 = 999.0;
  double mk3Speed3 = 999.0;
  double mk3MinDist = 0.0;
  double mk3Exponent = 1.5;
  double mk3LatencyMs = 0.0;
  double predictSpeed = 5.0;
  double predictExponent = 1.5;
  double predictLatencyMs = 0.0;
  double predictAcceleration = 0.5;
  double predictSteps = 4.0;
  double predictAhead = 1.0;
  double predictMinDist = 0.0;
  double predictV2FutureMs = 100.0;
  double predictV2Exponent = 1.5;
  double predictV2Speed = 5.0;
  double predictV2LatencyMs = 20.0;
  double rateExponent = 1.0;
  double rateRange = 10.0;
  double rateDeadZone = 0.0;
  int32_t rateExtraPasses = 1;
  double rateLagMs = 0.0;
  double rateSpare = 0.0;
  double rateScale = 1.0;
  int32_t rateSpeedSteps = 2;
  double rateFixedFps = 10.0;
  int32_t rateFixedFpsOn = 0;
  double rateShownFps = 0.0;
  double rateFramesAhead = 1.5;
};

// Clamp the MK3, Predict and Predict V2 settings, and the rate filter's.
// Values that are not numbers become the lower bound.
void ClampFilterParams(FilterParams& p);
void ClampRateFilterParams(FilterParams& p);

// Hold and blend: holds a target and blends towards it over blendMs.
struct HoldBlendState {
  PlayerPosition from{-1234.0, -1234.0, -1234.0};
  PlayerPosition target{-1234.0, -1234.0, -1234.0};
  PlayerPosition lastOut{-1234.0, -1234.0, -1234.0};
  double holdStart = -1.0;
  double lastOutTime = -1.0;
};
PlayerPosition HoldAndBlend(HoldBlendState& s, const PlayerPosition& in, double minDist,
                            double blendMs, double now);

// A position that did not change keeps the time it first had.
struct RepeatHoldState {
  PlayerPosition last{};
  double lastT = 0.0;
  bool seen = false;
};
double RepeatHold(RepeatHoldState& s, const PlayerPosition& in, double t);

struct Mk3Params {
  double speed[3];
  double deadZone;
  double exponent;
  bool predictVariant;
};
Mk3Params Mk3ParamsOf(const FilterParams& p);
Mk3Params Mk3PredictParamsOf(const FilterParams& p);
Mk3Params PredictV2Stage2ParamsOf(const FilterParams& p);

struct Mk3State {
  PlayerPosition h0, h1, h2, previousIn, lastOut;
  double lastUpdate = 0.0;
  double dt = 1000.0;
  bool reset = true;
};
PlayerPosition Mk3(Mk3State& s, const Mk3Params& p, const PlayerPosition& in, double t,
                   double now);

struct PredictState {
  PlayerPosition stored[12];  // oldest first
  int32_t count = 0;
  double lastTime = -1.0;
  double dt = 1000.0;
  PlayerPosition target, start;
  bool firstUse = true;
};
PlayerPosition Predict(PredictState& s, const FilterParams& p, const PlayerPosition& in, double t,
                       double now);

struct TimedPoint {
  double x = 0.0, y = 0.0, z = 0.0, t = 0.0;
};
struct PredictV2State {
  TimedPoint samples[8];
  int32_t count = 0;
  double interval = 0.0;  // mean time between samples
  TimedPoint target, previousTarget, start, output;
};
// t may be moved to now when it is far from the stored samples.
PlayerPosition PredictV2Stage1(PredictV2State& s, double futureMs, const PlayerPosition& in,
                               double& t, double now);

// The rate filter: predicts from the newest ring samples on the sample grid.
struct RateFilterState {
  bool firstRun = true;
  int32_t lastSmoothCount = -1;
  PlayerPosition start, target;
  double startTime = 0.0, targetTime = 0.0;  // T0, T1 on the ring clock
  PlayerPosition lastOut;
  double lastOutTime = 0.0;
  // Mean relative time of the newest sample over the runs of each second.
  double dtSum = 0.0;
  int32_t dtRuns = 0;
  double dtSecondStart = 0.0;
  double dtShown = 0.0;
  TrackerSample samples[5];
};
// Applies the settings to the ring (smoothing, rate), reads the ring and
// writes TrackedPosition. The host's frame and the shared-memory writer each
// pass their own state.
PlayerPosition RateFilter(RateFilterState& s, FilterParams& p, const PlayerPosition& in);

}  // namespace tracking
