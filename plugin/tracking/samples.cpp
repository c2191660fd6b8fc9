/*
 * Turns head positions pushed by tracker threads into a short, smoothed, evenly timed list of
 * samples. A push converts the raw position to table units, then, under RingMutex, stamps its
 * arrival, stores it in the ring and refreshes the rate, the sample phase and the smoothing; the
 * phase step needs the rate found just before it. The shared memory is written once the lock is
 * released. Readers take the same mutex and get copies whose arrival times are laid out again on
 * the phase grid. The raw positions and the push times are stored outside that mutex.
 */
#include "tracking/samples.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/library_clock.h"
#include "tracking/shared_memory.h"
#include "tracking/stereo_calibration.h"

namespace tracking {

std::mutex RingMutex;
SampleRing Ring;
RateState Rate;
SmoothingParams Smoothing;
SmoothingState Smooth;
TrackerSample RecentSamples[5];

SharedPosition RawMid, RawLeftEye, RawRightEye, TrackedPosition;
std::atomic<double> LastPushMs{0.0};
std::atomic<double> TwoEyesPushMs{0.0};

namespace {

// The ring clock's origin; written once at load (and by InitSampleRing), read
// by pushing threads.
std::atomic<int64_t> g_ringStart{0};
// Zero until InitSampleRing has run, so RingClockMs gives 0 before that.
std::atomic<double> g_ringMsPerTick{0.0};

// Runs while the library's globals are constructed.
struct RingSetup {
  // Must stay below Ring, Rate and the smoothing state: globals of one file are constructed in the
  // order they are defined, and a Ring constructed later would run over what this reset has set.
  RingSetup() { InitSampleRing(); }
} g_ringSetup;

// Expects RingMutex to be held. The smoothing history itself is not cleared; resetPending makes
// the next fresh run of five samples reload it. smoothCount keeps counting on.
void ResetRateAndSmoothing() {
  Rate.frameRate = 0.0;
  Rate.autoRate = true;
  Rate.phaseValid = true;
  Rate.phase = 0.0;
  Rate.offset = 0.0;  // estimateScore is kept
  Smoothing = SmoothingParams{};
  Smooth.resetPending = true;
}

int32_t SetSampleRateLocked(double fps) {
  // A plug-in's value: not-a-number and negative rates select estimation, and
  // absurd rates are bounded before the truncation.
  if (!std::isfinite(fps) || fps < 0.0) fps = 0.0;
  fps = std::min(fps, 100000.0);
  const int32_t rate = static_cast<int32_t>(fps);
  if (rate == 0) {
    // Leaving a fixed rate starts again from 10 because UpdateFrameRate only raises the rate: a
    // kept 100 would hide a real 60. While estimation is already on, the rate found so far stays.
    if (!Rate.autoRate) Rate.frameRate = 10.0;
    Rate.autoRate = true;
  } else {
    Rate.autoRate = false;
    Rate.frameRate = rate;
  }
  return rate;
}

// The frame number of sample i on the phase grid.
int64_t FrameNumber(double sampleMs, const RateState& rate) {
  // The grid is moved back by 0.02 ms so that a sample a rounding error before a grid point still
  // counts to it. With phase 1000 and 50 Hz, a sample at 1039.99 gives floor(40.01 * 50 / 1000) =
  // 2.
  return static_cast<int64_t>(std::floor((sampleMs - (rate.phase - 0.02)) * rate.frameRate / 1000.0));
}

// Lowers g by whole periods P until g <= limit.
double LowerToOrBelow(double g, double limit, double P) {
  if (g <= limit) return g;
  // The division saves a walk over many periods. With g 105, limit 50 and P 20, 55 / 20 rounds up
  // to 3 periods and g becomes 45.
  g -= std::ceil((g - limit) / P) * P;
  while (g > limit) g -= P;  // rounding
  return g;
}

PlayerPosition Position(const TrackerSample& s) { return {s.x, s.y, s.z}; }

bool IsZero(const PlayerPosition& p) { return p.x == 0.0 && p.y == 0.0 && p.z == 0.0; }

PlayerPosition ToTable(const PlayerPosition& p) {
  PlayerPosition out;
  StereoCalibration::TransformToTable(p, out);
  return out;
}

// The whole vector is flipped when x is negative, so swapped eyes give the same axis: an x of -6
// becomes 6, with y and z turned along.
PlayerPosition EyeAxis(const PlayerPosition& left, const PlayerPosition& right) {
  PlayerPosition a{right.x - left.x, right.y - left.y, right.z - left.z};
  if (a.x < 0.0) a = {-a.x, -a.y, -a.z};
  return a;
}

}  // namespace

double RingClockMs() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart - g_ringStart.load(std::memory_order_relaxed)) *
         g_ringMsPerTick.load(std::memory_order_relaxed);
}

