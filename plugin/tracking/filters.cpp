/*
 * Turns head positions that arrive in uneven steps into smooth, partly predicted ones.
 * HoldAndBlend, Mk3, Predict and PredictV2Stage1 take a position and the frame time now; a changed
 * position moves their target or history, and later calls with the same one move the output along
 * in time. They can be chained, with the parameter builders fitting Mk3 to its place in a chain.
 * RateFilter instead takes its samples and clock from the shared sample ring, sets that ring's
 * parameters and stores its result in TrackedPosition. The clamp functions change the caller's own
 * FilterParams.
 */
#include "tracking/filters.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "settings/field_ranges.h"

namespace tracking {
namespace {

double Clamp(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::min(std::max(v, lo), hi);
}
// The same limits the settings pages and the file checks hold the fields to.
double Clamp(double v, const settings::Limits& l) { return Clamp(v, l.low, l.high); }
namespace limits = settings::limits;

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

double Get(const PlayerPosition& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
void Set(PlayerPosition& p, int axis, double v) { (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = v; }

// f is not limited here, so callers clamp it as they need. Above 1 the result runs on past b: 0 to
// 10 with f 1.5 gives 15.
PlayerPosition Blend(const PlayerPosition& a, const PlayerPosition& b, double f) {
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

double Distance(const PlayerPosition& a, const PlayerPosition& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

bool HasNaN(const PlayerPosition& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

TimedPoint Lerp(const TimedPoint& a, const TimedPoint& b, double r) {
  return {a.x + (b.x - a.x) * r, a.y + (b.y - a.y) * r, a.z + (b.z - a.z) * r, a.t + (b.t - a.t) * r};
}

double Distance3(const TimedPoint& a, const TimedPoint& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}


// Each filter value with the limits its page and the cabinet file hold it to.
struct Bound {
  double FilterParams::*value;
  settings::Limits limits;
};
constexpr Bound kFilterBounds[] = {
    {&FilterParams::mk3Speed, limits::kMk3Speed},
    {&FilterParams::mk3Speed2, limits::kMk3SpeedMore},
    {&FilterParams::mk3Speed3, limits::kMk3SpeedMore},
    {&FilterParams::mk3Exponent, limits::kExponent},
    {&FilterParams::mk3LatencyMs, limits::kExtraLatencyMs},
    {&FilterParams::predictSpeed, limits::kPredictSpeed},
    {&FilterParams::predictExponent, limits::kExponent},
    {&FilterParams::predictLatencyMs, limits::kExtraLatencyMs},
    {&FilterParams::predictAcceleration, limits::kAcceleration},
    {&FilterParams::predictSteps, limits::kPredictSteps},
    {&FilterParams::predictAhead, limits::kPredictAhead},
    {&FilterParams::predictMinDist, limits::kMinDist},
    {&FilterParams::predictV2FutureMs, limits::kV2FutureMs},
    {&FilterParams::predictV2Exponent, limits::kV2Exponent},
    {&FilterParams::predictV2Speed, limits::kV2Speed},
    {&FilterParams::predictV2LatencyMs, limits::kV2LatencyMs},
};
constexpr Bound kRateBounds[] = {
    {&FilterParams::rateExponent, limits::kRateExponent},   {&FilterParams::rateRange, limits::kRateRange},
    {&FilterParams::rateDeadZone, limits::kRateDeadZone},   {&FilterParams::rateLagMs, limits::kRateLagMs},
    {&FilterParams::rateSpare, limits::kRateSpare},         {&FilterParams::rateFixedFps, limits::kRateFixedFps},
    {&FilterParams::rateFramesAhead, limits::kRateFramesAhead},
};

void ClampAll(FilterParams& p, std::span<const Bound> bounds) {
  for (const Bound& b : bounds) p.*b.value = Clamp(p.*b.value, b.limits);
}

}  // namespace

void ClampFilterParams(FilterParams& p) {
  ClampAll(p, kFilterBounds);
  p.predictSteps = std::round(p.predictSteps);
}

void ClampRateFilterParams(FilterParams& p) {
  ClampAll(p, kRateBounds);
  p.rateExtraPasses = ClampInt(p.rateExtraPasses, 0, 2);
  p.rateSpeedSteps = ClampInt(p.rateSpeedSteps, 0, 2);
  if (!std::isfinite(p.rateScale)) p.rateScale = 1.0;
}

// The first call passes the input through. Later, an input that differs from the target restarts
// the blend from the last output and its time, but the target moves only if the input is more than
// minDist from that output. With blendMs 50, frames 10 ms apart and an input that changes each
// frame, f is 0.2, a fifth of the remaining way. blendMs is a divisor and must be above 0.
PlayerPosition HoldAndBlend(HoldBlendState& s, const PlayerPosition& in, double minDist,
                            double blendMs, double now) {
  PlayerPosition out;
  if (s.holdStart == -1.0) {
    s.from = s.target = in;
    s.holdStart = now;
    out = in;
  } else {
    if (!(in == s.target)) {
      for (int a = 0; a < 3; ++a)
        Set(s.from, a, std::isnan(Get(s.lastOut, a)) ? Get(in, a) : Get(s.lastOut, a));
      s.holdStart = s.lastOutTime;
      if (Distance(s.lastOut, in) > minDist) s.target = in;
    }
    const double f = Clamp((now - s.holdStart) / blendMs, 0.0, 1.0);
    out = Blend(s.from, s.target, f);
  }
  s.lastOut = out;
  s.lastOutTime = now;
  return out;
}

// The hold lasts less than 100 ms from the first time. A position first seen at 1000 and repeated
// at 1016 to 1096 returns 1000; repeated at 1112 it returns 1112 and starts a new hold.
double RepeatHold(RepeatHoldState& s, const PlayerPosition& in, double t) {
  if (s.seen && in == s.last && std::abs(t - s.lastT) < 100.0) t = s.lastT;
  s.last = in;
  s.lastT = t;
  s.seen = true;
  return t;
}

Mk3Params Mk3ParamsOf(const FilterParams& p) {
  return {{p.mk3Speed, p.mk3Speed2, p.mk3Speed3}, p.mk3MinDist, p.mk3Exponent, false};
}
// A speed of 9999 all but removes the pull from the two older history points: a difference of 100
// at exponent 1.5 adds about 0.001.
Mk3Params Mk3PredictParamsOf(const FilterParams& p) {
  return {{p.predictSpeed, 9999.0, 9999.0}, p.predictMinDist, p.predictExponent, true};
}
Mk3Params PredictV2Stage2ParamsOf(const FilterParams& p) {
  return {{p.predictV2Speed, 9999.0, 9999.0}, 0.0, p.predictV2Exponent, false};
}

// Keeps three filtered positions, h0 the newest. For a new sample each axis starts at h0 and adds
// one pull per history point, growing as a power of its distance to the input. With speeds 5, 999
// and 999, exponent 1.5, no dead zone, a history of 0 and an input of 20, the first pull is (20 /
// 5)^1.5 = 8, so h0 moves to about 8. Normally the output slides from h1 to h0 over dt; the
// predict variant returns h0 at once, since Predict does its own blending.
PlayerPosition Mk3(Mk3State& s, const Mk3Params& p, const PlayerPosition& in, double t,
                   double now) {
  if (HasNaN(in)) return s.lastOut;
  if (now - s.lastUpdate > 3000.0) s.reset = true;
  for (PlayerPosition* h : {&s.h0, &s.h1, &s.h2, &s.previousIn})
    for (int a = 0; a < 3; ++a) {
      const double v = Get(*h, a);
      Set(*h, a, std::isnan(v) ? Get(in, a) : Clamp(v, -10000.0, 10000.0));
    }
  if (s.reset) {
    s.h0 = s.h1 = s.h2 = s.previousIn = s.lastOut = in;
    s.lastUpdate = t;
    s.dt = 1000.0;
    s.reset = false;
    return in;
  }
  PlayerPosition out;
  if (!(in == s.previousIn) || t > s.lastUpdate + 250.0) {
    s.previousIn = in;
    s.dt = std::max(t - s.lastUpdate, 8.0);
    s.lastUpdate = t;
    PlayerPosition next;
    for (int a = 0; a < 3; ++a) {
      const double v = Get(in, a);
      const double h[3] = {Get(s.h0, a), Get(s.h1, a), Get(s.h2, a)};
      double candidate = h[0];
      for (int k = 0; k < 3; ++k) {
        const double d = v - h[k];
        const double amount = std::max(std::abs(d) - p.deadZone, 0.0);
        const double gain = p.speed[k] < 0.01 ? 100.0 : 1.0 / p.speed[k];
        const double term = std::min(std::pow(amount * gain, p.exponent), 1.2 * std::abs(d));
        candidate += (d > 0.0 ? 1.0 : -1.0) * term;
      }
      // A candidate that reaches or passes the input on its way from h0 becomes the input: 240 on
      // the way to 200 ends at 200.
      const bool overshoot = (v >= h[0] && candidate >= v) || (v < h[0] && candidate <= v);
      Set(next, a, overshoot ? v : candidate);
    }
    s.h2 = s.h1;
    s.h1 = s.h0;
    s.h0 = next;
    out = p.predictVariant ? s.h0 : Blend(s.h1, s.h0, Clamp((now - t) / s.dt, 0.0, 1.0));
  } else if (p.predictVariant) {
    out = s.h0;
  } else {
    // While no new sample comes, the output may run past h0, up to three times the last step: h1 0
    // and h0 10 can reach 30.
    const double f = Clamp((now - s.lastUpdate) / s.dt, 0.0, 3.0);
    out = Blend(s.h1, s.h0, f);
    for (int a = 0; a < 3; ++a)
      if (std::abs((Get(s.h0, a) - Get(s.h1, a)) * f) > 10000.0) s.reset = true;
  }
  s.lastOut = out;
  return out;
}

// Fits a weighted movement through the stored positions, measured from the oldest, and puts the
// target predictAhead samples past the newest. With x at 0, 3, 6 and 9, acceleration 0 and ahead
// 1, the weights are all 1, S is 18, O is 6 and k is 4 / 6, giving 12. Acceleration 0.5 makes the
// weights 0.5, 1 and 1.5, which favours the newer positions and gives 14.
PlayerPosition Predict(PredictState& s, const FilterParams& p, const PlayerPosition& in, double t,
                       double now) {
  const int32_t n = static_cast<int32_t>(p.predictSteps + 0.1);
  const bool isNew =
      s.count == 0 || !(in == s.stored[s.count - 1]) || t > s.lastTime + 250.0;
  if (s.lastTime == -1.0 || HasNaN(s.target) || HasNaN(s.start) || s.firstUse) {
    s.start = s.target = in;
    s.firstUse = false;
  }
  if (!isNew) {
    if (std::isnan(s.dt)) s.dt = 1000.0;
    if (s.dt < 2.0) s.dt = 2.0;
    return Blend(s.start, s.target, Clamp((now - s.lastTime) / s.dt, 0.0, 1.0));
  }
  const int32_t keep = std::clamp(n, 1, 12);
  if (s.count > keep) {
    std::copy(s.stored + (s.count - keep), s.stored + s.count, s.stored);
    s.count = keep;
  } else if (s.count < keep) {
    s.stored[s.count++] = in;
  } else {
    std::copy(s.stored + 1, s.stored + s.count, s.stored);
    s.stored[s.count - 1] = in;
  }
  double dtNew = t - s.lastTime;
  if (dtNew > 1000.0 || dtNew < -0.1) dtNew = 1000.0;
  if (dtNew < 2.0) dtNew = 2.0;
  s.lastTime = t;
  // Until n positions are stored the prediction works on those there are.
  const int32_t m = std::min(n, s.count);
  // The weight step below divides by m - 2, so it needs at least three positions.
  if (n <= 2 || m <= 2) return in;
  s.dt = dtNew;
  s.start = s.target;
  const double A = p.predictAcceleration;
  const double stepW = 2.0 * A / (m - 2);
  PlayerPosition S;
  double O = 0.0;
  for (int32_t i = 1; i <= m - 1; ++i) {
    const double w = 1.0 - A + (i - 1) * stepW;
    S.x += w * (s.stored[i].x - s.stored[0].x);
    S.y += w * (s.stored[i].y - s.stored[0].y);
    S.z += w * (s.stored[i].z - s.stored[0].z);
    O += i;
  }
  if (O < 0.01) O = 1.0;
  const double k = (m - 1 + p.predictAhead) / O;
  s.target = {s.stored[0].x + S.x * k, s.stored[0].y + S.y * k, s.stored[0].z + S.z * k};
  return Blend(s.start, s.target, Clamp((now - s.lastTime) / s.dt, 0.0, 2.0));
}

// A new sample sets a target by extrapolating the recent samples. The output then follows a curve
// from the previous output to that target over about one sample interval, so a change of direction
// is rounded off.
PlayerPosition PredictV2Stage1(PredictV2State& s, double futureMs, const PlayerPosition& in,
                               double& t, double now) {
  // 1. Forget samples older than 250 ms; decide whether the input is new.
  int32_t kept = 0;
  for (int32_t i = 0; i < s.count; ++i)
    if (s.samples[i].t > t - 250.0) s.samples[kept++] = s.samples[i];
  s.count = kept;
  bool isNew = true;
  if (s.count > 0) {
    const TimedPoint& last = s.samples[s.count - 1];
    isNew = !(last.x == in.x && last.y == in.y && last.z == in.z) || std::abs(t - last.t) > 1e-7;
    // Samples 250 ms or more older than t are gone by now, so a gap above 500 means t lies behind
    // the stored samples.
    if (std::abs(t - last.t) > 500.0) t = now;
  }
  // 2. A new sample moves the target.
  if (isNew) {
    if (s.count == 8) {
      std::copy(s.samples + 1, s.samples + 8, s.samples);
      s.count = 7;
    }
    s.samples[s.count++] = {in.x, in.y, in.z, t};
    const int32_t n = s.count;
    const TimedPoint& last = s.samples[n - 1];
    if (n >= 2) s.interval = (last.t - s.samples[0].t) / (n - 1);
    PlayerPosition dsum;
    double tsum = 0.0;
    TimedPoint mean;
    for (int32_t i = 0; i < n; ++i) {
      const TimedPoint& p = s.samples[i];
      // Speed is the sum of moves to the newest sample over the sum of times. With x 0, 1, 2 at 0,
      // 10, 20 ms that is (2 + 1) / (20 + 10) = 0.1 per ms.
      if (i < n - 1) {
        dsum.x += last.x - p.x;
        dsum.y += last.y - p.y;
        dsum.z += last.z - p.z;
        tsum += last.t - p.t;
      }
      mean.x += p.x / n;
      mean.y += p.y / n;
      mean.z += p.z / n;
      mean.t += p.t / n;
    }
    PlayerPosition v;
    if (tsum > 1e-7) v = {dsum.x / tsum, dsum.y / tsum, dsum.z / tsum};
    const double speed2 = 2.0 * std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Fast movement looks less far ahead. Speeds up to 0.5 per ms keep the full futureMs; at 1 per
    // ms g is 0.9.
    const double g = speed2 <= 1e-7 ? 1.0 : Clamp((1.0 / speed2 - 1.0) / 5.0 + 1.0, 0.7, 1.0);
    const double G = g * futureMs;
    const double I = s.interval;
    // Straight-line extrapolation from the mean. An acceleration taken from
    // the change between two overlapping windows' speeds, carried ten sample
    // intervals ahead, multiplies a single sample's move by about fifty: a
    // still head after a step was sent back past where it started.
    auto at = [&](double m, double vel, double when) { return m + vel * (when - mean.t); };
    // Both copies must be made before the target is overwritten. Starting from the last output
    // avoids a jump.
    s.previousTarget = s.target;
    s.start = s.output;
    // The axes look ahead by different amounts. With I 10, G 100 and now as zero, x is taken at 95
    // ms, y at 45 and z at -5.
    s.target = {at(mean.x, v.x, now + I + G - 15.0), at(mean.y, v.y, now + I + G / 2.0 - 15.0),
                at(mean.z, v.z, now + I - 15.0), now + I + G - 15.0};
  }
  // 3. Keep the curve's ends sane.
  if (std::isnan(s.target.x) || std::isnan(s.target.y) || std::isnan(s.target.z))
    s.target = {in.x, in.y, in.z, t};
  if (s.start.t == 0.0 || s.start.t < now - 1000.0) {
    s.start = s.target;
    s.start.t = now;
    s.previousTarget = s.start;
  }
  if (std::isnan(s.start.x) || std::isnan(s.start.y) || std::isnan(s.start.z) ||
      Distance3(s.start, s.target) > 300.0) {
    s.start = s.target;
    s.previousTarget = s.target;
  }
  // 4. The control point on the line from the previous target to the target.
  s.interval = Clamp(s.interval, 8.0, 100.0);
  const double I = s.interval;
  const TimedPoint& P = s.previousTarget;
  const TimedPoint& T = s.target;
  const double span = T.t - P.t;
  // The control point lies half an interval before the target's time. With P at 100, T at 110 and
  // I 10, r is 0.5.
  const double r = std::abs(span) <= 1e-7 ? 0.5 : (T.t - I / 2.0 - P.t) / span;
  TimedPoint C = Lerp(P, T, r);
  const double toStart = Distance3(T, s.start);
  // Bounded: halving towards T always ends, but rounding could stall on the
  // last bit.
  for (int i = 0; i < 64 && toStart > 0.0 && Distance3(T, C) / toStart > 0.9; ++i)
    C = Lerp(C, T, 0.5);
  // 5. The quadratic Bezier point at the share of the interval since the start.
  const double m = I == 0.0 ? 1.0 : Clamp((now - s.start.t) / I, 0.0, 1.0);
  const TimedPoint out = Lerp(Lerp(s.start, C, m), Lerp(C, T, m), m);
  // Stamped with now rather than the curve's own time, because a new sample makes this the start
  // and m counts from its time.
  s.output = {out.x, out.y, out.z, now};
  return {out.x, out.y, out.z};
}

// The input is returned only when the ring has no samples or the line's two ends nearly share one
// time; otherwise the result comes from the ring.
PlayerPosition RateFilter(RateFilterState& s, FilterParams& p, const PlayerPosition& in) {
  // 1. Settings to the ring.
  ClampRateFilterParams(p);
  SmoothingParams sp;
  sp.range = p.rateRange;
  sp.passes = p.rateExtraPasses + 1;
  sp.exponent = p.rateExponent;
  sp.deadZone = p.rateDeadZone;
  sp.scale = p.rateScale;
  SetSmoothingParams(sp);
  const int32_t fixed = static_cast<int32_t>(p.rateFixedFps);
  SetSampleRate(p.rateFixedFpsOn != 0 && fixed != 0 ? fixed : 0);
  // 2. The newest samples, with the count and rate of the same push.
  const SampleSnapshot snap = ReadSampleSnapshot(4, s.samples);
  const int32_t n = snap.n;
  const double now = snap.nowMs;
  const RateState& rate = snap.rate;
  const int32_t smoothCount = snap.smoothCount;
  // 3. A new smoothed sample: a new line from the last output to the prediction.
  if (n >= 1 && smoothCount != s.lastSmoothCount) {
    s.lastSmoothCount = smoothCount;
    const int32_t fps = static_cast<int32_t>(rate.frameRate);
    const double P = fps != 0 ? 1000.0 / fps : 0.0;
    const double ahead = p.rateFramesAhead * P;
    const TrackerSample& s0 = s.samples[0];
    PlayerPosition prediction{s0.x, s0.y, s0.z};
    if (n >= 2) {
      // Speed steps 0 to 2 use the newest two to four samples, or as many as there are.
      const int32_t m = std::min(p.rateSpeedSteps + 2, n);
      double tsum = 0.0;
      PlayerPosition dsum;
      for (int32_t i = 1; i < m; ++i) {
        dsum.x += s0.x - s.samples[i].x;
        dsum.y += s0.y - s.samples[i].y;
        dsum.z += s0.z - s.samples[i].z;
        tsum += s0.arrivalMs - s.samples[i].arrivalMs;
      }
      // Arrival times are relative, so lead is the sample's age plus the look-ahead. With x 12 at
      // -5 ms and 10 at -15 ms, the speed is 0.2 per ms; lag 20 and ahead 25 make lead 50, and the
      // prediction is 22.
      const double lead = -s0.arrivalMs + p.rateLagMs + ahead;
      if (tsum >= 1.0) {
        prediction.x += dsum.x / tsum * lead;
        prediction.y += dsum.y / tsum * lead;
        prediction.z += dsum.z / tsum * lead;
      }
    }
    if (s.firstRun) {
      s.start = prediction;
      s.startTime = now - 1000.0;
      s.firstRun = false;
    } else {
      s.start = s.lastOut;
      // This is the time the last output had on its line, not the clock time, so the new line
      // joins on where the old one was left.
      s.startTime = s.lastOutTime;
    }
    s.target = prediction;
    s.targetTime = now + ahead;
  }
  // 4. Along the line, up to 200 ms past the target time, then back to it.
  PlayerPosition out = in;
  double used = now;
  if (n >= 1) {
    if (std::abs(s.targetTime - s.startTime) < 1.0) {
      s.start = s.target = in;
      s.targetTime = now;
      s.startTime = now - 1000.0;
    }
    const double dt = now - s.targetTime;
    // Past 200 ms the overrun fades out. At 200 ms late the line is read 200 past the target time,
    // at 250 it is 0.5 * 250 = 125 past, and from 300 on it is the target itself.
    const double w = dt <= 200.0 ? 1.0 : dt < 300.0 ? (300.0 - dt) / 100.0 : 0.0;
    used = s.targetTime + w * dt;
    out = Blend(s.start, s.target, (used - s.startTime) / (s.targetTime - s.startTime));
    TrackedPosition.Store(out);
    // dT of the status: the newest sample's mean relative time per second.
    if (now - s.dtSecondStart >= 1000.0) {
      if (s.dtRuns > 0) s.dtShown = s.dtSum / s.dtRuns;
      s.dtSum = 0.0;
      s.dtRuns = 0;
      s.dtSecondStart = now;
    }
    s.dtSum += s.samples[0].arrivalMs;
    ++s.dtRuns;
  }
  // 5.
  s.lastOut = out;
  s.lastOutTime = used;
  return out;
}

}  // namespace tracking
