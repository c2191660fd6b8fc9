// Memory of the stand-in host with JIX's new renderer on, against the host
// alone, in one run, each with JIX's frame queue bounded (the drawing thread
// at most a frame ahead of the driver) and left unbounded as before (the
// host's " /unboundedframes " switch). llvmpipe rasterises on its own
// threads (LP_NUM_THREADS is cleared), as a user's driver does:
// - per element: the demo table with 0, 60 and 240 more elements (half of
//   them lit bulbs, half textured toys), the peak resident set of a run of
//   each, in rounds whose order is reversed every other round, and the
//   megabytes each added element costs the whole process (the slope from 0
//   to 240), the median of the rounds with its spread. The host alone's
//   slope is printed beside, not taken off: its own per-element growth (the
//   driver's queue of what the host draws) is not part of the run with the
//   renderer, so the difference can go below zero and hide a real cost;
// - over time: the demo as the README runs it (shadow maps, ball trails),
//   the peak resident set after 600 frames (the queue a frame deep has
//   seen its heaviest frames by then) and after a long run.
// Aims: an added element costs the process with the renderer under 0.5 MB,
// beaten by more than the spread; the long run holds under 1.1x the
// 600-frame one.
// A long run under twice the 600-frame one cannot tell: its runs are left out.
// Usage: bench_renderer_memory [frames per run, 120] [frames of the long run, 1800] [rounds, 3]
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_aim.h"
#include "host_bench.h"

