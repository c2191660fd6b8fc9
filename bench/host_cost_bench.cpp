// What JIX costs the stand-in host, measured against the same host without
// JIX in the same run (runs alternate, the best of each kept):
//   start   process start to the first frame drawn (a one-frame run) and
//           the shared libraries mapped by then; aim: JIX adds under 100 ms.
//   frames  CPU and wall time per frame over the demo table, from the
//           difference of a long and a short run (start-up cancels out),
//           JIX with its defaults and its frame limiter off, then with its
//           lighting left to the host too; aim: under 0.5 % with the latter;
//           both once more with the host's frame-rate line off, which is
//           what asks JIX for its frame statistics.
// Usage: bench_host_cost [start|frames] [frames per long run, 1200]
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "settings/settings.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

struct Cost {
  double wall = 0, cpu = 0;  // seconds
  std::string log;
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

Cost RunOnce(const fs::path& dir, const std::vector<std::string>& args) {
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
  c.log = host_runner::ReadText(log);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the host failed:\n%s\n", c.log.c_str());
    std::exit(1);
  }
  return c;
}

// The best (least) of `repeats` runs of each argument list, the runs taken
// in turn so that a slow moment of the machine falls on every list alike.
std::vector<Cost> Best(const fs::path& dir, const std::vector<std::vector<std::string>>& lists, int repeats) {
  std::vector<Cost> best(lists.size());
  for (int r = 0; r < repeats; ++r)
    for (std::size_t i = 0; i < lists.size(); ++i) {
      Cost c = RunOnce(dir, lists[i]);
      if (r == 0 || c.wall < best[i].wall) best[i].wall = c.wall;
      if (r == 0 || c.cpu < best[i].cpu) best[i].cpu = c.cpu;
      best[i].log = std::move(c.log);
    }
  return best;
}

// JIX alone in a folder with default.cfg: defaults, frame limiter off, and
// with `hostLights` the host's own light system.
fs::path InstallJix(const fs::path& dir, bool hostLights) {
  fs::create_directories(dir);
  fs::copy_file(JIX_LIBRARY_PATH, dir / "libJIX.so", fs::copy_options::overwrite_existing);
  SettingsFile file;
  for (int i = 0; i < 3; ++i) file.Slot(i) = BuiltInDefaultSettings();
  file.Upgrade();
  for (int i = 0; i < 3; ++i) {
    file.Slot(i).frameLimiterMode = 2;
    if (hostLights) file.Slot(i).lightSystem = 2;
  }
  std::ofstream out(dir / "default.cfg", std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.storage), sizeof file.storage);
  return dir / "libJIX.so";
}

int Probe(const std::string& log, const char* when) {
  const std::size_t line = log.find(std::string("modules-probe: ") + when + " ");
  const std::size_t at = line == std::string::npos ? line : log.find("libraries=", line);
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 10);
}

void StartUp(const fs::path& dir, const fs::path& table, const fs::path& jix) {
  const std::vector<std::string> plain = {"--table", table.string(), "--frames", "1", "--load", MODULES_PROBE_PATH};
  std::vector<std::string> with = {"--table", table.string(), "--frames", "1", "--load", jix.string(), "--load",
                                   MODULES_PROBE_PATH};
  Best(dir, {plain, with}, 1);  // warm the file cache
  const std::vector<Cost> c = Best(dir, {plain, with}, 7);
  const double added_ms = (c[1].wall - c[0].wall) * 1e3;
  std::printf("start-up (process start to first frame, best of 7)\n");
  std::printf("  without JIX  %8.1f ms wall %8.1f ms CPU  libraries %d at load, %d at exit\n", c[0].wall * 1e3,
              c[0].cpu * 1e3, Probe(c[0].log, "attach"), Probe(c[0].log, "detach"));
  std::printf("  with JIX     %8.1f ms wall %8.1f ms CPU  libraries %d at load, %d at exit\n", c[1].wall * 1e3,
              c[1].cpu * 1e3, Probe(c[1].log, "attach"), Probe(c[1].log, "detach"));
  std::printf("  JIX adds     %8.1f ms wall (ratio %.3f; aim under 100 ms: %s), %d libraries at load\n", added_ms,
              c[1].wall / c[0].wall, added_ms < 100 ? "met" : "MISSED",
              Probe(c[1].log, "attach") - Probe(c[0].log, "attach"));
}

