// The values the shared-block writer process publishes for update counter k:
// every field follows from k, so a reader can tell a buffer mixed from two
// writes.
#pragma once
#include <cstring>

#include "tracking/shared_memory.h"

namespace shm_pattern {

constexpr int32_t kLastCounter = 0x7FFFFFF0;

inline tracking::SharedWrite Pattern(int32_t k) {
  tracking::SharedWrite w;
  const double d = k;
  w.point1 = {d, d + 0.25, d + 0.5};
  w.point2 = {-d, d * 2.0, d * 3.0};
  w.time1 = d * 4.0;
  w.time2 = d * 4.0 + 1.0;
  w.axis = {1.0, 0.0, d};
  w.counter = k;
  w.scale = 1.5;
  return w;
}

// Whether a buffer read from the block is exactly what write k put there.
inline bool Consistent(const SharedPositionBuffer& b) {
  TrackerSharedBlock expected{};
  tracking::WriteBlock(expected, Pattern(b.counter));
  return std::memcmp(&expected.buffer[expected.index], &b, offsetof(SharedPositionBuffer, unused92)) == 0;
}

}  // namespace shm_pattern
