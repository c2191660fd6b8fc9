// What every benchmark shares: each aim printed with "met" or "missed" (a
// benchmark measures; a missed aim is a finding, not a failure, so it exits
// 0 either way and non-zero only when it could not measure), and the counts
// of a smoke run (JIX_BENCH_SMOKE set: the test suite runs each benchmark
// once with tiny counts, so that none breaks unseen).
#pragma once
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace bench {

inline bool Smoke() {
  const char* v = std::getenv("JIX_BENCH_SMOKE");
  return v && *v && *v != '0';
}

// `normal` in a measuring run, `smoke` in a smoke run.
inline int Count(int normal, int smoke) { return Smoke() ? smoke : normal; }

// One line per aim: "aim: <what>: met" or "... missed". Returns met.
inline bool Aim(const char* what, bool met) {
  std::printf("aim: %s: %s\n", what, met ? "met" : "missed");
  return met;
}

// A figure from repeated measurements taken in turn: their median and its
// spread, the larger distance from the median to the first or third
// quartile. A shared machine scatters single runs; an aim is called met only
// when the figure beats it by more than this spread.
struct Figure {
  double value = 0, spread = 0;
};

inline double Quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const double at = q * double(sorted.size() - 1);
  const std::size_t lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - double(lo));
}

inline Figure MedianAndSpread(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  Figure f;
  f.value = Quantile(samples, 0.5);
  f.spread = std::max(f.value - Quantile(samples, 0.25), Quantile(samples, 0.75) - f.value);
  return f;
}

// "aim: <what>: met" when the figure and its spread stay under `limit`.
inline bool AimBelow(const char* what, const Figure& f, double limit) {
  return Aim(what, f.value + f.spread < limit);
}

}  // namespace bench
