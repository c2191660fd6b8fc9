// What JIX costs the stand-in host, measured against the same host without
// JIX in the same run (runs alternate, the best of each kept):
//   start   process start to the first frame drawn (a one-frame run) and
//           the shared libraries mapped by then; aim: JIX adds under 100 ms.
//   frames  CPU and wall time per frame over the demo table, from the
//           difference of a long and a short run (start-up cancels out),
//           JIX with its defaults and its frame limiter off, then with its
//           lighting left to the host too; aim: under 0.5 % with the latter.
// Usage: bench_host_cost [start|frames] [frames per long run, 1200]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_bench.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

using host_bench::Best;
using host_bench::Cost;

// JIX with its defaults and, with `hostLights`, the host's own light system.
fs::path InstallJix(const fs::path& dir, bool hostLights) {
  return host_bench::InstallJix(dir, [&](Settings& s) {
    if (hostLights) s.lightSystem = 2;
  });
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
  auto args = [&](int n, const fs::path* lib) {
    std::vector<std::string> a = {"--table", table.string(), "--frames", std::to_string(n)};
    if (lib) a.insert(a.end(), {"--load", lib->string()});
    return a;
  };
  const fs::path* libs[3] = {nullptr, &jix, &jixHostLights};
  std::vector<std::vector<std::string>> lists;
  for (const fs::path* lib : libs) {
    lists.push_back(args(frames, lib));
    lists.push_back(args(shortRun, lib));
  }
  const std::vector<Cost> c = Best(dir, lists, 3);
  const char* names[3] = {"without JIX", "JIX, defaults", "JIX, host lights"};
  double wall[3], cpu[3];
  std::printf("per frame over the demo table (%d - %d frames, best of 3, frame limiter off)\n", frames, shortRun);
  for (int i = 0; i < 3; ++i) {
    wall[i] = (c[2 * i].wall - c[2 * i + 1].wall) / (frames - shortRun);
    cpu[i] = (c[2 * i].cpu - c[2 * i + 1].cpu) / (frames - shortRun);
    std::printf("  %-17s %8.3f ms wall %8.3f ms CPU", names[i], wall[i] * 1e3, cpu[i] * 1e3);
    if (i > 0)
      std::printf("   ratio wall %.4f CPU %.4f (%+.2f %%)", wall[i] / wall[0], cpu[i] / cpu[0],
                  (cpu[i] / cpu[0] - 1) * 100);
    std::printf("\n");
  }
  std::printf("  aim: host lights under +0.5 %% CPU: %s\n", cpu[2] / cpu[0] - 1 < 0.005 ? "met" : "MISSED");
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
