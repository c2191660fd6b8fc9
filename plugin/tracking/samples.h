// Tracker samples: the ring of the newest head samples that
// tracker plug-ins push from their own threads, the sample-rate estimate, the
// sample phase and the predictive smoothing that every push runs.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/library_clock.h"
#include "settings/player_position.h"

namespace tracking {

// Milliseconds since the ring was set up (InitSampleRing): arrival times and
// ages of samples are on this clock.
double RingClockMs();
// The ring clock's origin: the performance count at its start and the
// milliseconds per count (what the shared block publishes).
void RingClockOrigin(int64_t& start, double& msPerTick);

struct TrackerSample {
  double arrivalMs;  // ring clock, set by PushSample
  double sampleMs;   // the tracker's time of the measurement
  double x, y, z;    // head position in table units
  double axisX, axisY, axisZ;  // right eye minus left eye, axisX >= 0
};
static_assert(sizeof(TrackerSample) == 64);
static_assert(offsetof(TrackerSample, sampleMs) == 8);
static_assert(offsetof(TrackerSample, x) == 16);
static_assert(offsetof(TrackerSample, axisX) == 40);
static_assert(offsetof(TrackerSample, axisZ) == 56);

// The newest samples, newest first through At. Storage is fixed and zeroed,
// so a reset never frees what a pushing thread may be writing.
class SampleRing {
 public:
  static constexpr int32_t kCapacity = 200;
  SampleRing() { Clear(); }
  void Clear();
  void Push(const TrackerSample& s);
  // i = 0 is the newest sample.
  const TrackerSample& At(int32_t i) const { return samples[(head + i) % capacity]; }

  TrackerSample samples[kCapacity];
  int32_t capacity = kCapacity;
  int32_t count = 0;
  int32_t head = 0;
};

struct RateState {
  double frameRate = 0.0;  // Hz, 0 while unknown
  bool autoRate = true;
  bool phaseValid = true;
  double phase = 0.0;   // tracker time of the current frame grid point
  double offset = 0.0;  // arrival time minus sample time
  double estimateScore = 0.0;
};

struct SmoothingParams {
  int32_t passes = 1;
  double exponent = 1.0;
  double deadZone = 0.0;
  double range = 10.0;
  double scale = 1.0;
};

struct SmoothingState {
  PlayerPosition history[5];  // 0 is the newest smoothed position
  bool resetPending = true;
  int32_t smoothCount = 0;
};

// The ring and everything guarded by its mutex.
extern std::mutex RingMutex;
extern SampleRing Ring;
extern RateState Rate;
extern SmoothingParams Smoothing;
extern SmoothingState Smooth;
// What ReadSamples fills for the host's rate filter.
extern TrackerSample RecentSamples[5];

// Tracker input state, written by pushing threads without the ring mutex.
extern SharedPosition RawMid, RawLeftEye, RawRightEye, TrackedPosition;
extern std::atomic<double> LastPushMs;     // library clock, 0 before any push
extern std::atomic<double> TwoEyesPushMs;  // library clock of the last two-eye push

// Reads the counter frequency and the ring clock's start, then resets.
void InitSampleRing();
// Empties the ring and resets the rate and smoothing state (under the mutex).
void ResetSampleRing();
// Stores one sample (its arrivalMs is written back) and updates rate, phase and
// smoothing; then hands the new position to the shared-memory writer.
void PushSample(TrackerSample& sample);
// Fills out[] with up to min(n, 5) of the newest samples, times relative to the
// ring clock's now, positions from the smoothing history; n = 0 copies the
// newest sample unchanged. n receives the number filled (0 when empty).
void ReadSamples(int32_t& n, TrackerSample* out = RecentSamples);
// Fixes the sample rate (fps truncated) or, with 0, selects estimation
// (starting from 10 when the rate was fixed). Returns the rate applied.
int32_t SetSampleRate(double fps);
void SetSmoothingParams(const SmoothingParams& params);
RateState GetRateState();
int32_t GetSmoothCount();
// ReadSamples together with what the rate filter pairs with the samples: the
// ring clock's now their times are relative to, the rate and the smoothing
// count, all taken under one lock so that no push falls between them.
struct SampleSnapshot {
  int32_t n = 0;
  double nowMs = 0.0;
  RateState rate;
  int32_t smoothCount = 0;
};
SampleSnapshot ReadSampleSnapshot(int32_t wanted, TrackerSample* out);

// The steps of a push, over explicit state so they can be checked alone.
void UpdateFrameRate(const SampleRing& ring, RateState& rate);
double EstimateFrameRate(const SampleRing& ring, RateState& rate);
double MatchStandardFrameRate(const SampleRing& ring);
void UpdateSamplePhase(const SampleRing& ring, RateState& rate);
void PredictiveSmoothing(const SampleRing& ring, const SmoothingParams& params,
                         SmoothingState& state, double nowMs);
double SmoothStep(double d, const SmoothingParams& params);
void EstimateRatePhase(const SampleRing& ring, RateState& rate);
// Fills out[] as ReadSamples does; returns the number filled.
int32_t CopyRecentSamples(const SampleRing& ring, RateState& rate, const SmoothingState& smooth,
                          int32_t wanted, double nowMs, TrackerSample* out);

// What a push needs from the rest of JIX: the id of the selected tracker
// plug-in (-1 in the built-in modes) and the static camera of the settings.
struct PushContext {
  int32_t activeTrackerId = -1;
  PlayerPosition staticCam;
  int32_t stereoMode = 0;  // of the cabinet record; 0 when stereo is off
};

// The back ends of the tracker push exports. A push whose id is not the
// selected tracker's stores nothing and returns the selected id; an accepted
// push returns the id too.
int32_t PushRawXYZ(const PushContext& ctx, int32_t id, double x, double y, double z);
int32_t PushRawXYZWithTime(const PushContext& ctx, int32_t id, double x, double y, double z,
                           double timestampMs);
int32_t PushRawXYZ2Eyes(const PushContext& ctx, int32_t id, double lx, double ly, double lz,
                        double rx, double ry, double rz);
int32_t PushRawXYZ2EyesWithTime(const PushContext& ctx, int32_t id, double lx, double ly,
                                double lz, double rx, double ry, double rz, double timestampMs);
void TestingSetCamXYZ(double x, double y, double z);
// The back end of the camera-dot push: two cameras' infrared dots (each a
// block of four (x, y) doubles, `count` of them valid; counts are clamped to
// 0..4 and a null block counts as none) go to the triangulation, then the
// triangulated head is pushed: the transformed raw point, with the eye axis
// of both transformed eyes while a two-eye result under 100 ms old and a
// stereo mode are there, else (1, 0, 0). Takes no tracker id.
void PushRawCam(const PushContext& ctx, const void* left, int32_t leftCount, const void* right,
                int32_t rightCount);
int32_t PushSetFrameRate(int32_t id, double fps);

}  // namespace tracking

// The last push carried two eyes.
bool IsTwoEyesDataRecent();
