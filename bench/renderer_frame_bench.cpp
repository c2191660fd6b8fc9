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
  const fs::path dir = host_bench::DemoTableFolder("bench_renderer_frame");
  if (dir.empty()) return 1;
  const fs::path table = dir / "table.fpt";
  const fs::path off = InstallWithRenderer(dir / "jix_off", false);
  const fs::path on = InstallWithRenderer(dir / "jix_on", true);
  host_bench::FrameCosts(dir, table, {nullptr, &on}, 12, 1);  // warm the file cache
  int shortRun = 0;
  const std::vector<host_bench::PerFrame> c = host_bench::FrameCosts(dir, table, {nullptr, &off, &on}, frames, 3, &shortRun);
  const char* names[3] = {"host alone", "JIX, renderer off", "JIX, renderer on"};
  std::printf("demo table per frame (%d - %d frames, best of 3, frame limiter off)\n", frames, shortRun);
  for (int i = 0; i < 3; ++i) {
    std::printf("  %-18s %8.3f ms wall %8.3f ms CPU", names[i], c[i].wall * 1e3, c[i].cpu * 1e3);
    if (i > 0) std::printf("   ratio to the host alone: wall %.3f CPU %.3f", c[i].wall / c[0].wall, c[i].cpu / c[0].cpu);
    std::printf("\n");
  }
  const double frameRatio = c[2].wall / c[0].wall;
  const double rendererCpuMs = (c[2].cpu - c[1].cpu) * 1e3;
  std::printf("  renderer's frame / host's own frame: %.3f (aim at most 1.5: %s)\n", frameRatio,
              frameRatio <= 1.5 ? "met" : "MISSED");
  std::printf("  renderer's CPU per frame (on - off): %.3f ms (aim under 0.5 ms: %s)\n", rendererCpuMs,
              rendererCpuMs < 0.5 ? "met" : "MISSED");
  fs::remove_all(dir);
  // Capture speed at table load: the capture benchmark, run as it is.
  std::printf("capture at table load (bench_renderer_capture):\n");
  std::fflush(stdout);
  const int rc = std::system(CAPTURE_BENCH_PATH);
  return rc == 0 ? 0 : 1;
}
