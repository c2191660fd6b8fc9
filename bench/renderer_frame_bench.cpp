// The demo table's frame in the stand-in host, drawn by the host alone and by
// JIX's new renderer, in one run: wall and CPU time per frame from the
// difference of a long and a short run (start-up, table load and the
// driver's first shader compiles cancel out), in rounds whose order is
// reversed every other round, each figure the median of the rounds with
// its spread (a ratio: of each round's two rows), then the capture
// benchmark's speed at table load. Aims: the renderer's frame within 1.5x
// of the host's own, its CPU time under 0.5 ms a frame, capture at least 5
// million vertices a second, each beaten by more than its spread.
// "Renderer CPU" is the renderer's own work: the drawing thread's CPU time
// inside its list drawing (the host started with " /rendertime ", which
// makes JIX time it with the thread's CPU clock and write it to its debug
// log), less the host's own calls of the lists handed back to it, per frame.
// llvmpipe rasterises on its own threads here (LP_NUM_THREADS is cleared):
// what the programs cost to rasterise shows in the frame time and in the
// whole-process CPU time printed beside it, not in the renderer's figure.
// The renderer is also timed with the host's " /fullfragment " switch: every
// copy of a lit program then cuts at the clip plane and raises to the output
// power on every pixel, as the general program does; the ratio of the two
// is what the copies save by leaving that work out where it does nothing.
// Usage: bench_renderer_frame [frames per long run, 600]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_aim.h"
#include "host_bench.h"