namespace {

namespace fs = std::filesystem;

// The demo table with `extra` more elements on a grid over the playfield's
// middle: even ones lit bulbs of four colours, odd ones toys textured with
// the table's checker.
bool WriteTableWith(const fs::path& path, int extra) {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  const uint32_t colours[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x0000FFFF};
  const int columns = 16;
  for (int i = 0; i < extra; ++i) {
    hostformat::Element e;
    const int row = i / columns, column = i % columns;
    e.x = 40 + 28 * float(column);
    e.y = 120 + 28 * float(row % 28);
    e.name = (i % 2 == 0 ? "ExtraBulb" : "ExtraToy") + std::to_string(i);
    if (i % 2 == 0) {
      e.kind = hostformat::ElementKind::Light;
      e.z = 15;
      e.width = 20;
      e.colour = colours[(i / 2) % 4];
      e.colour_off = e.colour & 0x00404040;
      e.flags = hostformat::kLit;
    } else {
      e.kind = hostformat::ElementKind::Toy;
      e.texture = "Checker";
      e.width = e.length = 16;
      e.height = 6;
      e.colour = 0x00FFFFFF;
    }
    spec.elements->push_back(e);
  }
  std::string error;
  if (!tablebuilder::WriteTable(path.string(), spec, &error)) {
    std::fprintf(stderr, "cannot write the table: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The peak resident set of one run in MB.
double PeakMb(const fs::path& dir, const fs::path& table, const fs::path* lib, int frames, bool unbounded = false) {
  std::vector<std::string> args = {"--table", table.string(), "--frames", std::to_string(frames)};
  if (lib) args.insert(args.end(), {"--load", lib->string()});
  if (unbounded) args.push_back("/unboundedframes");
  std::vector<std::string> argv = {PINBALL_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = host_runner::Start(argv, host_runner::HostEnvironment(dir), (dir / "log.txt").string());
  int status = 0;
  rusage use{};
  if (pid <= 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the host failed:\n%s\n", host_runner::ReadText(dir / "log.txt").c_str());
    std::exit(1);
  }
  return double(use.ru_maxrss) / 1024.0;  // kB
}

}  // namespace

int main(int argc, char** argv) {
  // llvmpipe on its own threads, as on a user's machine the rasterising is
  // not the drawing thread's: what is queued for them is what grows.
  unsetenv("LP_NUM_THREADS");
  const int frames = argc > 1 ? std::max(12, std::atoi(argv[1])) : 120;
  const int longFrames = argc > 2 ? std::max(frames, std::atoi(argv[2])) : 1800;
  const fs::path dir = host_bench::DemoTableFolder("bench_renderer_memory");
  if (dir.empty()) return 1;
  RealitySettings reality;
  reality.rendererState = 2;
  reality.useOneShader = 1;
  const fs::path on = host_bench::InstallJix(dir / "jix_on", [](Settings& s) { s.lightSystem = 3; }, &reality);
  // The demo's settings, as make-jix-settings writes them for it.
  RealitySettings demoReality = reality;
  demoReality.basicMenu = 0;
  demoReality.trailsDefault = 1;
  demoReality.trailsLevel = 0.6;
  const fs::path demo = host_bench::InstallJix(
      dir / "jix_demo",
      [](Settings& s) {
        s.lightSystem = 3;
        s.trailsState = 1;
      },
      &demoReality);
  const fs::path demoTable = dir / "demo.fpt";
  std::string error;
  if (!tablebuilder::WriteTable(demoTable.string(),
                                tablebuilder::DemoTable(tablebuilder::DemoPlay::Auto, tablebuilder::DemoShadows::On),
                                &error)) {
    std::fprintf(stderr, "cannot write the table: %s\n", error.c_str());
    return 1;
  }

  const int counts[3] = {0, 60, 240};
  fs::path tables[3];
  for (int i = 0; i < 3; ++i) {
    tables[i] = dir / ("table_" + std::to_string(counts[i]) + ".fpt");
    if (!WriteTableWith(tables[i], counts[i])) return 1;
  }
  const int rounds = bench::Count(argc > 3 ? std::max(1, std::atoi(argv[3])) : 3, 1);
  // The smoke run leaves out the unbounded runs: each host start under the
  // sanitizers costs seconds, and the bounded path is the one to keep whole.
  const int kinds = bench::Count(3, 2);
  // peak[kind][table] per round, kinds host alone, bounded, unbounded.
  std::vector<std::array<std::array<double, 3>, 3>> peak(static_cast<std::size_t>(rounds));
  for (int r = 0; r < rounds; ++r)
    for (int j = 0; j < 3 * kinds; ++j) {
      const int at = r % 2 == 0 ? j : 3 * kinds - 1 - j, i = at / kinds, k = at % kinds;
      peak[std::size_t(r)][std::size_t(k)][std::size_t(i)] =
          PeakMb(dir, tables[i], k == 0 ? nullptr : &on, frames, k == 2);
    }
  std::vector<double> perRound[3], atTable[3][3];
  for (const auto& p : peak)
    for (int k = 0; k < kinds; ++k) {
      perRound[k].push_back((p[std::size_t(k)][2] - p[std::size_t(k)][0]) / counts[2]);
      for (int i = 0; i < 3; ++i) atTable[k][i].push_back(p[std::size_t(k)][std::size_t(i)]);
    }
  std::printf("peak resident set, %d frames (median of %d rounds)\n", frames, rounds);
  std::printf("  %-16s %12s %17s %17s\n", "added elements", "host alone", "renderer", "renderer, before");
  for (int i = 0; i < 3; ++i) {
    std::printf("  %-16d", counts[i]);
    for (int k = 0; k < 3; ++k)
      std::printf(k == 0 ? " %9.1f MB" : " %14.1f MB", bench::MedianAndSpread(atTable[k][i]).value);
    std::printf("\n");
  }
  bench::Figure per[3];
  for (int k = 0; k < 3; ++k) per[k] = bench::MedianAndSpread(perRound[k]);
  std::printf("  per added element (0 to %d), the whole process: host alone %.3f +- %.3f MB, with the renderer "
              "%.3f +- %.3f MB, before the frame queue's bound %.3f +- %.3f MB\n",
              counts[2], per[0].value, per[0].spread, per[1].value, per[1].spread, per[2].value, per[2].spread);
  bench::AimBelow("an added element costs the process with the renderer under 0.5 MB", per[1], 0.5);

  // Over time: the README's demo (its shadow maps, ball trails 0.6).
  const int shortFrames = bench::Count(600, 12), longRun = bench::Count(longFrames, 24);
  const char* const growthAim = "the demo's long run holds under 1.1x its 600-frame run";
  if (!bench::LongEnough(shortFrames, longRun)) {
    // Nothing to compare: the runs would be left out of the figure anyway.
    std::printf("the demo's long run: %d frames is too short to compare with the %d-frame run (at least %d)\n",
                longRun, shortFrames, bench::kLongRunFactor * shortFrames);
    bench::Tell(growthAim, bench::JudgeLongRun({}, 1.1, true, shortFrames, longRun));
    fs::remove_all(dir);
    return 0;
  }
  // The renderer's short and long runs in pairs, their order turned every
  // pair (two by default: a long run is minutes); the unbounded queue and
  // the host alone once each, for comparison.
  std::vector<double> early, late;
  bench::Alternate(
      bench::Count(2, 1), [&] { return PeakMb(dir, demoTable, &demo, shortFrames); },
      [&] { return PeakMb(dir, demoTable, &demo, longRun); }, &early, &late);
  const bench::Figure growth = bench::PairRatios(early, late);
  std::printf("the demo, shadow maps and ball trails 0.6: peak resident set after %d frames and after %d\n",
              shortFrames, longRun);
  std::printf("  renderer          %8.1f MB %8.1f MB (%.3fx +- %.3f)\n", bench::MedianAndSpread(early).value,
              bench::MedianAndSpread(late).value, growth.value, growth.spread);
  if (kinds > 2) {
    const double before[2] = {PeakMb(dir, demoTable, &demo, shortFrames, true),
                              PeakMb(dir, demoTable, &demo, longRun, true)};
    std::printf("  renderer, before  %8.1f MB %8.1f MB (%.3fx)\n", before[0], before[1], before[1] / before[0]);
  }
  std::printf("  host alone                    %8.1f MB\n", PeakMb(dir, demoTable, nullptr, longRun));
  bench::Tell(growthAim, bench::JudgeLongRun(growth, 1.1, true, shortFrames, longRun));
  fs::remove_all(dir);
  return 0;
}
