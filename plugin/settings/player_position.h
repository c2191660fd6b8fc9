// The player's eye position and the tracking and filter choices that shape it.
#pragma once
#include <atomic>
#include <cstdint>

// Table units: x across the table, y the height above it, z along it.
struct PlayerPosition {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

inline bool operator==(const PlayerPosition& a, const PlayerPosition& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The first field of the settings record; 5 + n selects the n-th tracker plug-in.
enum TrackingMode : int32_t {
  kTrackingOff = 0,
  kTrackingHostCamera = 1,
  kTrackingStaticCam = 2,
  kTrackingWiiMote = 3,
  kTrackingTovrin = 4,
  kTrackingFirstPlugin = 5,
};

enum FilterType : int32_t {
  kFilterNone = 0,
  kFilterLatency = 1,
  kFilterMk3 = 2,
  kFilterPredict = 3,
  kFilterPredictV2 = 4,
  kFilterRate = 5,
};

namespace tracking {

// A position that tracker threads write while the host's thread reads it.
// Each coordinate is read and written whole; a reader may still see a mix of
// two writes, which the tracking design accepts.
class SharedPosition {
 public:
  PlayerPosition Load() const {
    return {x_.load(std::memory_order_relaxed), y_.load(std::memory_order_relaxed),
            z_.load(std::memory_order_relaxed)};
  }
  void Store(const PlayerPosition& p) {
    x_.store(p.x, std::memory_order_relaxed);
    y_.store(p.y, std::memory_order_relaxed);
    z_.store(p.z, std::memory_order_relaxed);
  }

 private:
  std::atomic<double> x_{0.0}, y_{0.0}, z_{0.0};
};

}  // namespace tracking