void RingClockOrigin(int64_t& start, double& msPerTick) {
  start = g_ringStart.load(std::memory_order_relaxed);
  msPerTick = g_ringMsPerTick.load(std::memory_order_relaxed);
}

void SampleRing::Clear() {
  std::memset(samples, 0, sizeof(samples));
  capacity = kCapacity;
  count = 0;
  head = 0;
}

void SampleRing::Push(const TrackerSample& s) {
  // The head walks downwards so that At can count upwards to older samples. From empty, the first
  // push lands in slot 199 and the next in 198. In a full ring the slot below the head holds the
  // oldest sample, which is overwritten.
  head = head - 1 < 0 ? capacity - 1 : head - 1;
  samples[head] = s;
  if (count < capacity) ++count;
}

void InitSampleRing() {
  const CounterOrigin o = ReadCounterOrigin();
  g_ringMsPerTick.store(o.msPerTick, std::memory_order_relaxed);
  g_ringStart.store(o.start, std::memory_order_relaxed);
  ResetSampleRing();
}

void ResetSampleRing() {
  // A tracker thread may still be pushing while the tracker is switched: the
  // ring is emptied in place under its mutex, never replaced.
  std::lock_guard<std::mutex> lock(RingMutex);
  Ring.Clear();
  ResetRateAndSmoothing();
}

// Takes the first listed rate d for which sample d + 2 is at least 1000 ms old and sample d at
// most 2050 ms old. At a true 60 Hz, sample 52 is 867 ms old, so 50 fails; sample 62 is 1033 ms
// old, so 60 fits. Returns 0 when nothing fits.
double MatchStandardFrameRate(const SampleRing& ring) {
  if (ring.count <= 15) return 0.0;
  static const int32_t kRates[] = {15, 30, 40, 50, 60, 75, 100, 125};
  const double newest = ring.At(0).sampleMs;
  for (int32_t d : kRates) {
    if (ring.count < d + 3) continue;
    const double far = ring.At(d + 2).sampleMs;
    const double near = ring.At(d).sampleMs;
    if (far <= newest && newest - far >= 1000.0 && newest - near <= 2050.0) return d;
  }
  return 0.0;
}

// Tries rates from 5 to 125 Hz, with c as twice the rate. For each candidate a time window steps
// back one period at a time from the newest sample; empty windows count as missed, samples newer
// than their window as extra. The best score wins, and of the state only estimateScore is written.
double EstimateFrameRate(const SampleRing& ring, RateState& rate) {
  if (ring.count <= 10) return 0.0;
  const double newest = ring.At(0).sampleMs;
  double bestScore = -1.0;
  int32_t best = 0;
  for (int32_t c = 10; c <= 250;) {
    const double P = 2000.0 / c;
    double lo = newest - P, hi = newest + P;
    if (P < 20.0) {
      lo -= 5.0;
      hi += 5.0;
    }
    int32_t i = 1, missed = 0, extra = 0, base = 0;
    bool old = false, abandoned = false, stopAll = false;
    for (;;) {
      // More empty windows than samples means the candidate is far too fast. Higher candidates
      // have shorter periods still, so the whole search ends here.
      if ((missed > i && i >= 3) || (missed > 5 && i < 3)) {
        stopAll = true;
        break;
      }
      if (i >= ring.count) {
        // Samples that cover no more than 1200 ms give a base of 0. Such a candidate beats the
        // starting score of -1 only with nothing missed and nothing extra.
        base = old ? i + 100 : 0;
        break;
      }
      const double t = ring.At(i).sampleMs;
      const double age = newest - t;
      if (age > 1200.0) old = true;
      if (age > 3000.0) {
        base = i + 100;
        break;
      }
      if (2 * extra > i && i >= 3) {
        abandoned = true;
        break;
      }
      lo -= P;
      hi -= P;
      if (t < lo) {
        ++missed;
      } else {
        if (t > hi) ++extra;
        ++i;
      }
    }
    if (stopAll) break;
    if (!abandoned) {
      // The difference between missed and extra costs five times as much as either, so jitter that
      // evens out is cheap. Base 160 with 2 missed and 2 extra scores 156; with 4 missed and none
      // extra it scores 136.
      const double score = base - missed - 5.0 * std::abs(missed - extra) - extra;
      if (score > bestScore) {
        bestScore = score;
        best = c;
        rate.estimateScore = score / (30.0 / P + 1.0);
      }
    }
    c += (!abandoned && c >= 100) ? 10 : 5;
  }
  return best / 2.0;
}

