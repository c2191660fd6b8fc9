// The demo table's frame in the stand-in host, drawn by the host alone and by
// JIX's new renderer, in one run (runs alternate, the best of each kept):
// wall and CPU time per frame from the difference of a long and a short run
// (start-up cancels out), JIX with its renderer off as the reference for
// the renderer's own CPU time, then the capture benchmark's speed at table
// load. Aims: the renderer's frame within 1.5x of the host's own, its CPU
// time under 0.5 ms a frame, capture at least 5 million vertices a second.
// On Mesa's llvmpipe the GPU is this process's CPU, so the renderer's CPU
// time includes the rasterising its programs cost.
// Usage: bench_renderer_frame [frames per long run, 600]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_bench.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

// JIX with its renderer on (the global switch enabled, the new renderer as
// the tables' light system) or off (disabled, the host's own lights).
fs::path InstallWithRenderer(const fs::path& dir, bool on) {
  RealitySettings reality;
  reality.rendererState = on ? 2 : 1;
  return host_bench::InstallJix(dir, [&](Settings& s) { s.lightSystem = on ? 3 : 2; }, &reality);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(12, std::atoi(argv[1])) : 600;
  const int shortRun = std::max(1, frames / 6);
  const fs::path dir = fs::temp_directory_path() / ("bench_renderer_frame_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  const fs::path table = dir / "table.fpt";
  std::string error;
  if (!tablebuilder::WriteTable(table.string(), tablebuilder::DemoTable(), &error)) {
    std::fprintf(stderr, "cannot write the table: %s\n", error.c_str());
    return 1;
  }
  const fs::path off = InstallWithRenderer(dir / "jix_off", false);
  const fs::path on = InstallWithRenderer(dir / "jix_on", true);
  const fs::path* libs[3] = {nullptr, &off, &on};
  std::vector<std::vector<std::string>> lists;
  for (const fs::path* lib : libs)
    for (int n : {frames, shortRun}) {
      std::vector<std::string> a = {"--table", table.string(), "--frames", std::to_string(n)};
      if (lib) a.insert(a.end(), {"--load", lib->string()});
      lists.push_back(a);
    }
  host_bench::Best(dir, {lists[0], lists[4]}, 1);  // warm the file cache
  const std::vector<host_bench::Cost> c = host_bench::Best(dir, lists, 3);
  const char* names[3] = {"host alone", "JIX, renderer off", "JIX, renderer on"};
  double wall[3], cpu[3];
  std::printf("demo table per frame (%d - %d frames, best of 3, frame limiter off)\n", frames, shortRun);
  for (int i = 0; i < 3; ++i) {
    wall[i] = (c[2 * i].wall - c[2 * i + 1].wall) / (frames - shortRun);
    cpu[i] = (c[2 * i].cpu - c[2 * i + 1].cpu) / (frames - shortRun);
    std::printf("  %-18s %8.3f ms wall %8.3f ms CPU", names[i], wall[i] * 1e3, cpu[i] * 1e3);
    if (i > 0) std::printf("   ratio to the host alone: wall %.3f CPU %.3f", wall[i] / wall[0], cpu[i] / cpu[0]);
    std::printf("\n");
  }
  const double frameRatio = wall[2] / wall[0];
  const double rendererCpuMs = (cpu[2] - cpu[1]) * 1e3;
  std::printf("  renderer's frame / host's own frame: %.3f (aim at most 1.5: %s)\n", frameRatio,
              frameRatio <= 1.5 ? "met" : "MISSED");
  std::printf("  renderer's CPU per frame (on - off): %.3f ms (aim under 0.5 ms: %s)\n", rendererCpuMs,
              rendererCpuMs < 0.5 ? "met" : "MISSED");
  fs::remove_all(dir);
  std::fflush(stdout);
  // Capture speed at table load: the capture benchmark, run as it is.
  std::printf("capture at table load (bench_renderer_capture):\n");
  std::fflush(stdout);
  const int rc = std::system(CAPTURE_BENCH_PATH);
  return rc == 0 ? 0 : 1;
}
