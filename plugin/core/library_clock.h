// The library clock every part reads: milliseconds over the performance
// counter. It lives in the tracking namespace, whose samples it first timed.
#pragma once
#include <cstdint>

namespace tracking {

// A performance-counter origin and the milliseconds per count.
struct CounterOrigin {
  int64_t start = 0;
  double msPerTick = 0.0;
};
// The counter now as an origin. Throws the text
// "QueryPerformanceFrequency() failed" when the counter has no frequency.
CounterOrigin ReadCounterOrigin();
// Milliseconds from `o` to now.
double MsSince(const CounterOrigin& o);

// Milliseconds since the first call, over the performance counter. Throws the
// text "QueryPerformanceFrequency() failed" when the counter has no frequency.
double GetTimeMs();

}  // namespace tracking