void UpdateFrameRate(const SampleRing& ring, RateState& rate) {
  if (!rate.autoRate) {
    EstimateFrameRate(ring, rate);  // refreshes the score only
    return;
  }
  double candidate = MatchStandardFrameRate(ring);
  if (candidate == 0.0) candidate = EstimateFrameRate(ring, rate);
  // While estimating, the rate goes up but not down until it is reset. A rise starts the phase
  // grid anew at the newest sample, since the old grid had another period.
  if (candidate > rate.frameRate) {
    const TrackerSample& n = ring.At(0);
    rate.frameRate = candidate;
    rate.phase = n.sampleMs;
    rate.offset = n.arrivalMs - n.sampleMs;
    rate.phaseValid = true;
  }
}

void UpdateSamplePhase(const SampleRing& ring, RateState& rate) {
  if (!rate.phaseValid || rate.frameRate == 0.0 || ring.count < 2) return;
  const TrackerSample& n = ring.At(0);
  if (rate.phase == 0.0 || std::abs(n.arrivalMs - n.sampleMs - rate.offset) > 500.0)
    rate.offset = n.arrivalMs - n.sampleMs;
  const double P = 1000.0 / rate.frameRate;
  double next = rate.phase + P;
  // A sample before the next grid point pulls the grid to itself: with phase 1000 and period 20, a
  // sample at 1018 makes the phase 1018. Later samples move the phase by whole periods, so one at
  // 1065 gives 1060.
  if (next > n.sampleMs) {
    rate.phase = n.sampleMs;
    rate.offset = n.arrivalMs - rate.phase;
    return;
  }
  // Whole periods up to the sample, counted without a walk (a phase of 0
  // against a large tracker clock would take millions of steps).
  double k = std::floor((n.sampleMs - next) / P);
  next += k * P;
  while (next + P <= n.sampleMs) {
    next += P;
    k += 1.0;
  }
  while (next > n.sampleMs && k > 0.0) {
    next -= P;
    k -= 1.0;
  }
  // A phase still at 0 and more than five periods behind is no grid yet, so the grid starts at the
  // sample.
  if (rate.phase != 0.0 || k <= 5.0) {
    rate.phase = next;
  } else {
    rate.phase = n.sampleMs;
    rate.offset = n.arrivalMs - rate.phase;
  }
}

// Maps a difference to a step along a curve that is flat in the dead zone and steepest in the
// middle when the exponent is above 1. With range 10, dead zone 2, exponent 2 and scale 1, a
// difference of 4 gives A 8, B 2, u 0.5, e 0.25 and a step of 1.25. The lower bound on A keeps the
// division valid when the dead zone reaches the range.
double SmoothStep(double d, const SmoothingParams& params) {
  const double R = params.range, D = params.deadZone, p = params.exponent, s = params.scale;
  const double A = std::max(R - D, 0.01);
  const double B = std::max(std::abs(d) - D, 0.0);
  if (B > A) return d * s;
  const double u = 2.0 * B / A;
  const double e = std::pow(std::min(u, 1.0), p) + 1.0 - std::pow(std::min(2.0 - u, 1.0), p);
  const double r = e * 0.5 * R * s;
  return d > 0.0 ? r : -r;
}

void PredictiveSmoothing(const SampleRing& ring, const SmoothingParams& params,
                         SmoothingState& state, double nowMs) {
  bool fresh = ring.count >= 5 && nowMs - ring.At(0).arrivalMs <= 500.0;
  for (int32_t k = 1; fresh && k < 5; ++k)
    if (nowMs - ring.At(k).arrivalMs > 1000.0) fresh = false;
  if (!fresh) {
    state.resetPending = true;
    return;
  }
  // The first fresh run takes the raw positions over as history and smooths nothing, so no step is
  // measured against positions from before a pause.
  if (state.resetPending) {
    for (int32_t k = 0; k < 5; ++k) state.history[k] = Position(ring.At(k));
    state.resetPending = false;
    return;
  }
  ++state.smoothCount;
  const PlayerPosition v = Position(ring.At(0));
  double out[3];
  const double raw[3] = {v.x, v.y, v.z};
  for (int axis = 0; axis < 3; ++axis) {
    auto h = [&](int k) {
      const PlayerPosition& p = state.history[k];
      return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    };
    const double value = raw[axis], h0 = h(0);
    double step = SmoothStep(value - h0, params), weight = 1.0;
    if (params.passes >= 2) {
      step += SmoothStep(value - h(1), params);
      weight = 3.0;
    }
    if (params.passes >= 3) {
      step += SmoothStep(value - h(2), params);
      weight = 6.0;
    }
    const double candidate = h0 + step / weight;
    // The result may reach the raw value but not pass it, whatever the scale. With passes 2,
    // default parameters, history 10 and 9 and a value of 13, the step is (3 + 4) / 3 and the
    // result 12.33.
    out[axis] = ((value >= h0 && candidate >= value) || (value < h0 && candidate <= value))
                    ? value
                    : candidate;
  }
  for (int k = 4; k > 0; --k) state.history[k] = state.history[k - 1];
  state.history[0] = {out[0], out[1], out[2]};
}