void Frames(const fs::path& dir, const fs::path& table, const fs::path& jix, const fs::path& jixHostLights,
            int frames) {
  const int shortRun = std::max(1, frames / 6);
  // The stand-in host shows its frame-rate line from the start, and JIX then
  // draws its frame statistics over the game and extends the line (both on
  // request of that line): the last two rows switch the line off (key F at
  // the second frame) to show what JIX costs beyond drawing them.
  struct Config {
    const char* name;
    const fs::path* lib;
    bool rateLineOff;
    int baseline;  // the row without JIX that this one is compared with
  };
  const Config configs[] = {{"without JIX", nullptr, false, 0},
                            {"JIX, defaults", &jix, false, 0},
                            {"JIX, host lights", &jixHostLights, false, 0},
                            {"without JIX, no rate line", nullptr, true, 3},
                            {"JIX, host lights, no rate line", &jixHostLights, true, 3}};
  constexpr int kConfigs = int(sizeof configs / sizeof configs[0]);
  auto args = [&](int n, const Config& c) {
    std::vector<std::string> a = {"--table", table.string(), "--frames", std::to_string(n)};
    if (c.rateLineOff) a.insert(a.end(), {"--key", "2:70:down", "--key", "3:70:up"});
    if (c.lib) a.insert(a.end(), {"--load", c.lib->string()});
    return a;
  };
  std::vector<std::vector<std::string>> lists;
  for (const Config& c : configs) {
    lists.push_back(args(frames, c));
    lists.push_back(args(shortRun, c));
  }
  const std::vector<Cost> cost = Best(dir, lists, 3);
  double wall[kConfigs], cpu[kConfigs];
  std::printf("per frame over the demo table (%d - %d frames, best of 3, frame limiter off)\n", frames, shortRun);
  for (int i = 0; i < kConfigs; ++i) {
    wall[i] = (cost[2 * i].wall - cost[2 * i + 1].wall) / (frames - shortRun);
    cpu[i] = (cost[2 * i].cpu - cost[2 * i + 1].cpu) / (frames - shortRun);
    std::printf("  %-31s %8.3f ms wall %8.3f ms CPU", configs[i].name, wall[i] * 1e3, cpu[i] * 1e3);
    const int b = configs[i].baseline;
    if (configs[i].lib)
      std::printf("   ratio wall %.4f CPU %.4f (%+.2f %%)", wall[i] / wall[b], cpu[i] / cpu[b], (cpu[i] / cpu[b] - 1) * 100);
    std::printf("\n");
  }
  std::printf("  aim: host lights under +0.5 %% CPU: %s (with the rate line), %s (without)\n",
              cpu[2] / cpu[0] - 1 < 0.005 ? "met" : "MISSED", cpu[4] / cpu[3] - 1 < 0.005 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  const int frames = argc > 2 ? std::max(12, std::atoi(argv[2])) : 1200;
  const fs::path dir = fs::temp_directory_path() / ("bench_host_cost_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  const fs::path table = dir / "table.fpt";
  std::string error;
  if (!tablebuilder::WriteTable(table.string(), tablebuilder::DemoTable(), &error)) {
    std::fprintf(stderr, "cannot write the table: %s\n", error.c_str());
    return 1;
  }
  const fs::path jix = InstallJix(dir / "jix", false);
  const fs::path jixHostLights = InstallJix(dir / "jix_host_lights", true);
  if (what == "all" || what == "start") StartUp(dir, table, jix);
  if (what == "all" || what == "frames") Frames(dir, table, jix, jixHostLights, frames);
  fs::remove_all(dir);
  return 0;
}
