// Memory of the stand-in host with JIX's new renderer on, against the host
// alone, in one run, each with JIX's frame queue bounded (the drawing thread
// at most a frame ahead of the driver) and left unbounded as before (the
// host's " /unboundedframes " switch). llvmpipe rasterises on its own
// threads (LP_NUM_THREADS is cleared), as a user's driver does:
// - per element: the demo table with 0, 60 and 240 more elements (half of
//   them lit bulbs, half textured toys), the peak resident set of a run of
//   each, and the megabytes each added element costs (the slope from 0 to
//   240), the renderer's less the host's own;
// - over time: the demo as the README runs it (shadow maps, ball trails),
//   the peak resident set after 600 frames (the queue a frame deep has
//   seen its heaviest frames by then) and after a long run.
// Aims: an added element costs the renderer under 0.5 MB more than it costs
// the host; the long run holds under 1.1x the 600-frame one.
// Usage: bench_renderer_memory [frames per run, 120] [frames of the long run, 1800] [runs, 3]
#include <sys/resource.h>
#include <sys/wait.h>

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
  const int bestOf = bench::Count(argc > 3 ? std::max(1, std::atoi(argv[3])) : 3, 1);
  // The least of the runs, taken in turn: host alone, bounded, unbounded.
  double peak[3][3] = {};
  // The smoke run leaves out the unbounded runs: each host start under the
  // sanitizers costs seconds, and the bounded path is the one to keep whole.
  const int kinds = bench::Count(3, 2);
  for (int r = 0; r < bestOf; ++r)
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < kinds; ++k) {
        const double mb = PeakMb(dir, tables[i], k == 0 ? nullptr : &on, frames, k == 2);
        peak[k][i] = r == 0 ? mb : std::min(peak[k][i], mb);
      }
  std::printf("peak resident set, %d frames (least of %d runs)\n", frames, bestOf);
  std::printf("  %-16s %12s %17s %17s\n", "added elements", "host alone", "renderer", "renderer, before");
  for (int i = 0; i < 3; ++i)
    std::printf("  %-16d %9.1f MB %14.1f MB %14.1f MB\n", counts[i], peak[0][i], peak[1][i], peak[2][i]);
  double per[3];
  for (int k = 0; k < 3; ++k) per[k] = (peak[k][2] - peak[k][0]) / counts[2];
  std::printf("  per added element (0 to %d): host alone %.3f MB; the renderer's own (less the host's) %.3f MB, "
              "before the frame queue's bound %.3f MB\n",
              counts[2], per[0], per[1] - per[0], per[2] - per[0]);
  bench::Aim("an added element costs the renderer under 0.5 MB more than the host", per[1] - per[0] < 0.5);

  // Over time: the README's demo (its shadow maps, ball trails 0.6).
  const int shortFrames = bench::Count(std::min(600, longFrames), 12), longRun = bench::Count(longFrames, 24);
  double early[2] = {}, late[2] = {};
  for (int k = 0; k < kinds - 1; ++k) {
    early[k] = PeakMb(dir, demoTable, &demo, shortFrames, k == 1);
    late[k] = PeakMb(dir, demoTable, &demo, longRun, k == 1);
  }
  const double hostLate = PeakMb(dir, demoTable, nullptr, longRun);
  std::printf("the demo, shadow maps and ball trails 0.6: peak resident set after %d frames and after %d\n",
              shortFrames, longRun);
  std::printf("  renderer          %8.1f MB %8.1f MB (%.3fx)\n", early[0], late[0], late[0] / early[0]);
  std::printf("  renderer, before  %8.1f MB %8.1f MB (%.3fx)\n", early[1], late[1], late[1] / early[1]);
  std::printf("  host alone                    %8.1f MB\n", hostLate);
  bench::Aim("the demo's long run holds under 1.1x its 600-frame run", late[0] < 1.1 * early[0]);
  fs::remove_all(dir);
  return 0;
}