void EstimateRatePhase(const SampleRing& ring, RateState& rate) {
  if (rate.frameRate == 0.0 || ring.count == 0) return;
  const double P = 1000.0 / rate.frameRate;
  const double newest = ring.At(0).sampleMs;
  double g = rate.phase;
  double m = newest - rate.phase;
  for (int32_t i = 1; i < ring.count; ++i) {
    const double t = ring.At(i).sampleMs;
    if (newest - t > 1000.0) break;
    g = LowerToOrBelow(g, t, P);
    m = std::min(m, t - g);
  }
  // m is the smallest distance of the last second's samples from the grid point below them. If
  // even that exceeds the limit, 3 ms at a period of 20, the grid lies too early and moves 1 ms
  // per read.
  if (m > 0.1 * P + 1.0) rate.phase += 1.0;
}

int32_t CopyRecentSamples(const SampleRing& ring, RateState& rate, const SmoothingState& smooth,
                          int32_t wanted, double nowMs, TrackerSample* out) {
  if (ring.count == 0) return 0;
  EstimateRatePhase(ring, rate);
  if (wanted <= 0) {
    out[0] = ring.At(0);
    return 1;
  }
  // Never more than the ring holds: entries beyond are not samples.
  const int32_t n = std::min({wanted, int32_t{5}, ring.count});
  const bool known = rate.frameRate != 0.0;
  const double period = known ? 1000.0 / rate.frameRate : 0.0;
  int64_t prev = 1;
  for (int32_t i = 0; i < n; ++i) {
    TrackerSample s = ring.At(i);
    if (!known) {
      s.arrivalMs = s.arrivalMs - nowMs;
    } else {
      int64_t k = FrameNumber(s.sampleMs, rate);
      // Two samples in one frame are spread: the older one moves a frame back. Where a gap follows
      // a crowded pair, the sample moves a frame forward instead: after frame 0, samples in -2 and
      // -2 become -1 and -2.
      if (k == prev) {
        k = prev - 1;
      } else if (prev - k >= 2 && i + 2 < ring.count) {
        const int64_t older = FrameNumber(ring.At(i + 1).sampleMs, rate);
        const int64_t older2 = FrameNumber(ring.At(i + 2).sampleMs, rate);
        if (older == k || older2 >= k - 1) k += 1;
      }
      prev = k;
      s.arrivalMs = (rate.phase + rate.offset - nowMs) + static_cast<double>(k) * period;
    }
    // The smoothed positions, once the history holds the current run.
    if (!smooth.resetPending) {
      s.x = smooth.history[i].x;
      s.y = smooth.history[i].y;
      s.z = smooth.history[i].z;
    }
    out[i] = s;
  }
  return n;
}

void PushSample(TrackerSample& sample) {
  {
    std::lock_guard<std::mutex> lock(RingMutex);
    sample.arrivalMs = RingClockMs();
    Ring.Push(sample);
    UpdateFrameRate(Ring, Rate);
    UpdateSamplePhase(Ring, Rate);
    PredictiveSmoothing(Ring, Smoothing, Smooth, sample.arrivalMs);
  }
  // Called after the lock has ended, so other pushes and reads do not wait for it.
  WriteSharedMemory();
}

void ReadSamples(int32_t& n, TrackerSample* out) {
  std::lock_guard<std::mutex> lock(RingMutex);
  n = CopyRecentSamples(Ring, Rate, Smooth, n, RingClockMs(), out);
}

int32_t SetSampleRate(double fps) {
  std::lock_guard<std::mutex> lock(RingMutex);
  return SetSampleRateLocked(fps);
}

