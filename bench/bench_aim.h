// What every benchmark shares: each aim printed with "met" or "missed" (a
// benchmark measures; a missed aim is a finding, not a failure, so it exits
// 0 either way and non-zero only when it could not measure), and the counts
// of a smoke run (JIX_BENCH_SMOKE set: the test suite runs each benchmark
// once with tiny counts, so that none breaks unseen).
#pragma once
#include <cstdio>
#include <cstdlib>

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

}  // namespace bench
