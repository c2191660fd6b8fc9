// What JIX costs the stand-in host, measured against the same host without
// JIX in the same run (runs alternate, the best of each kept):
//   start   process start to the first frame drawn (a one-frame run) and
//           the shared libraries mapped by then; aim: JIX adds under 100 ms.
//   frames  CPU and wall time per frame over the demo table, from the
//           difference of a long and a short run (start-up cancels out),
//           JIX with its defaults and its frame limiter off, then with its
//           lighting left to the host too; aim: under 0.5 % with the latter;
//           both once more with the host's frame-rate line off, which is
//           what asks JIX for its frame statistics, and once more on the
//           demo table without its custom model (drawn by JIX only). Each
//           row also gives the minor page faults and the voluntary context
//           switches per frame (all threads).
// The host inherits the environment: LP_NUM_THREADS=0 keeps the driver's
// work on the host's thread (for profiles); with it, the per-frame faults
// show the allocator trimming the driver's per-frame memory and faulting it
// in again, a cliff that any shift of the heap can cross either way.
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
  // The demo table asks JIX for a custom model, which the host alone never
  // draws: the last two rows take it out, to show JIX's cost apart from
  // drawing what the table asked of it.
  const fs::path noModel = dir / "table_no_model.fpt";
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  tablebuilder::RemoveDemoModel(spec);
  std::string error;
  if (!tablebuilder::WriteTable(noModel.string(), spec, &error)) {
    std::fprintf(stderr, "cannot write the table: %s\n", error.c_str());
    return;
  }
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
    const fs::path* table;
  };
  const Config configs[] = {{"without JIX", nullptr, false, 0, &table},
                            {"JIX, defaults", &jix, false, 0, &table},
                            {"JIX, host lights", &jixHostLights, false, 0, &table},
                            {"without JIX, no rate line", nullptr, true, 3, &table},
                            {"JIX, host lights, no rate line", &jixHostLights, true, 3, &table},
                            {"without JIX, no rate line/model", nullptr, true, 5, &noModel},
                            {"JIX, host lights, no line/model", &jixHostLights, true, 5, &noModel}};
  constexpr int kConfigs = int(sizeof configs / sizeof configs[0]);
  auto args = [&](int n, const Config& c) {
    std::vector<std::string> a = {"--table", c.table->string(), "--frames", std::to_string(n)};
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
    const double n = frames - shortRun;
    wall[i] = (cost[2 * i].wall - cost[2 * i + 1].wall) / n;
    cpu[i] = (cost[2 * i].cpu - cost[2 * i + 1].cpu) / n;
    std::printf("  %-31s %8.3f ms wall %8.3f ms CPU", configs[i].name, wall[i] * 1e3, cpu[i] * 1e3);
    const int b = configs[i].baseline;
    if (configs[i].lib)
      std::printf("   ratio wall %.4f CPU %.4f (%+.2f %%)", wall[i] / wall[b], cpu[i] / cpu[b], (cpu[i] / cpu[b] - 1) * 100);
    else
      std::printf("%38s", "");
    // Where time goes besides computing: fresh pages the allocator had
    // handed back (a heap trimmed and grown again every frame), and threads
    // put to sleep (the CPU waiting for the rasterizer).
    std::printf("   %7.1f faults %6.1f waits\n", (cost[2 * i].faults - cost[2 * i + 1].faults) / n,
                (cost[2 * i].waits - cost[2 * i + 1].waits) / n);
  }
  std::printf("  aim: host lights under +0.5 %% CPU: %s (with the rate line), %s (without), %s (without the model)\n",
              cpu[2] / cpu[0] - 1 < 0.005 ? "met" : "MISSED", cpu[4] / cpu[3] - 1 < 0.005 ? "met" : "MISSED",
              cpu[6] / cpu[5] - 1 < 0.005 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  const int frames = argc > 2 ? std::max(12, std::atoi(argv[2])) : 1200;
  const fs::path dir = host_bench::DemoTableFolder("bench_host_cost");
  if (dir.empty()) return 1;
  const fs::path table = dir / "table.fpt";
  const fs::path jix = InstallJix(dir / "jix", false);
  const fs::path jixHostLights = InstallJix(dir / "jix_host_lights", true);
  if (what == "all" || what == "start") StartUp(dir, table, jix);
  if (what == "all" || what == "frames") Frames(dir, table, jix, jixHostLights, frames);
  fs::remove_all(dir);
  return 0;
}
