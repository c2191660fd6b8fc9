/*
 * Works out one head position per host frame and serves it to each caller in that frame. The
 * source is the host's eye, the static camera or a tracked position; except for the host's eye it
 * then passes through the filter chain and the freeze setting. The result is cached by frame
 * number, and the eye offset is added on the way out. The code reads Inputs and FilterConfig,
 * which must be filled before GetPlayerPosition is called, while its own history lives in g.
 * Choosing a filter also writes the status text that AppendFilterStatus adds to a line.
 */
#include "tracking/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "settings/field_ranges.h"
#include "tracking/debug_points.h"
#include "tracking/tracking_links.h"
#include "tracking/stereo_eye.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"

namespace tracking {

PlayerInputs Inputs;
FilterParams FilterConfig;

bool ShowDots = false;
bool FakeCam = false;
double FakeCamRange = 0.0;
double FakeCamFps = 15.0;
double FakeCamFpsSpread = 0.0;
double FakeCamDelayMs = 100.0;

int32_t FreezeMode = 0;
bool HeadTrackingOff = false;

// Freeze mode 1 makes GetPlayerPosition use the static camera. Passing false changes the flag
// alone and leaves the freeze mode as it is.
void SetHeadTrackingOff(bool off) {
  HeadTrackingOff = off;
  if (off) FreezeMode = 1;
}

namespace {

constexpr std::size_t kStatusSize = 1024;

// set marks a position given by a caller. Such a position is returned as it is, while a computed
// one gets the eye offset on each read.
struct FrameCache {
  bool valid = false;
  int32_t frame = 0;
  PlayerPosition position;
  bool set = false;
};

struct JitterState {
  uint32_t seed = 12853;
  double nextUpdate = -1.0;
  PlayerPosition cached;
  double cachedTime = 0.0;
};

// The MK3 and Predict filter types share repeatHold and mk3, and four types share holdBlend, so a
// change of filter type carries that history over.
struct PlayerState {
  FrameCache cache;
  PlayerPosition freeze;
  JitterState jitter;
  HoldBlendState holdBlend;
  RepeatHoldState repeatHold;
  Mk3State mk3;
  PredictState predict;
  PredictV2State predictV2;
  Mk3State predictV2Stage2;
  RateFilterState rate;
  char status[kStatusSize] = "";
  char line[kStatusSize] = "";
};
PlayerState g;

bool IsZero(const PlayerPosition& p) { return p.x == 0.0 && p.y == 0.0 && p.z == 0.0; }

PlayerPosition ToTable(const PlayerPosition& p) {
  PlayerPosition out;
  StereoCalibration::TransformToTable(p, out);
  return out;
}

uint32_t RotateRight7(uint32_t v) { return (v >> 7) | (v << 25); }

double Fraction(double v) { return v - std::floor(v); }

void ClampLatency(FilterParams& p) {
  using settings::limits::kLatencyMinDist, settings::limits::kLatencyMs;
  p.latencyMinDist = std::isnan(p.latencyMinDist) ? kLatencyMinDist.low
                                                  : std::clamp(p.latencyMinDist, kLatencyMinDist.low, kLatencyMinDist.high);
  p.latencyMs = std::isnan(p.latencyMs) ? kLatencyMs.low : std::clamp(p.latencyMs, kLatencyMs.low, kLatencyMs.high);
}

PlayerPosition HoldAndBlendStage(const PlayerPosition& in, double minDist, double blendMs,
                                 double now) {
  ClampLatency(FilterConfig);
  if (!(blendMs > 0.0)) return in;
  return HoldAndBlend(g.holdBlend, in, minDist, blendMs, now);
}

// Each chain clamps its settings first, since the stages divide by them or use them as counts.
// RepeatHold comes before the stages that measure sample intervals, so a repeated position does
// not look like a new sample. PredictV2Stage1 may change t, and its second stage must get the
// changed value. The rate filter ignores t and has no hold and blend stage.
PlayerPosition RunFilter(PlayerPosition p, double t, double now) {
  FilterParams& f = FilterConfig;
  switch (f.filterType) {
    case kFilterLatency: {
      const double minDist = f.latencyMinDist, blend = f.latencyMs;
      return HoldAndBlendStage(p, minDist, blend, now);
    }
    case kFilterMk3:
      ClampFilterParams(f);
      t = RepeatHold(g.repeatHold, p, t);
      p = Mk3(g.mk3, Mk3ParamsOf(f), p, t, now);
      return HoldAndBlendStage(p, f.mk3MinDist, f.mk3LatencyMs, now);
    case kFilterPredict:
      ClampFilterParams(f);
      t = RepeatHold(g.repeatHold, p, t);
      p = Mk3(g.mk3, Mk3PredictParamsOf(f), p, t, now);
      p = Predict(g.predict, f, p, t, now);
      return HoldAndBlendStage(p, f.predictMinDist, f.predictLatencyMs, now);
    case kFilterPredictV2:
      ClampFilterParams(f);
      t = RepeatHold(g.repeatHold, p, t);
      p = PredictV2Stage1(g.predictV2, f.predictV2FutureMs, p, t, now);
      p = Mk3(g.predictV2Stage2, PredictV2Stage2ParamsOf(f), p, t, now);
      return HoldAndBlendStage(p, 0.0, f.predictV2LatencyMs, now);
    case kFilterRate:
      return RateFilter(g.rate, f, p);
    default:
      return p;
  }
}

void AddDebugPointIfRoom(const PlayerPosition& p, uint32_t colour) {
  if (trackhud::DebugPointCount() <= 1000) trackhud::AddDebugPoint(p.x, p.y, p.z, colour);
}

}  // namespace

// Each row of jitter is amplitude, period and phase, the last two in seconds against now in
// milliseconds. With period 2, phase 0 and now 500 the fraction is 0.25, the sine is 1 and the
// axis moves by its full amplitude. A period that is not positive leaves the axis alone.
void TovrinWobble(PlayerPosition& p, const double jitter[3][3], double now) {
  for (int a = 0; a < 3; ++a) {
    const double amplitude = jitter[a][0], period = jitter[a][1], phase = jitter[a][2];
    if (!(period > 0.0)) continue;
    const double ph = (phase * 1000.0 + now) / period / 1000.0;
    const double d = std::sin(6.283185307 * Fraction(ph)) * amplitude;
    (a == 0 ? p.x : a == 1 ? p.y : p.z) += d;
  }
}

// Imitates a camera with its own frame rate: between its updates it returns the cached position
// and time, so the filter sees repeats. The spread is cut to a whole number first. A spread of 2
// gives h from 0 to 199; with FakeCamFps 15 and h 100, the next update comes 1000 / 16 = 62.5 ms
// later.
void TovrinJitter(PlayerPosition& p, double& t) {
  JitterState& j = g.jitter;
  if (j.nextUpdate == -1.0 || t >= j.nextUpdate) {
    const int32_t k = static_cast<int32_t>(FakeCamFpsSpread) * 100;
    const uint32_t g1 = RotateRight7(j.seed * 11u + 17u);
    const uint32_t h = k <= 0 ? 0u : g1 % static_cast<uint32_t>(k);
    const uint32_t g2 = RotateRight7(g1 * 11u + 17u);
    const uint32_t g3 = RotateRight7(g2 * 11u + 17u);
    j.seed = g3;
    j.nextUpdate = t + 1000.0 / (h / 100.0 + FakeCamFps);
    // The offset runs from minus half the range to just under plus half. Only z and x get one; y
    // keeps its value.
    p.z += ((g2 % 12345u) / 12345.0 - 0.5) * FakeCamRange;
    p.x += ((g3 % 12345u) / 12345.0 - 0.5) * FakeCamRange;
    j.cached = p;
    j.cachedTime = t;
  } else {
    p = j.cached;
    t = j.cachedTime;
  }
  if (ShowDots) AddDebugPointIfRoom(p, 0xff00ff00u);
}

int32_t FilterPresetFor(int32_t trackerId, int32_t trackingMode) {
  switch (trackerId) {
    case 129: case 130: case 145: case 146: return 1;
    case 257: return 2;
    case 258: return 3;
    case 131: return 4;
    case 138: case 141: case 142: case 147: return 0;
    default: return trackingMode == kTrackingWiiMote ? 5 : 0;
  }
}

void ApplyFilterPreset(int32_t preset, FilterParams& p) {
  struct Row {
    double exponent, range, lagMs;
    int32_t speedSteps, fixedOn;
    double fixedFps, framesAhead;
  };
  // Preset 0's steps and frames ahead as the rate filter clamps them (first
  // written as 3 and 0): what is stored is what runs, and reads back whole.
  static const Row kRows[6] = {
      {1.0, 100.0, 0.0, 2, 0, -1.0, 0.5},  {2.5, 500.0, 0.0, 1, 0, -1.0, 1.5},
      {1.0, 100.0, 20.0, 1, 1, 30.0, 1.0}, {1.0, 100.0, 30.0, 1, 1, 30.0, 1.0},
      {1.0, 100.0, 30.0, 1, 0, -1.0, 1.5}, {1.0, 100.0, 30.0, 2, 0, -1.0, 1.5},
  };
  const Row& r = kRows[std::clamp(preset, 0, 5)];
  p.filterType = kFilterRate;
  p.rateExtraPasses = 1;
  p.rateDeadZone = 0.0;
  p.rateSpare = 0.0;
  p.rateScale = 1.0;
  p.rateExponent = r.exponent;
  p.rateRange = r.range;
  p.rateLagMs = r.lagMs;
  p.rateSpeedSteps = r.speedSteps;
  p.rateFixedFpsOn = r.fixedOn;
  // A rate of -1 in the table means the stored fixed rate is left as it was.
  if (r.fixedFps > 0.0) {
    p.rateFixedFps = r.fixedFps;
    SetSampleRate(r.fixedFps);
  }
  p.rateFramesAhead = r.framesAhead;
}

void SelectFilterAndStatus() {
  FilterParams& f = FilterConfig;
  // While filterManual is 0 this runs on each new frame and overwrites the filter type and most
  // rate settings, so changes to those last only in manual mode.
  if (f.filterManual == 0) ApplyFilterPreset(FilterPresetFor(Inputs.activeTrackerId, Inputs.trackingMode), f);
  char* out = g.status;
  if (Inputs.activeTrackerId == -1 && Inputs.trackingMode != kTrackingWiiMote) {
    std::snprintf(out, kStatusSize, ", Head Tracking disabled");
    return;
  }
  switch (f.filterType) {
    case kFilterNone: std::snprintf(out, kStatusSize, ", Filter: none"); break;
    case kFilterLatency: std::snprintf(out, kStatusSize, ", Filter: Letency"); break;
    case kFilterMk3: std::snprintf(out, kStatusSize, ", Filter: MK3"); break;
    case kFilterPredict: std::snprintf(out, kStatusSize, ", Filter: Predict"); break;
    case kFilterPredictV2: std::snprintf(out, kStatusSize, ", Filter: Predict V2"); break;
    case kFilterRate: {
      const RateState rate = GetRateState();
      f.rateShownFps = rate.frameRate;
      std::snprintf(out, kStatusSize, ",f:%03.1f,Q:%03.f,dT:%.1fms", rate.frameRate,
                    std::min(rate.estimateScore, 100.0), g.rate.dtShown);
      break;
    }
    default: out[0] = '\0'; break;
  }
}

const char* FilterStatus() { return g.status; }

void (*StatusLineShown)() = nullptr;

// Text may be null, and its length is taken from length, not from a terminator. The line is built
// apart from g.line, so text may already point there from an earlier call. It is cut to 1023
// characters to leave room for the terminator, and the returned pointer holds only until the next
// call rewrites the buffer.
void AppendFilterStatus(const char*& text, int32_t& length) {
  const char* indent = Inputs.pluginViewActive ? "       " : "";
  const int32_t have = text ? std::max(length, int32_t{0}) : 0;
  std::string line = indent;
  if (text) line.append(text, static_cast<std::size_t>(have));
  line += g.status;
  line.resize(std::min(line.size(), kStatusSize - 1));
  std::memcpy(g.line, line.c_str(), line.size() + 1);
  text = g.line;
  length = static_cast<int32_t>(line.size());
  if (StatusLineShown) StatusLineShown();
}

// With set true, x, y and z are the caller's position for the frame; otherwise they are only
// outputs. In a new frame the tracker update must run before the stored positions are read, so
// that this frame uses what it brings in, and SelectFilterAndStatus must run before RunFilter,
// which switches on the type it picks.
void GetPlayerPosition(double& x, double& y, double& z, bool set) {
  const PlayerInputs& in = Inputs;
  FrameCache& cache = g.cache;
  // 1. The view hands over the host's own camera.
  if (set && in.hostCameraActive && in.forceArcadeMode == 0) {
    TrackedPosition.Store({x, y, z});
    cache = {true, in.frame, {x, y, z}, true};
    return;
  }
  // 2. Already known this frame.
  if (cache.valid && cache.frame == in.frame) {
    if (set) {
      TrackedPosition.Store({x, y, z});
      cache.position = {x, y, z};
      cache.set = true;
    }
    PlayerPosition p = cache.position;
    if (!cache.set) JIX::s3d_ApplyEyeOffset(p.x, p.y, p.z);
    x = p.x;
    y = p.y;
    z = p.z;
    return;
  }
  // 3. A new frame.
  cache.set = false;
  const double now = GetTimeMs();
  tracking::UpdatePlayerPosition();
  SelectFilterAndStatus();
  PlayerPosition result;
  if (in.hostCameraActive) {
    // 4. The host's camera is the eye.
    result = in.hostEye;
  } else {
    // 5. The static camera unless a fresh tracked position replaces it.
    const double lastPush = LastPushMs.load(std::memory_order_relaxed);
    // A push time of 0 means nothing has been pushed yet.
    const bool stale = lastPush == 0.0 || now - lastPush > 1000.0;
    result = in.staticCam;
    const int32_t mode = in.trackingMode;
    if (mode == kTrackingTovrin) TovrinWobble(result, in.jitter, now);
    // 7. Tracker plug-ins.
    if (mode > kTrackingTovrin) {
      const int32_t id = in.activeTrackerId;
      const PlayerPosition tracked = TrackedPosition.Load();
      const PlayerPosition raw = RawMid.Load();
      if (id >= 144 && id <= 152 && !IsZero(tracked)) {
        result = tracked;
      } else if (!IsZero(raw)) {
        if (IsTwoEyesDataRecent() && in.stereoMode != 0) {
          const PlayerPosition l = RawLeftEye.Load(), r = RawRightEye.Load();
          const PlayerPosition mid{(l.x + r.x) / 2.0, (l.y + r.y) / 2.0, (l.z + r.z) / 2.0};
          RawMid.Store(mid);
          TrackedPosition.Store(ToTable(mid));
          const PlayerPosition tl = ToTable(l), tr = ToTable(r);
          PlayerPosition axis{tr.x - tl.x, tr.y - tl.y, tr.z - tl.z};
          // Flipping the whole axis keeps x from being negative, so swapped left and right eyes
          // give the same axis.
          if (axis.x < 0.0) axis = {-axis.x, -axis.y, -axis.z};
          JIX::s3d_EyeOffset(axis.x, axis.y, axis.z);
        } else {
          const PlayerPosition t = ToTable(raw);
          TrackedPosition.Store(IsZero(t) ? in.staticCam : t);
        }
      }
    }
    // 8. A fresh tracked position above the table.
    if (mode == kTrackingWiiMote || mode > kTrackingTovrin) {
      // Loaded again because the branch above may just have stored a new value.
      const PlayerPosition tracked = TrackedPosition.Load();
      if (!stale && tracked.y > 5.0) result = tracked;
    }
    // 9.
    if (ShowDots) AddDebugPointIfRoom(result, 0xffffffffu);
    // 10. The imitated camera: late, and in frames of its own.
    double t = mode > kTrackingTovrin ? lastPush : now;
    if (mode == kTrackingTovrin && FakeCam) {
      // Starts again from the static camera, dropping the wobble added above, and takes the wobble
      // of FakeCamDelayMs ago. With dots on, the white point is the undelayed position and the
      // green one the imitated camera's.
      result = in.staticCam;
      TovrinWobble(result, in.jitter, now - FakeCamDelayMs);
      TovrinJitter(result, t);
    }
    // 11.
    result = RunFilter(result, t, now);
    // 12. Freeze.
    if (FreezeMode == 0) {
      g.freeze = result;
    } else if (FreezeMode == 1) {
      result = in.staticCam;
    } else {
      // A stored position this close to zero means no live one was kept, so the static camera
      // stands in.
      if (std::abs(g.freeze.x) + std::abs(g.freeze.y) + std::abs(g.freeze.z) < 0.001)
        g.freeze = in.staticCam;
      result = g.freeze;
    }
  }
  // 13.
  cache.valid = true;
  cache.frame = in.frame;
  // Cached before the eye offset is added. Later calls add the offset themselves, so caching the
  // shifted position would apply it twice.
  cache.position = result;
  if (set) {
    // The caller's position stands for the rest of the frame.
    TrackedPosition.Store({x, y, z});
    cache.position = {x, y, z};
    cache.set = true;
    return;
  }
  JIX::s3d_ApplyEyeOffset(result.x, result.y, result.z);
  x = result.x;
  y = result.y;
  z = result.z;
}

// Clears the cache, filter history and status text. Inputs, FilterConfig and the freeze and fake
// camera switches lie outside g and keep their values.
void ResetPlayerPositionState() { g = PlayerState{}; }

}  // namespace tracking
