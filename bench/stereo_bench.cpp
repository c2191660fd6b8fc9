// The demo table in the stand-in host with JIX's new renderer, with the
// stereo output off and in modes 1 (side by side), 2 (row interlace) and 3
// (anaglyph): the CPU (all threads; on Mesa's llvmpipe the eye copies and
// the merging programs run on this process's CPU) and wall time per frame
// from the difference of a long and a short run, in rounds whose order is
// reversed every other round. A stereo picture takes two frames, one eye
// each, each eye drawn into half the window (side by side) or the whole
// (row interlace, anaglyph); a plain picture is one frame. Aim: each
// mode's picture under 2.2x the plain picture, on CPU, each round's modes
// against that round's plain frame, the median of the rounds beaten by
// more than its spread. Last, the frame without stereo in a window of one
// side-by-side eye's size (512 x 768) beside side by side: the same pixels
// a frame in both.
// Usage: bench_stereo [frames per long run, 60] [rounds, 5]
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
  const int frames = argc > 1 ? std::max(12, std::atoi(argv[1])) : bench::Count(60, 12);
  const int rounds = bench::Count(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5, 1);
  const fs::path dir = host_bench::DemoTableFolder("bench_stereo");
  if (dir.empty()) return 1;
  const fs::path table = dir / "table.fpt";
  fs::path libs[4];
  for (int mode = 0; mode < 4; ++mode) libs[mode] = InstallWithStereo(dir / ("jix_mode" + std::to_string(mode)), mode);
  if (!bench::Smoke()) host_bench::FrameCostRounds(dir, table, {&libs[0], &libs[3]}, 12, 1);  // warm the file cache
  int shortRun = 0;
  const auto c = host_bench::FrameCostRounds(dir, table, {&libs[0], &libs[1], &libs[2], &libs[3]}, frames, rounds,
                                             &shortRun);
  const char* names[4] = {"no stereo", "1 side by side", "2 row interlace", "3 anaglyph"};
  std::printf("demo table per frame, JIX's renderer on (%d - %d frames, median +- spread of %d rounds, frame "
              "limiter off)\n",
              frames, shortRun, rounds);
  bench::Verdict verdict = bench::Verdict::kMet;
  for (int i = 0; i < 4; ++i) {
    std::vector<double> wall, cpu, perPicture;
    for (const auto& round : c) {
      wall.push_back(round[std::size_t(i)].wall * 1e3);
      cpu.push_back(round[std::size_t(i)].cpu * 1e3);
      perPicture.push_back(2 * round[std::size_t(i)].cpu / round[0].cpu);
    }
    const bench::Figure w = bench::MedianAndSpread(wall), u = bench::MedianAndSpread(cpu);
    std::printf("  %-16s %8.3f ms wall %8.3f +- %.3f ms CPU", names[i], w.value, u.value, u.spread);
    if (i > 0) {
      const bench::Figure p = bench::MedianAndSpread(perPicture);
      verdict = bench::Worst(verdict, bench::Judge(p, 2.2, true));
      std::printf("   a picture, CPU: %.3f +- %.3f x the plain picture", p.value, p.spread);
    }
    std::printf("\n");
  }
  bench::Tell("each stereo mode's picture (two frames) under 2.2x the plain picture, CPU", verdict);
  // One eye's pixels: the window half as wide, in a folder of its own (the
  // host reads its window size from the folder's registry file).
  const fs::path eyeDir = dir / "one_eye";
  fs::create_directories(eyeDir / "tmp");
  host_runner::WriteHostWindow(eyeDir, false, 512, 768);
  const auto e = host_bench::FrameCostRounds(eyeDir, table, {&libs[0], &libs[1]}, frames, rounds);
  std::vector<double> plainEye, sideBySide, ratio;
  for (std::size_t r = 0; r < e.size(); ++r) {
    plainEye.push_back(e[r][0].cpu * 1e3);
    sideBySide.push_back(c[r][1].cpu * 1e3);
    ratio.push_back(c[r][1].cpu / e[r][0].cpu);
  }
  const bench::Figure pe = bench::MedianAndSpread(plainEye), sb = bench::MedianAndSpread(sideBySide),
                      q = bench::MedianAndSpread(ratio);
  std::printf("one side-by-side eye's pixels a frame (512 x 768 window), CPU:\n");
  std::printf("  %-16s %8.3f +- %.3f ms\n", names[0], pe.value, pe.spread);
  std::printf("  %-16s %8.3f +- %.3f ms (full window)   ratio to no stereo: %.3f +- %.3f\n", names[1], sb.value,
              sb.spread, q.value, q.spread);
  fs::remove_all(dir);
  return 0;
}
