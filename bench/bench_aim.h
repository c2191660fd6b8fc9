// What every benchmark shares: each aim printed with "met" or "missed" (a
// benchmark measures; a missed aim is a finding, not a failure, so it exits
// 0 either way and non-zero only when it could not measure), and the counts
// of a smoke run (JIX_BENCH_SMOKE set: the test suite runs each benchmark
// once with tiny counts, so that none breaks unseen).
#pragma once
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <type_traits>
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

// The calling thread's CPU time in microseconds: unlike the wall clock, it
// stops while the thread waits or another process runs.
inline double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

// What one reading of the thread's CPU clock costs, in microseconds: a
// figure timed call by call carries about one reading per call.
inline double ClockReadUs() {
  const int n = 2000;
  const double t0 = ThreadCpuUs();
  for (int i = 0; i < n; ++i) ThreadCpuUs();
  return (ThreadCpuUs() - t0) / n;
}

// Points a saved entry point at a function that does nothing (and returns a
// zero value), so that a timed run through an interception costs only the
// interception's own work; the caller puts the saved value back.
template <typename R, typename... A>
void DoNothing(R (*&entry)(A...)) {
  entry = [](A...) -> R {
    if constexpr (!std::is_void_v<R>) return R{};
  };
}

// Saved entry points made to do nothing while it lives (DoNothing), put
// back when it goes.
class Silence {
 public:
  Silence() = default;
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;
  ~Silence() {
    for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) (*it)();
  }
  template <typename F>
  Silence& Add(F& entry) {
    const F saved = entry;
    restore_.push_back([&entry, saved] { entry = saved; });
    DoNothing(entry);
    return *this;
  }

 private:
  std::vector<std::function<void()>> restore_;
};

// `pairs` pairs of a baseline and a measured run, their order alternating
// so that a slow moment of the machine falls on both sides alike. Each run
// returns its figure; the samples of each side come back in `base` and
// `measured`.
template <typename B, typename M>
void Alternate(int pairs, B&& baseline, M&& measure, std::vector<double>* base, std::vector<double>* measured) {
  for (int i = 0; i < pairs; ++i) {
    if (i % 2 == 0) {
      base->push_back(baseline());
      measured->push_back(measure());
    } else {
      measured->push_back(measure());
      base->push_back(baseline());
    }
  }
}

}  // namespace bench