namespace {

namespace fs = std::filesystem;

// JIX with its renderer on (the global switch enabled, the new renderer as
// the tables' light system) or off (disabled, the host's own lights), the
// Use OneShader switch saved in Reality.dat as a user leaves it.
fs::path InstallWithRenderer(const fs::path& dir, bool on, int oneShader = 1) {
  RealitySettings reality;
  reality.rendererState = on ? 2 : 1;
  reality.useOneShader = oneShader;
  return host_bench::InstallJix(dir, [&](Settings& s) { s.lightSystem = on ? 3 : 2; }, &reality);
}

// The drawing thread's list-drawing time of one run, from the line JIX
// writes to its debug log at release: total and handed-back seconds.
struct DrawingTime {
  double seconds = -1, handedBack = 0;
};
DrawingTime RunTimed(const fs::path& dir, const fs::path& table, const fs::path& lib, int frames) {
  const fs::path log = lib.parent_path() / "JIX_debug.log";
  fs::remove(log);
  host_bench::RunOnce(dir, {"--table", table.string(), "--frames", std::to_string(frames), "/rendertime", "--load",
                            lib.string()});
  std::ifstream in(log);
  std::string line;
  DrawingTime t;
  const std::string key = "New renderer: list drawing ";
  while (std::getline(in, line)) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + key.size()));
    std::string skip;
    // "<s> s CPU on the drawing thread (<s> s of it ..."
    words >> t.seconds;
    while (words >> skip && skip != "thread") {
    }
    words >> skip;  // "(x"
    t.handedBack = std::atof(skip.c_str() + 1);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(12, std::atoi(argv[1])) : 600;
  // llvmpipe on its own threads, as on a user's machine with a GPU the
  // rasterising is not the drawing thread's.
  unsetenv("LP_NUM_THREADS");
  const fs::path dir = host_bench::DemoTableFolder("bench_renderer_frame");
  if (dir.empty()) return 1;
  const fs::path table = dir / "table.fpt";
  const fs::path off = InstallWithRenderer(dir / "jix_off", false);
  const fs::path on = InstallWithRenderer(dir / "jix_on", true, 1);
  const fs::path onNamed = InstallWithRenderer(dir / "jix_on_named", true, 0);
  const int rounds = bench::Count(5, 1);
  if (!bench::Smoke()) host_bench::FrameCostRounds(dir, table, {nullptr, &on}, 12, 1);  // warm the file cache
  int shortRun = 0;
  const auto c = host_bench::FrameCostRounds(dir, table, {nullptr, &off, &on, &onNamed, &on}, frames, rounds,
                                             &shortRun, {{}, {}, {}, {}, {"/fullfragment"}});
  const char* names[5] = {"host alone", "JIX, renderer off", "renderer, OneShader 1", "renderer, OneShader 0",
                          "OneShader 1, full work"};
  // Row i's figure of each round, `of` its wall or CPU seconds, over row
  // `base`'s of the same round when base >= 0.
  const auto figure = [&](std::size_t i, double host_bench::PerFrame::*of, int base = -1) {
    std::vector<double> v;
    for (const auto& round : c) v.push_back(base < 0 ? round[i].*of * 1e3 : round[i].*of / round[std::size_t(base)].*of);
    return bench::MedianAndSpread(v);
  };
  using host_bench::PerFrame;
  std::printf("demo table per frame (%d - %d frames, median +- spread of %d rounds, frame limiter off)\n", frames,
              shortRun, rounds);
  for (std::size_t i = 0; i < 5; ++i) {
    const bench::Figure w = figure(i, &PerFrame::wall), u = figure(i, &PerFrame::cpu);
    std::printf("  %-22s %8.3f +- %.3f ms wall %8.3f +- %.3f ms CPU", names[i], w.value, w.spread, u.value, u.spread);
    if (i > 0)
      std::printf("   ratio to the host alone: wall %.3f CPU %.3f", figure(i, &PerFrame::wall, 0).value,
                  figure(i, &PerFrame::cpu, 0).value);
    std::printf("\n");
  }
  for (std::size_t i = 2; i < 4; ++i) {
    const bench::Figure frameRatio = figure(i, &PerFrame::wall, 0);
    std::printf("  %s: renderer's frame / host's own frame: %.3f +- %.3f\n", names[i], frameRatio.value,
                frameRatio.spread);
    const std::string aim = std::string(names[i]) + ": frame at most 1.5x the host's own";
    bench::AimBelow(aim.c_str(), frameRatio, 1.5);
  }
  const bench::Figure saving = figure(4, &PerFrame::wall, 2);
  std::printf("  the copies' saving: every pixel cut at the clip plane and raised to the output power %.3f ms, "
              "only where it does something %.3f ms a frame (%.3fx +- %.3f)\n",
              figure(4, &PerFrame::wall).value, figure(2, &PerFrame::wall).value, saving.value, saving.spread);
  const double processCpuMs = figure(2, &PerFrame::cpu).value - figure(1, &PerFrame::cpu).value;

  // The renderer's own CPU time: long and short timed runs in rounds, their
  // order turned every other round. The short run lasts until the renderer
  // has drawn (at least 10 frames).
  const int timedShort = std::max(shortRun, 10);
  const double span = frames - timedShort;
  std::vector<double> own, drawing, handedBack;
  for (int r = 0; r < rounds; ++r) {
    DrawingTime t[2];
    for (int j = 0; j < 2; ++j) {
      const int k = r % 2 == 0 ? j : 1 - j;
      t[k] = RunTimed(dir, table, on, k == 0 ? frames : timedShort);
      if (t[k].seconds < 0) {
        std::fprintf(stderr, "JIX wrote no list-drawing time\n");
        return 1;
      }
    }
    drawing.push_back((t[0].seconds - t[1].seconds) / span * 1e3);
    handedBack.push_back((t[0].handedBack - t[1].handedBack) / span * 1e3);
    own.push_back(drawing.back() - handedBack.back());
  }
  const bench::Figure ownMs = bench::MedianAndSpread(own);
  std::printf("  renderer's own CPU per frame on the drawing thread: %.3f +- %.3f ms\n", ownMs.value, ownMs.spread);
  bench::AimBelow("the renderer's own CPU under 0.5 ms a frame", ownMs, 0.5);
  std::printf("    list drawing %.3f ms, of it %.3f ms the host's own calls of lists handed back\n",
              bench::MedianAndSpread(drawing).value, bench::MedianAndSpread(handedBack).value);
  std::printf("  whole process CPU per frame, renderer on - off (llvmpipe's threads included): %.3f ms, %.1fx the "
              "renderer's own\n",
              processCpuMs, ownMs.value > 0 ? processCpuMs / ownMs.value : 0.0);
  fs::remove_all(dir);
  // Capture speed at table load: the capture benchmark, run as it is.
  std::printf("capture at table load (bench_renderer_capture):\n");
  std::fflush(stdout);
  const int rc = std::system(CAPTURE_BENCH_PATH);
  return rc == 0 ? 0 : 1;
}
