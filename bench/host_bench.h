// Timing whole runs of the stand-in host for the benchmarks: a run's wall
// and CPU time, the best of several runs taken in turn, and JIX installed in
// a folder of its own with its settings files written beside it.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host_runner.h"
#include "settings/settings.h"
#include "tablebuilder/table_builder.h"
#include "settings/reality_settings.h"

namespace host_bench {

namespace fs = std::filesystem;

struct Cost {
  double wall = 0, cpu = 0;  // seconds
  // Minor page faults (fresh memory touched) and voluntary context switches
  // (a thread waiting: for the rasterizer, a lock, a timer), all threads.
  double faults = 0, waits = 0;
  std::string log;
};

inline double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

// One run of pinball-host with `args`; a failed run ends the benchmark.
inline Cost RunOnce(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PINBALL_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string log = (dir / "log.txt").string();
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = host_runner::Start(argv, host_runner::HostEnvironment(dir), log);
  int status = 0;
  rusage use{};
  if (pid <= 0 || wait4(pid, &status, 0, &use) != pid) return {};
  const auto t1 = std::chrono::steady_clock::now();
  Cost c;
  c.wall = std::chrono::duration<double>(t1 - t0).count();
  c.cpu = Seconds(use.ru_utime) + Seconds(use.ru_stime);
  c.faults = double(use.ru_minflt);
  c.waits = double(use.ru_nvcsw);
  c.log = host_runner::ReadText(log);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the host failed:\n%s\n", c.log.c_str());
    std::exit(1);
  }
  return c;
}

// `repeats` runs of each argument list, the lists taken in turn and their
// order reversed every other round, so that a slow moment of the machine
// falls on every list alike: runs[round][list].
inline std::vector<std::vector<Cost>> Runs(const fs::path& dir, const std::vector<std::vector<std::string>>& lists,
                                           int repeats) {
  std::vector<std::vector<Cost>> runs(std::size_t(repeats), std::vector<Cost>(lists.size()));
  for (int r = 0; r < repeats; ++r)
    for (std::size_t k = 0; k < lists.size(); ++k) {
      const std::size_t i = r % 2 == 0 ? k : lists.size() - 1 - k;
      runs[std::size_t(r)][i] = RunOnce(dir, lists[i]);
    }
  return runs;
}

// The best (least) of `repeats` runs of each argument list (Runs).
inline std::vector<Cost> Best(const fs::path& dir, const std::vector<std::vector<std::string>>& lists, int repeats) {
  std::vector<Cost> best(lists.size());
  const std::vector<std::vector<Cost>> runs = Runs(dir, lists, repeats);
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const Cost& c = runs[r][i];
      if (r == 0 || c.wall < best[i].wall) best[i].wall = c.wall;
      if (r == 0 || c.cpu < best[i].cpu) best[i].cpu = c.cpu;
      if (r == 0 || c.faults < best[i].faults) best[i].faults = c.faults;
      if (r == 0 || c.waits < best[i].waits) best[i].waits = c.waits;
      best[i].log = c.log;
    }
  return best;
}

// A fresh folder for one benchmark run, with the demo table written into
// it as table.fpt; an empty path (and a message) when the table cannot be
// written.
inline fs::path DemoTableFolder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  std::string error;
  if (!tablebuilder::WriteTable((dir / "table.fpt").string(), tablebuilder::DemoTable(), &error)) {
    std::fprintf(stderr, "cannot write the table: %s\n", error.c_str());
    return {};
  }
  return dir;
}

struct PerFrame {
  double wall = 0, cpu = 0;  // seconds
};

// Wall and CPU time per frame over the table, one entry per library (null:
// the host alone), from the difference of a run of `frames` and one of a
// sixth of them (start-up cancels out), round by round: rounds[round][library],
// each from that round's long and short runs (Runs: every list taken in
// turn, the order reversed every other round), so that the figures of one
// round can be paired. `extraArgs`: more host arguments per library (none
// where it is short).
inline std::vector<std::vector<PerFrame>> FrameCostRounds(const fs::path& dir, const fs::path& table,
                                                          const std::vector<const fs::path*>& libs, int frames,
                                                          int rounds, int* shortRunFrames = nullptr,
                                                          const std::vector<std::vector<std::string>>& extraArgs = {}) {
  const int shortRun = std::max(1, frames / 6);
  if (shortRunFrames) *shortRunFrames = shortRun;
  std::vector<std::vector<std::string>> lists;
  for (std::size_t i = 0; i < libs.size(); ++i)
    for (int n : {frames, shortRun}) {
      std::vector<std::string> a = {"--table", table.string(), "--frames", std::to_string(n)};
      if (libs[i]) a.insert(a.end(), {"--load", libs[i]->string()});
      if (i < extraArgs.size()) a.insert(a.end(), extraArgs[i].begin(), extraArgs[i].end());
      lists.push_back(a);
    }
  const std::vector<std::vector<Cost>> runs = Runs(dir, lists, rounds);
  std::vector<std::vector<PerFrame>> out(runs.size(), std::vector<PerFrame>(libs.size()));
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (std::size_t i = 0; i < libs.size(); ++i) {
      out[r][i].wall = (runs[r][2 * i].wall - runs[r][2 * i + 1].wall) / (frames - shortRun);
      out[r][i].cpu = (runs[r][2 * i].cpu - runs[r][2 * i + 1].cpu) / (frames - shortRun);
    }
  return out;
}

// JIX alone in `dir` with default.cfg (its defaults with the frame limiter
// off, then `settings` applied to each slot) and, when `reality` is given,
// Reality.dat. The library's path.
inline fs::path InstallJix(const fs::path& dir, const std::function<void(Settings&)>& settings = {},
                           const RealitySettings* reality = nullptr) {
  fs::create_directories(dir);
  fs::copy_file(JIX_LIBRARY_PATH, dir / "libJIX.so", fs::copy_options::overwrite_existing);
  SettingsFile file;
  for (int i = 0; i < 3; ++i) file.Slot(i) = BuiltInDefaultSettings();
  file.Upgrade();
  for (int i = 0; i < 3; ++i) {
    file.Slot(i).frameLimiterMode = 2;
    if (settings) settings(file.Slot(i));
  }
  std::ofstream out(dir / "default.cfg", std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.storage), sizeof file.storage);
  if (reality) {
    std::ofstream r(dir / "Reality.dat", std::ios::binary);
    r.write(reinterpret_cast<const char*>(reality), sizeof *reality);
  }
  return dir / "libJIX.so";
}

}  // namespace host_bench
