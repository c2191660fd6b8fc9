/*
 * Turns counter ticks into milliseconds from a saved origin: at 10,000,000 ticks a second
 * msPerTick is 0.0001, so 25,000 ticks give 2.5 ms.
 */
#include "core/library_clock.h"

#include "windows.h"

namespace tracking {

CounterOrigin ReadCounterOrigin() {
  LARGE_INTEGER freq{}, now{};
  if (!QueryPerformanceFrequency(&freq) || freq.QuadPart <= 0)
    throw "QueryPerformanceFrequency() failed";
  QueryPerformanceCounter(&now);
  return {now.QuadPart, 1000.0 / static_cast<double>(freq.QuadPart)};
}

double MsSince(const CounterOrigin& o) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart - o.start) * o.msPerTick;
}

double GetTimeMs() {
  // Set by the first call; if that throws, the next call tries again.
  static const CounterOrigin origin = ReadCounterOrigin();
  return MsSince(origin);
}

}  // namespace tracking