void SetSmoothingParams(const SmoothingParams& params) {
  std::lock_guard<std::mutex> lock(RingMutex);
  Smoothing = params;
}

RateState GetRateState() {
  std::lock_guard<std::mutex> lock(RingMutex);
  return Rate;
}

int32_t GetSmoothCount() {
  std::lock_guard<std::mutex> lock(RingMutex);
  return Smooth.smoothCount;
}

SampleSnapshot ReadSampleSnapshot(int32_t wanted, TrackerSample* out) {
  std::lock_guard<std::mutex> lock(RingMutex);
  SampleSnapshot snap;
  snap.nowMs = RingClockMs();
  snap.n = CopyRecentSamples(Ring, Rate, Smooth, wanted, snap.nowMs, out);
  snap.rate = Rate;
  snap.smoothCount = Smooth.smoothCount;
  return snap;
}

namespace {
// Only the selected tracker plug-in pushes; in the built-in modes (-1) none.
bool Accepted(const PushContext& ctx, int32_t id) {
  return ctx.activeTrackerId >= 0 && id == ctx.activeTrackerId;
}
}  // namespace

int32_t PushRawXYZWithTime(const PushContext& ctx, int32_t id, double x, double y, double z,
                           double timestampMs) {
  if (!Accepted(ctx, id)) return ctx.activeTrackerId;
  LastPushMs.store(GetTimeMs(), std::memory_order_relaxed);
  const PlayerPosition raw{x, y, z};
  RawMid.Store(raw);
  PlayerPosition p = ToTable(raw);
  // A transformed position of exactly zero counts as no position, and the static camera stands in
  // for it.
  if (IsZero(p)) p = ctx.staticCam;
  TrackerSample s{0.0, timestampMs, p.x, p.y, p.z, 1.0, 0.0, 0.0};
  PushSample(s);
  return id;
}

int32_t PushRawXYZ(const PushContext& ctx, int32_t id, double x, double y, double z) {
  if (!Accepted(ctx, id)) return ctx.activeTrackerId;
  return PushRawXYZWithTime(ctx, id, x, y, z, GetTimeMs());
}

int32_t PushRawXYZ2EyesWithTime(const PushContext& ctx, int32_t id, double lx, double ly,
                                double lz, double rx, double ry, double rz, double timestampMs) {
  if (!Accepted(ctx, id)) return ctx.activeTrackerId;
  // Both times get the same value, since IsTwoEyesDataRecent compares them with each other.
  const double now = GetTimeMs();
  LastPushMs.store(now, std::memory_order_relaxed);
  TwoEyesPushMs.store(now, std::memory_order_relaxed);
  const PlayerPosition left{lx, ly, lz}, right{rx, ry, rz};
  const PlayerPosition mid{(lx + rx) / 2.0, (ly + ry) / 2.0, (lz + rz) / 2.0};
  RawLeftEye.Store(left);
  RawRightEye.Store(right);
  RawMid.Store(mid);
  const PlayerPosition p = ToTable(mid);
  const PlayerPosition axis = EyeAxis(ToTable(left), ToTable(right));
  TrackerSample s{0.0, timestampMs, p.x, p.y, p.z, axis.x, axis.y, axis.z};
  PushSample(s);
  return id;
}

int32_t PushRawXYZ2Eyes(const PushContext& ctx, int32_t id, double lx, double ly, double lz,
                        double rx, double ry, double rz) {
  if (!Accepted(ctx, id)) return ctx.activeTrackerId;
  return PushRawXYZ2EyesWithTime(ctx, id, lx, ly, lz, rx, ry, rz, GetTimeMs());
}

// Takes table coordinates as they are, without the transform and without a tracker id check. The
// sample time is on the ring clock here.
void TestingSetCamXYZ(double x, double y, double z) {
  LastPushMs.store(GetTimeMs(), std::memory_order_relaxed);
  TrackedPosition.Store({x, y, z});
  TrackerSample s{0.0, RingClockMs(), x, y, z, 1.0, 0.0, 0.0};
  PushSample(s);
}

int32_t PushSetFrameRate(int32_t, double fps) { return SetSampleRate(fps); }

}  // namespace tracking

bool IsTwoEyesDataRecent() {
  // Compares the two push times, not the present time: single-point pushes move LastPushMs alone,
  // and the answer turns false once they are 100 ms past the last two-eye push.
  return std::abs(tracking::TwoEyesPushMs.load(std::memory_order_relaxed) -
                  tracking::LastPushMs.load(std::memory_order_relaxed)) < 100.0;
}
