// The demo table's frame in the stand-in host with JIX's new renderer, with
// the stereo output off and in modes 1 (side by side), 2 (row interlace) and
// 3 (anaglyph), in one run (runs alternate, the best of each kept): wall and
// CPU time per frame from the difference of a long and a short run. Aim:
// each stereo mode's frame under 2.2x the frame without stereo. On Mesa's
// llvmpipe the eye copies and the merging programs run on this process's
// CPU, so they show in the CPU time too.
// A stereo picture takes two frames, one eye each, each eye drawn into half
// the window (side by side) or the whole (row interlace, anaglyph): the
// ratio per picture is printed beside the one per frame. Last, the frame
// without stereo in a window of one side-by-side eye's size (512 x 768)
// beside side by side: the same pixels a frame in both.
// Usage: bench_stereo [frames per long run, 120]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_aim.h"
#include "host_bench.h"

namespace {

namespace fs = std::filesystem;

fs::path InstallWithStereo(const fs::path& dir, int mode) {
  RealitySettings reality;
  reality.rendererState = 2;
  reality.stereoMode = mode;
  reality.stereoSplit = mode == 2 ? 1 : 0;  // side by side, row interlace
  reality.stereoOnStart = 0;
  return host_bench::InstallJix(dir, [](Settings& s) { s.lightSystem = 3; }, &reality);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(12, std::atoi(argv[1])) : bench::Count(120, 12);
  const fs::path dir = host_bench::DemoTableFolder("bench_stereo");
  if (dir.empty()) return 1;
  const fs::path table = dir / "table.fpt";
  fs::path libs[4];
  for (int mode = 0; mode < 4; ++mode) libs[mode] = InstallWithStereo(dir / ("jix_mode" + std::to_string(mode)), mode);
  const int bestOf = bench::Count(3, 1);
  if (!bench::Smoke()) host_bench::FrameCosts(dir, table, {&libs[0], &libs[3]}, 12, 1);  // warm the file cache
  int shortRun = 0;
  const std::vector<host_bench::PerFrame> c =
      host_bench::FrameCosts(dir, table, {&libs[0], &libs[1], &libs[2], &libs[3]}, frames, bestOf, &shortRun);
  const char* names[4] = {"no stereo", "1 side by side", "2 row interlace", "3 anaglyph"};
  std::printf("demo table per frame, JIX's renderer on (%d - %d frames, best of %d, frame limiter off)\n", frames,
              shortRun, bestOf);
  bool met = true;
  for (int i = 0; i < 4; ++i) {
    std::printf("  %-16s %8.3f ms wall %8.3f ms CPU", names[i], c[i].wall * 1e3, c[i].cpu * 1e3);
    if (i > 0) {
      const double ratio = c[i].wall / c[0].wall;
      met = met && ratio < 2.2;
      std::printf("   ratio to no stereo: wall %.3f CPU %.3f (per picture: wall %.3f)", ratio, c[i].cpu / c[0].cpu,
                  2 * ratio);
    }
    std::printf("\n");
  }
  bench::Aim("each stereo mode's frame under 2.2x the frame without stereo", met);
  // One eye's pixels: the window half as wide, in a folder of its own (the
  // host reads its window size from the folder's registry file).
  const fs::path eyeDir = dir / "one_eye";
  fs::create_directories(eyeDir / "tmp");
  host_runner::WriteHostWindow(eyeDir, false, 512, 768);
  const std::vector<host_bench::PerFrame> e =
      host_bench::FrameCosts(eyeDir, table, {&libs[0], &libs[1]}, frames, bestOf);
  std::printf("one side-by-side eye's pixels a frame (512 x 768 window):\n");
  std::printf("  %-16s %8.3f ms wall %8.3f ms CPU\n", names[0], e[0].wall * 1e3, e[0].cpu * 1e3);
  std::printf("  %-16s %8.3f ms wall %8.3f ms CPU   ratio to no stereo: wall %.3f CPU %.3f\n", names[1],
              c[1].wall * 1e3, c[1].cpu * 1e3, c[1].wall / e[0].wall, c[1].cpu / e[0].cpu);
  std::printf("  (side by side in this window: %.3f ms wall a frame)\n", e[1].wall * 1e3);
  fs::remove_all(dir);
  return 0;
}
