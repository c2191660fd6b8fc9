// What every benchmark shares: each aim printed with "met", "missed" or
// "cannot tell" (a benchmark measures; a missed aim is a finding, not a
// failure, so it exits 0 either way and non-zero only when it could not
// measure), and the counts of a smoke run (JIX_BENCH_SMOKE set: the test
// suite runs each benchmark once with tiny counts, so that none breaks
// unseen).
#pragma once
#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

namespace bench {

inline bool Smoke() {
  const char* v = std::getenv("JIX_BENCH_SMOKE");
  return v && *v && *v != '0';
}

// `normal` in a measuring run, `smoke` in a smoke run.
inline int Count(int normal, int smoke) { return Smoke() ? smoke : normal; }

// A figure from repeated measurements taken in turn: their median and its
// spread, the larger distance from the median to the first or third
// quartile, or with fewer than kQuartileRounds rounds to the farthest round
// (the quartiles of two or three rounds lie between them: a round on the
// wrong side of an aim would not count). A shared machine scatters single
// runs; an aim is called met only when the figure beats it by more than this
// spread, so a figure of few rounds only when every round does.
inline constexpr std::size_t kQuartileRounds = 5;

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
  const double q = samples.size() < kQuartileRounds ? 0.0 : 0.25;
  f.spread = std::max(f.value - Quantile(samples, q), Quantile(samples, 1 - q) - f.value);
  return f;
}

// A judged figure: "met" when it stays on the aim's side of `limit` by more
// than its spread, "missed" when it lies beyond by more than its spread, and
// "cannot tell" between: a run on a busy machine then says so instead of a
// verdict that the next run would flip.
enum class Verdict { kMet, kMissed, kCannotTell };

inline Verdict Judge(const Figure& f, double limit, bool below) {
  const double lo = f.value - f.spread, hi = f.value + f.spread;
  if (below ? hi < limit : lo >= limit) return Verdict::kMet;
  if (below ? lo >= limit : hi < limit) return Verdict::kMissed;
  return Verdict::kCannotTell;
}

// An aim on how a run changes from a short run to a long one (memory that
// grows, say): a long run under twice the short one is too short to show it,
// and the two runs of equal length would agree by themselves, so the aim
// cannot tell, whatever the figure.
inline constexpr int kLongRunFactor = 2;

inline bool LongEnough(int shortRun, int longRun) { return shortRun > 0 && longRun >= kLongRunFactor * shortRun; }

inline Verdict JudgeLongRun(const Figure& f, double limit, bool below, int shortRun, int longRun) {
  return LongEnough(shortRun, longRun) ? Judge(f, limit, below) : Verdict::kCannotTell;
}

inline const char* VerdictName(Verdict v) {
  return v == Verdict::kMet ? "met" : v == Verdict::kMissed ? "missed" : "cannot tell";
}

// One line per judged aim. Returns met.
inline bool Tell(const char* what, Verdict v) {
  std::printf("aim: %s: %s\n", what, VerdictName(v));
  return v == Verdict::kMet;
}

// The figure under `limit` (AimBelow) or at least `limit` (AimAbove).
inline bool AimBelow(const char* what, const Figure& f, double limit) { return Tell(what, Judge(f, limit, true)); }
inline bool AimAbove(const char* what, const Figure& f, double limit) { return Tell(what, Judge(f, limit, false)); }

// Of several figures judged together (each model, each mode), the aim is
// missed when one misses, met when all are met, and otherwise cannot tell.
inline Verdict Worst(Verdict a, Verdict b) {
  if (a == Verdict::kMissed || b == Verdict::kMissed) return Verdict::kMissed;
  if (a == Verdict::kCannotTell || b == Verdict::kCannotTell) return Verdict::kCannotTell;
  return Verdict::kMet;
}

// The ratio of each pair of runs taken together (measured over baseline),
// their median and spread: a slow moment of the machine lands on both
// sides of a pair and mostly cancels, where it would not between two
// independent medians.
inline Figure PairRatios(const std::vector<double>& base, const std::vector<double>& measured) {
  std::vector<double> r;
  for (std::size_t i = 0; i < base.size() && i < measured.size(); ++i)
    if (base[i] > 0) r.push_back(measured[i] / base[i]);
  return MedianAndSpread(r);
}

// Frames paced as a game paces them: Next() returns when the next frame
// is due, one period after the one before, the rest of the frame slept out
// (a frame that ran late starts the count afresh, as a game's does).
class FramePacer {
 public:
  explicit FramePacer(double hz = 60)
      : period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz))),
        due_(Clock::now()) {}
  double PeriodMs() const { return std::chrono::duration<double, std::milli>(period_).count(); }
  void Next() {
    due_ += period_;
    const Clock::time_point now = Clock::now();
    if (due_ < now) due_ = now;
    std::this_thread::sleep_until(due_);
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::duration period_;
  Clock::time_point due_;
};

// The calling thread's CPU time in microseconds: unlike the wall clock, it
// stops while the thread waits or another process runs.
inline double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

// The whole process's CPU time in microseconds, every thread's (a driver's
// rasteriser threads too), another process's work left out.
inline double ProcessCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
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
