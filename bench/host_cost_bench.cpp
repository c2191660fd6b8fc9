// What JIX costs the stand-in host, measured against the same host without
// JIX in the same run (runs alternate, the best of each kept):
//   start   process start to the first frame drawn (a one-frame run) and
//           the shared libraries mapped by then, in pairs of runs with and
//           without JIX in alternating order; aim: JIX adds under 100 ms of
//           CPU (the median of the pairs, beaten by more than its spread),
//           judged so only without valgrind: with it, the same start in
//           instructions, JIX's own part of them (which cannot go below
//           zero) put in ms at the host's own rate, is what is judged.
//   frames  CPU and wall time per frame over the demo table, from the
//           difference of a long and a short run (start-up cancels out),
//           JIX with its defaults and its frame limiter off, then with its
//           lighting left to the host too; both once more with the host's
//           frame-rate line off, which is what asks JIX for its frame
//           statistics, and once more on the demo table without its custom
//           model (drawn by JIX only); the medians of rounds in alternating
//           order with their spread, for information: whole-process rounds
//           scatter by tens of percent. Each row also gives the minor page
//           faults and the voluntary context switches per frame (all
//           threads). The aims (each JIX row adds under 0.5 % to the host's
//           frame) are judged on instructions when valgrind is installed:
//           the same rows under callgrind, JIX's own work frame by frame
//           (what its libraries execute and have the C and C++ libraries
//           and the platform layer do; the driver's and the host's work
//           left out) against the row without JIX, with its spread over the
//           frames, each aim met only when beaten by more than its spread.
// The host inherits the environment: LP_NUM_THREADS=0 keeps the driver's
// work on the host's thread (for profiles); with it, the per-frame faults
// show the allocator trimming the driver's per-frame memory and faulting it
// in again, a cliff that any shift of the heap can cross either way.
//   instructions  (when valgrind is installed) instructions per frame, all
//           threads, under callgrind with the driver on the host's thread:
//           deterministic to about 0.1 %, where the timed rows scatter by
//           10 %; host alone against JIX with its defaults, and against JIX
//           with host lights on the table without its model and with the
//           rate line off; then where the difference goes, by object and by
//           function (the driver's compiled shaders show as "???"), and
//           JIX's own work judged as in `frames`.
//   demo  the README's demo: its table (with the shadow maps its script asks
//           for) and JIX as scripts/demo.sh sets it up (the new renderer,
//           ball trails, table lights fading with distance), against the
//           host alone, then with one of JIX's features off at a time
//           (shadow maps, trails, the custom model, the renderer) and with
//           JIX's defaults: CPU and wall time per frame, llvmpipe's
//           rasteriser threads as the environment leaves them; then (when
//           perf is installed) the same runs sampled with perf, and where
//           each row's CPU a frame goes: JIX's own code, the driver's code,
//           the programs the driver compiled (its shading and rasterising,
//           which a GPU would take), the kernel and the rest (the host, the
//           platform layer, the C and C++ libraries). Callgrind would take
//           hours here: the driver's programs run per pixel.
//   aims  the aims of `frames` on instructions alone (its timed rows left out).
// Usage: bench_host_cost [start|frames|aims|instructions] [frames per long run,
//        1200; per counted run, 30, the first third (at least 10) left out]
//        bench_host_cost demo [frames per long run, 240]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_aim.h"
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

// The timed start-up, judged when `judge` (no instruction count follows:
// the difference of two timed starts scatters by hundreds of ms and can go
// below zero); the host alone's least CPU of a start in ms.
double StartUp(const fs::path& dir, const fs::path& table, const fs::path& jix, bool judge) {
  const std::vector<std::string> plain = {"--table", table.string(), "--frames", "1", "--load", MODULES_PROBE_PATH};
  std::vector<std::string> with = {"--table", table.string(), "--frames", "1", "--load", jix.string(), "--load",
                                   MODULES_PROBE_PATH};
  host_bench::RunOnce(dir, plain);  // warm the file cache
  host_bench::RunOnce(dir, with);
  // Runs in pairs, the order alternating, so that a slow moment of the
  // machine falls on both sides alike; JIX's cost is the CPU a pair adds.
  const int pairs = bench::Count(9, 1);
  std::vector<double> addedCpu, addedWall;
  Cost c0, c1;
  for (int i = 0; i < pairs; ++i) {
    const bool jixFirst = i % 2 == 1;
    Cost a = host_bench::RunOnce(dir, jixFirst ? with : plain);
    Cost b = host_bench::RunOnce(dir, jixFirst ? plain : with);
    if (jixFirst) std::swap(a, b);
    addedCpu.push_back((b.cpu - a.cpu) * 1e3);
    addedWall.push_back((b.wall - a.wall) * 1e3);
    if (i == 0 || a.cpu < c0.cpu) c0 = a;
    if (i == 0 || b.cpu < c1.cpu) c1 = b;
  }
  const bench::Figure cpu = bench::MedianAndSpread(addedCpu);
  const bench::Figure wall = bench::MedianAndSpread(addedWall);
  std::printf("start-up (process start to first frame, %d pairs, the order alternating)\n", pairs);
  std::printf("  without JIX  %8.1f ms wall %8.1f ms CPU (least)  libraries %d at load, %d at exit\n",
              c0.wall * 1e3, c0.cpu * 1e3, Probe(c0.log, "attach"), Probe(c0.log, "detach"));
  std::printf("  with JIX     %8.1f ms wall %8.1f ms CPU (least)  libraries %d at load, %d at exit\n",
              c1.wall * 1e3, c1.cpu * 1e3, Probe(c1.log, "attach"), Probe(c1.log, "detach"));
  std::printf("  JIX adds     %8.1f ms CPU +- %.1f, %8.1f ms wall +- %.1f (medians of the pairs), %d libraries at load\n",
              cpu.value, cpu.spread, wall.value, wall.spread, Probe(c1.log, "attach") - Probe(c0.log, "attach"));
  if (judge) bench::AimBelow("JIX adds under 100 ms of CPU to the start", cpu, 100);
  return c0.cpu * 1e3;
}

// A run's settings: the library (none: the host alone), the host's
// frame-rate line switched off (key F at the second frame) or not, the table.
struct Config {
  const char* name;
  const fs::path* lib;
  bool rateLineOff;
  int baseline;  // the row without JIX that this one is compared with
  const fs::path* table;
};

std::vector<std::string> HostArgs(int frames, const Config& c) {
  std::vector<std::string> a = {"--table", c.table->string(), "--frames", std::to_string(frames)};
  if (c.rateLineOff) a.insert(a.end(), {"--key", "2:70:down", "--key", "3:70:up"});
  if (c.lib) a.insert(a.end(), {"--load", c.lib->string()});
  return a;
}

// The demo table asks JIX for a custom model, which the host alone never
// draws: the same table without it shows JIX's cost apart from drawing what
// the table asked of it. Its path, or empty (and a message).
fs::path TableWithoutModel(const fs::path& dir) {
  const fs::path noModel = dir / "table_no_model.fpt";
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  tablebuilder::RemoveDemoModel(spec);
  std::string error;
  if (!tablebuilder::WriteTable(noModel.string(), spec, &error)) {
    std::fprintf(stderr, "cannot write the table: %s\n", error.c_str());
    return {};
  }
  return noModel;
}

// The rows of `frames`. The stand-in host shows its frame-rate line from the
// start, and JIX then draws its frame statistics over the game and extends
// the line (both on request of that line): the rows without it show what JIX
// costs beyond drawing them; the last two take the custom model out too.
std::vector<Config> FrameRows(const fs::path& table, const fs::path& noModel, const fs::path& jix,
                              const fs::path& jixHostLights) {
  return {{"without JIX", nullptr, false, 0, &table},
          {"JIX, defaults", &jix, false, 0, &table},
          {"JIX, host lights", &jixHostLights, false, 0, &table},
          {"without JIX, no rate line", nullptr, true, 3, &table},
          {"JIX, host lights, no rate line", &jixHostLights, true, 3, &table},
          {"without JIX, no rate line/model", nullptr, true, 5, &noModel},
          {"JIX, host lights, no line/model", &jixHostLights, true, 5, &noModel}};
}

void Frames(const fs::path& dir, const fs::path& table, const fs::path& jix, const fs::path& jixHostLights,
            int frames) {
  const fs::path noModel = TableWithoutModel(dir);
  if (noModel.empty()) return;
  const int shortRun = std::max(1, frames / 6);
  const std::vector<Config> configs = FrameRows(table, noModel, jix, jixHostLights);
  const int kConfigs = int(configs.size());
  std::vector<std::vector<std::string>> lists;
  for (const Config& c : configs) {
    lists.push_back(HostArgs(frames, c));
    lists.push_back(HostArgs(shortRun, c));
  }
  // Every round gives each row its figures; the rows' medians are printed
  // with their spread (the larger distance to a quartile), and each aim is
  // judged on the rounds' own ratios, met only when beaten by more than
  // their spread.
  const int rounds = bench::Count(6, 1);
  const std::vector<std::vector<Cost>> runs = host_bench::Runs(dir, lists, rounds);
  const double n = frames - shortRun;
  std::vector<std::vector<double>> wall(configs.size()), cpu(configs.size()), faults(configs.size()),
      waits(configs.size()), added(configs.size());
  for (const std::vector<Cost>& cost : runs)
    for (int i = 0; i < kConfigs; ++i) {
      wall[i].push_back((cost[2 * i].wall - cost[2 * i + 1].wall) / n * 1e3);
      cpu[i].push_back((cost[2 * i].cpu - cost[2 * i + 1].cpu) / n * 1e3);
      // Where time goes besides computing: fresh pages the allocator had
      // handed back (a heap trimmed and grown again every frame), and threads
      // put to sleep (the CPU waiting for the rasterizer).
      faults[i].push_back((cost[2 * i].faults - cost[2 * i + 1].faults) / n);
      waits[i].push_back((cost[2 * i].waits - cost[2 * i + 1].waits) / n);
    }
  for (int i = 0; i < kConfigs; ++i)
    for (std::size_t r = 0; r < runs.size(); ++r)
      added[i].push_back((cpu[i][r] / cpu[configs[i].baseline][r] - 1) * 100);
  std::printf("per frame over the demo table (%d - %d frames, median +- spread of %d rounds, the order alternating, "
              "frame limiter off)\n",
              frames, shortRun, rounds);
  for (int i = 0; i < kConfigs; ++i) {
    const bench::Figure w = bench::MedianAndSpread(wall[i]), c = bench::MedianAndSpread(cpu[i]);
    std::printf("  %-31s %8.3f +- %.3f ms wall %8.3f +- %.3f ms CPU", configs[i].name, w.value, w.spread, c.value,
                c.spread);
    if (configs[i].lib) {
      const bench::Figure a = bench::MedianAndSpread(added[i]);
      std::printf("   CPU %+6.2f %% +- %.2f", a.value, a.spread);
    } else {
      std::printf("%22s", "");
    }
    std::printf("   %7.1f faults %6.1f waits\n", bench::MedianAndSpread(faults[i]).value,
                bench::MedianAndSpread(waits[i]).value);
  }
}

// ---- instruction counts under callgrind ---------------------------------------

// A callgrind profile reduced to what the comparison needs: the instructions
// executed in all (every thread), by object and by object and function (self
// cost, the callee's share of a call not counted twice).
struct Profile {
  double total = 0;
  std::map<std::string, double> byObject, byFunction;
  // JIX's own work: what its libraries execute themselves and what they have
  // the C and C++ libraries (and any other helper library) do for them; and
  // apart, what they call in the platform layer (the OS: JIX's own key
  // polling and timers, but also the host's calls that a hook hands on). The
  // driver, the host and the stand-ins' physics and script engines are left
  // out: that is work the host asked for or that JIX's features draw.
  double jixOwn = 0, jixPlatform = 0;
  // Frame by frame (a counted run's): all, JIX's own, its platform calls.
  std::vector<double> totalFrames, ownFrames, platformFrames;
  bool ok = false;
};

bool IsJix(const std::string& object) {
  return object == "libJIX.so" || object == "libvordex.so" || object == "libjix_stereo.so";
}

// Where a call out of JIX lands: its own work (0), the platform layer (1),
// or outside JIX's cost (2: the driver, the host, code compiled at run time
// such as the driver's shaders, the physics and script engines).
int CalleeKind(const std::string& object) {
  const auto has = [&](const char* part) { return object.find(part) != std::string::npos; };
  if (object == "libwin.so" || object == "libdinput.so" || object == "libwiimote.so") return 1;
  if (object == "???" || object == "pinball-host" || object == "libopengl32.so" || object == "libNewton.so" ||
      object == "libvbscript.so" || has("swrast") || has("gallium") || has("mesa") || has("LLVM") || has("glapi") ||
      has("libEGL") || has("libGLX") || has("libGL.") || has("libgbm") || has("libdrm") || has("dri") ||
      has("libOpenGL"))
    return 2;
  return 0;
}

// Reads callgrind's output format: names are compressed ("fn=(12) name"
// defines, "fn=(12)" refers), each cost line starts with its positions, and
// the cost line after "calls=" is the callee's inclusive cost.
Profile ReadCallgrind(const fs::path& path) {
  Profile p;
  std::ifstream in(path);
  if (!in) return p;
  std::map<std::string, std::string> names[3];  // objects, files, functions
  auto name = [&](int kind, const std::string& value) {
    if (value.empty() || value[0] != '(') return value;
    const std::size_t close = value.find(')');
    if (close == std::string::npos) return value;
    const std::string id = value.substr(0, close + 1);
    std::string rest = value.substr(close + 1);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (!rest.empty()) names[kind][id] = rest;
    const auto it = names[kind].find(id);
    return it == names[kind].end() ? id : it->second;
  };
  int positions = 1;
  std::string object, function, callee;  // callee: the next call's object, empty for the caller's
  bool callCost = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const char c = line[0];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '*') {
      std::istringstream cost(line);
      std::string skip;
      for (int i = 0; i < positions; ++i) cost >> skip;
      double ir = 0;
      const bool read = bool(cost >> ir);
      if (callCost) {
        // The callee's inclusive cost: JIX's when JIX called a helper.
        callCost = false;
        const std::string to = callee.empty() ? object : callee;
        callee.clear();
        if (read && IsJix(object) && !IsJix(to)) {
          const int kind = CalleeKind(to);
          if (kind == 0) p.jixOwn += ir;
          if (kind == 1) p.jixPlatform += ir;
        }
        continue;
      }
      if (!read) continue;
      if (IsJix(object)) p.jixOwn += ir;
      p.byObject[object] += ir;
      // Code without an object is compiled at run time (the driver's
      // shaders): its addresses differ from run to run, so it counts as one.
      p.byFunction[object == "???" ? std::string("??? code compiled at run time") : object + " " + function] += ir;
      continue;
    }
    const std::size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? std::string() : line.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    if (key == "ob") object = fs::path(name(0, value)).filename().string();
    else if (key == "cob") callee = fs::path(name(0, value)).filename().string();
    else if (key == "fl" || key == "fi" || key == "fe" || key == "cfi" || key == "cfl") name(1, value);
    else if (key == "fn") function = name(2, value);
    else if (key == "cfn") name(2, value);
    else if (key == "calls") callCost = true;
    else if (line.rfind("positions:", 0) == 0) {
      std::istringstream kinds(line.substr(10));
      positions = 0;
      for (std::string k; kinds >> k;) ++positions;
    } else if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      p.total = std::atof(line.c_str() + line.find(':') + 1);
      p.ok = true;
    }
  }
  return p;
}

// valgrind on the PATH, or empty.
std::string FindValgrind() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((fs::path(d) / "valgrind").c_str(), X_OK) == 0) return (fs::path(d) / "valgrind").string();
  return {};
}

// One run of the host under callgrind in a folder of its own (its own copy
// of the table and of JIX's folder, which JIX writes into), the driver on the
// host's thread, callgrind dumping at each entry to the host's swap. Several
// run at once: each runs on one thread.
struct CountedRun {
  fs::path dir;
  pid_t pid = 0;
};

CountedRun StartCounting(const fs::path& dir, const std::string& valgrind, const Config& config, int frames) {
  CountedRun run{dir};
  fs::create_directories(dir / "tmp");
  const fs::path table = dir / config.table->filename();
  fs::copy_file(*config.table, table, fs::copy_options::overwrite_existing);
  fs::path lib;
  if (config.lib) {
    const fs::path from = config.lib->parent_path();
    fs::copy(from, dir / from.filename(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    lib = dir / from.filename() / config.lib->filename();
  }
  Config own = config;
  own.table = &table;
  own.lib = config.lib ? &lib : nullptr;
  std::vector<std::string> argv = {valgrind,
                                   "--tool=callgrind",
                                   "--smc-check=all",  // JIX patches the host's code
                                   "--dump-before=SwapBuffers",
                                   "--callgrind-out-file=" + (dir / "callgrind.out").string(),
                                   PINBALL_HOST_PATH};
  const std::vector<std::string> args = HostArgs(frames, own);
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["LP_NUM_THREADS"] = "0";
  run.pid = host_runner::Start(argv, env, (dir / "log.txt").string());
  return run;
}

// The run's instructions per frame: dump i (from 1) holds the work before the
// i-th swap (the last, unnumbered, the end of the run), and the frames after
// the first `skip` (start-up, the driver compiling its first programs, JIX
// starting the game) are averaged.
Profile FinishCounting(const CountedRun& run, int frames, int skip) {
  int status = 0;
  if (run.pid <= 0 || waitpid(run.pid, &status, 0) != run.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the host failed under valgrind:\n%s\n", host_runner::ReadText(run.dir / "log.txt").c_str());
    std::exit(1);
  }
  const std::string out = (run.dir / "callgrind.out").string();
  Profile sum;
  sum.ok = true;
  const double n = frames - skip;
  for (int i = skip + 1; i <= frames; ++i) {
    const Profile p = ReadCallgrind(out + "." + std::to_string(i));
    if (!p.ok) {
      std::fprintf(stderr, "callgrind wrote no dump %d of %d (a swap missed?)\n", i, frames);
      std::exit(1);
    }
    sum.total += p.total / n;
    sum.jixOwn += p.jixOwn / n;
    sum.jixPlatform += p.jixPlatform / n;
    sum.totalFrames.push_back(p.total);
    sum.ownFrames.push_back(p.jixOwn);
    sum.platformFrames.push_back(p.jixPlatform);
    for (const auto& [k, v] : p.byObject) sum.byObject[k] += v / n;
    for (const auto& [k, v] : p.byFunction) sum.byFunction[k] += v / n;
  }
  if (fs::exists(out + "." + std::to_string(frames + 1))) {
    std::fprintf(stderr, "callgrind wrote more dumps than frames (a second swap per frame?)\n");
    std::exit(1);
  }
  fs::remove_all(run.dir);
  return sum;
}

// The largest differences `with` - `without`, by size either way.
void PrintDifference(const char* what, const std::map<std::string, double>& with,
                     const std::map<std::string, double>& without, int top, double per) {
  std::map<std::string, double> diff = with;
  for (const auto& [k, v] : without) diff[k] -= v;
  std::vector<std::pair<std::string, double>> rows(diff.begin(), diff.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::abs(a.second) > std::abs(b.second); });
  std::printf("    %s:\n", what);
  for (int i = 0; i < top && i < int(rows.size()); ++i) {
    std::string n = rows[i].first;
    if (n.size() > 90) n = n.substr(0, 87) + "...";
    std::printf("      %+12.0f  %+6.3f %%  %s\n", rows[i].second, rows[i].second / per * 100, n.c_str());
  }
}

// Counted runs of each row (StartCounting), three at a time on the cores the
// machine leaves to the benchmark.
std::vector<Profile> CountRows(const fs::path& dir, const std::string& valgrind, const std::vector<Config>& configs,
                               int frames, int skip) {
  const std::size_t n = configs.size();
  constexpr std::size_t kAtOnce = 3;
  std::vector<Profile> per(n);
  std::vector<CountedRun> runs(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= kAtOnce) per[i - kAtOnce] = FinishCounting(runs[i - kAtOnce], frames, skip);
    runs[i] = StartCounting(dir / ("counted" + std::to_string(i)), valgrind, configs[i], frames);
  }
  for (std::size_t i = n > kAtOnce ? n - kAtOnce : 0; i < n; ++i) per[i] = FinishCounting(runs[i], frames, skip);
  return per;
}

// JIX's own work in a row, frame by frame, as a share of its row without JIX
// (that row's median frame): what JIX's libraries execute and have the C and
// C++ libraries do, which cannot go negative, and then with its calls into
// the platform layer too, which hold the host's calls its hooks hand on as
// well: an upper bound. The aim is judged on the upper bound, met only when
// it beats +0.5 % by more than its spread over the frames.
void JudgeOwnWork(const Config& row, const Profile& with, const Profile& base) {
  const double host = bench::MedianAndSpread(base.totalFrames).value;
  if (host <= 0 || with.ownFrames.empty()) {
    std::printf("  %s: no frames counted\n", row.name);
    return;
  }
  std::vector<double> own, bound;
  for (std::size_t f = 0; f < with.ownFrames.size(); ++f) {
    own.push_back(with.ownFrames[f] / host * 100);
    bound.push_back((with.ownFrames[f] + with.platformFrames[f]) / host * 100);
  }
  const bench::Figure o = bench::MedianAndSpread(own), b = bench::MedianAndSpread(bound);
  // Its libraries' code alone (the mean frame), which the own work holds.
  double self = 0;
  for (const auto& [object, ir] : with.byObject)
    if (IsJix(object)) self += ir;
  std::printf("  %s: JIX's own work %+.3f %% +- %.3f of the host's frame (its libraries' code alone %.3f %%),\n"
              "    with its platform calls %+.3f %% +- %.3f\n",
              row.name, o.value, o.spread, self / host * 100, b.value, b.spread);
  const std::string what = std::string(row.name) + ": JIX's own instructions under +0.5 % of the host's frame";
  bench::AimBelow(what.c_str(), b, 0.5);
}

// Start-up in instructions, where its timed pairs scatter by tens of ms:
// the work before the first swap under callgrind (the driver on the host's
// thread) with and without JIX, and JIX's own part of it (its libraries,
// what they have the C and C++ libraries do, and its platform calls: an
// upper bound that cannot go negative), put in ms at the host alone's own
// rate (its timed start's CPU over its instructions). Aim: that under
// 100 ms.
void StartUpInstructions(const fs::path& dir, const fs::path& table, const fs::path& jix, double hostStartMs) {
  const std::string valgrind = FindValgrind();
  if (valgrind.empty()) {
    std::printf("start-up instructions: skipped, valgrind is not installed\n");
    return;
  }
  const std::vector<Config> configs = {{"without JIX", nullptr, false, 0, &table}, {"JIX", &jix, false, 0, &table}};
  const std::vector<Profile> per = CountRows(dir, valgrind, configs, 1, 0);
  const double msPerIr = per[0].total > 0 ? hostStartMs / per[0].total : 0;
  const double own = per[1].jixOwn + per[1].jixPlatform;
  std::printf("start-up instructions (callgrind, LP_NUM_THREADS=0, to the first swap): without JIX %.0f, with JIX "
              "%.0f (%+.1f %%)\n",
              per[0].total, per[1].total, (per[1].total / per[0].total - 1) * 100);
  std::printf("  JIX's own %.0f (its libraries and helpers %.0f, its platform calls %.0f): %.1f ms at the host's rate "
              "(%.1f ms CPU for its %.0f)\n",
              own, per[1].jixOwn, per[1].jixPlatform, own * msPerIr, hostStartMs, per[0].total);
  bench::AimBelow("JIX's own start-up instructions under 100 ms at the host's rate", {own * msPerIr, 0}, 100);
}

// Instructions per frame (all threads) with and without JIX, from callgrind
// runs with the driver on the host's thread: deterministic where the timed
// rows are not, and split by where the difference goes.
void Instructions(const fs::path& dir, const fs::path& table, const fs::path& jix, const fs::path& jixHostLights,
                  int frames) {
  const std::string valgrind = FindValgrind();
  if (valgrind.empty()) {
    std::printf("instructions per frame: skipped, valgrind is not installed\n");
    return;
  }
  const fs::path noModel = TableWithoutModel(dir);
  if (noModel.empty()) return;
  // JIX starts the game a few frames in and the driver compiles what it
  // draws then: frames are steady from about the ninth, ten are left out.
  const int skip = std::max(10, frames / 3);
  const std::vector<Config> configs = {{"without JIX", nullptr, false, 0, &table},
                                       {"JIX, defaults", &jix, false, 0, &table},
                                       {"without JIX, no rate line/model", nullptr, true, 2, &noModel},
                                       {"JIX, host lights, no line/model", &jixHostLights, true, 2, &noModel}};
  const int kConfigs = int(configs.size());
  const std::vector<Profile> per = CountRows(dir, valgrind, configs, frames, skip);
  std::printf("instructions per frame over the demo table (callgrind, LP_NUM_THREADS=0, frames %d to %d)\n", skip + 1,
              frames);
  for (int i = 0; i < kConfigs; ++i) {
    std::printf("  %-31s %14.0f", configs[i].name, per[i].total);
    if (configs[i].lib) {
      const double ratio = per[i].total / per[configs[i].baseline].total;
      std::printf("   ratio %.4f (%+.2f %%)", ratio, (ratio - 1) * 100);
    }
    std::printf("\n");
  }
  for (int i = 0; i < kConfigs; ++i) {
    if (!configs[i].lib) continue;
    const Profile& base = per[configs[i].baseline];
    // JIX's own code apart from what it has the driver do: its library and
    // the libraries it brings.
    double own = 0;
    for (const char* lib : {"libJIX.so", "libvordex.so", "libjix_stereo.so"}) {
      const auto at = per[i].byObject.find(lib);
      if (at != per[i].byObject.end()) own += at->second;
    }
    std::printf("  %s: JIX's own code %.0f per frame (%.3f %% of the host alone), the rest in the driver, its\n"
                "  compiled shaders (\"???\") and the C library\n",
                configs[i].name, own, own / base.total * 100);
    std::printf("  where %s differs from %s (instructions per frame, share of the host alone):\n", configs[i].name,
                configs[configs[i].baseline].name);
    PrintDifference("by object", per[i].byObject, base.byObject, 8, base.total);
    PrintDifference("by function", per[i].byFunction, base.byFunction, 20, base.total);
  }
  // The aim is on JIX's own work (JudgeOwnWork): the rest of the whole
  // difference is the driver drawing what JIX's features add to the frame (the
  // ball path's translucent ball, the ball shadows), which no setting leaves to
  // the host.
  for (int i = 0; i < kConfigs; ++i)
    if (configs[i].lib) JudgeOwnWork(configs[i], per[i], per[configs[i].baseline]);
}

// The aims of `frames`, judged on instructions: the same rows as the timed
// ones under callgrind, each JIX row's own work against its row without JIX.
void FramesJudged(const fs::path& dir, const fs::path& table, const fs::path& jix, const fs::path& jixHostLights,
                  int frames) {
  const std::string valgrind = FindValgrind();
  if (valgrind.empty() || bench::Smoke()) {
    // Whole-process times cannot judge a half-percent aim: none is called.
    std::printf("aims on instructions: not judged (%s)\n",
                bench::Smoke() ? "smoke run" : "valgrind is not installed");
    return;
  }
  const fs::path noModel = TableWithoutModel(dir);
  if (noModel.empty()) return;
  const int skip = std::max(10, frames / 3);
  const std::vector<Config> configs = FrameRows(table, noModel, jix, jixHostLights);
  const std::vector<Profile> per = CountRows(dir, valgrind, configs, frames, skip);
  std::printf("the aims, on instructions per frame over the demo table (callgrind, LP_NUM_THREADS=0, frames %d to %d;\n"
              "counts do not depend on the machine's load, so the runs' order does not matter)\n",
              skip + 1, frames);
  for (std::size_t i = 0; i < configs.size(); ++i) {
    std::printf("  %-31s %14.0f", configs[i].name, per[i].total);
    if (configs[i].lib)
      std::printf("   whole difference %+.3f %%", (per[i].total / per[configs[i].baseline].total - 1) * 100);
    std::printf("\n");
  }
  for (std::size_t i = 0; i < configs.size(); ++i)
    if (configs[i].lib) JudgeOwnWork(configs[i], per[i], per[configs[i].baseline]);
}

// ---- the README's demo --------------------------------------------------------

// JIX as scripts/demo.sh sets it up (make-jix-settings --renderer on
// --trails 0.6), with the renderer or the trails left out.
fs::path InstallDemoJix(const fs::path& dir, bool renderer, bool trails) {
  RealitySettings reality;
  reality.rendererState = renderer ? 2 : 1;
  if (trails) {
    reality.trailsDefault = 1;
    reality.trailsLevel = 0.6;
  }
  return host_bench::InstallJix(
      dir,
      [&](Settings& s) {
        s.lightSystem = renderer ? 3 : 2;
        if (trails) s.trailsState = 1;
        const double falloff[3] = {1, 4, 2};
        std::copy(falloff, falloff + 3, s.attenuation2);
      },
      &reality);
}

fs::path WriteDemoTable(const fs::path& path, tablebuilder::DemoShadows shadows, bool model) {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Auto, shadows);
  if (!model) tablebuilder::RemoveDemoModel(spec);
  std::string error;
  if (!tablebuilder::WriteTable(path.string(), spec, &error)) {
    std::fprintf(stderr, "cannot write the table: %s\n", error.c_str());
    return {};
  }
  return path;
}

// Where a run's CPU goes, in samples: JIX's libraries, the driver's own
// code, the programs the driver compiled at run time (its shading and
// rasterising; perf names them "[JIT]"), the kernel, and everything else (the
// host, the platform layer, the C and C++ libraries, whose copies and fills
// are mostly the driver's).
struct Split {
  double jix = 0, driver = 0, compiled = 0, kernel = 0, rest = 0;
  double Total() const { return jix + driver + compiled + kernel + rest; }
};

void AddSamples(Split& s, const std::string& object, double n) {
  const auto has = [&](const char* part) { return object.find(part) != std::string::npos; };
  if (object == "libJIX.so" || object == "libvordex.so" || object == "libjix_stereo.so")
    s.jix += n;
  else if (object.rfind("[JIT]", 0) == 0)
    s.compiled += n;
  else if (object.rfind("[kernel", 0) == 0)
    s.kernel += n;
  else if (has("swrast") || has("gallium") || has("mesa") || has("LLVM") || has("glapi") || has("libEGL") ||
           has("libGLX") || has("libGL.") || has("libgbm") || has("libdrm") || has("dri") || has("libOpenGL"))
    s.driver += n;
  else
    s.rest += n;
}

// A program on the PATH, or empty.
std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((fs::path(d) / name).c_str(), X_OK) == 0) return (fs::path(d) / name).string();
  return {};
}

constexpr int kSampleHz = 1000;

// One run of the host under perf's CPU-clock sampling (every thread), its
// samples by object; false when perf could not record or report.
bool SampledRun(const fs::path& dir, const std::string& perf, const std::vector<std::string>& args, Split* out) {
  const std::string data = (dir / "perf.data").string();
  std::vector<std::string> record = {perf, "record", "-q", "-e", "cpu-clock", "-F", std::to_string(kSampleHz), "-o",
                                     data, PINBALL_HOST_PATH};
  record.insert(record.end(), args.begin(), args.end());
  const std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  const host_runner::Exit ran = host_runner::Spawn(record, env, (dir / "log.txt").string());
  if (!ran.exited || ran.code != 0) {
    std::fprintf(stderr, "the host failed under perf:\n%s\n", host_runner::ReadText(dir / "log.txt").c_str());
    return false;
  }
  const fs::path report = dir / "perf.txt";
  const host_runner::Exit reported = host_runner::Spawn(
      {perf, "report", "-i", data, "--no-children", "--sort", "dso", "-n", "--stdio", "-q"}, env, report.string());
  if (!reported.exited || reported.code != 0) return false;
  // Lines: "  61.61%  33500  [JIT] tid 27901" (share, samples, object).
  std::istringstream lines(host_runner::ReadText(report));
  *out = {};
  bool any = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string share, object;
    double n = 0;
    if (!(words >> share >> n) || share.empty() || share.back() != '%') continue;
    std::getline(words >> std::ws, object);
    object.erase(object.find_last_not_of(" \t\r") + 1);  // perf pads the column
    AddSamples(*out, object, n);
    any = true;
  }
  fs::remove(data);
  return any;
}

void Demo(const fs::path& dir, int frames) {
  const fs::path table = WriteDemoTable(dir / "demo.fpt", tablebuilder::DemoShadows::On, true);
  const fs::path noMaps = WriteDemoTable(dir / "demo_no_maps.fpt", tablebuilder::DemoShadows::Off, true);
  const fs::path noModel = WriteDemoTable(dir / "demo_no_model.fpt", tablebuilder::DemoShadows::On, false);
  if (table.empty() || noMaps.empty() || noModel.empty()) return;
  // Each row its own JIX folder: JIX keeps its shadow-map cache and its log there.
  const fs::path demo = InstallDemoJix(dir / "demo_jix", true, true);
  const fs::path demoNoMaps = InstallDemoJix(dir / "demo_jix_no_maps", true, true);
  const fs::path demoNoTrails = InstallDemoJix(dir / "demo_jix_no_trails", true, false);
  const fs::path demoNoModel = InstallDemoJix(dir / "demo_jix_no_model", true, true);
  const fs::path demoNoRenderer = InstallDemoJix(dir / "demo_jix_no_renderer", false, true);
  const fs::path defaults = host_bench::InstallJix(dir / "demo_jix_defaults");
  const Config configs[] = {{"host alone", nullptr, false, 0, &table},
                            {"JIX as the demo sets it", &demo, false, 0, &table},
                            {"  shadow maps off", &demoNoMaps, false, 0, &noMaps},
                            {"  trails off", &demoNoTrails, false, 0, &table},
                            {"  custom model off", &demoNoModel, false, 0, &noModel},
                            {"  renderer off", &demoNoRenderer, false, 0, &table},
                            {"JIX at its defaults", &defaults, false, 0, &table}};
  constexpr int kConfigs = int(sizeof configs / sizeof configs[0]);
  // The first start of each builds its shadow maps into its cache; the
  // timed and counted runs then load them, as the demo's second start does.
  std::vector<std::vector<std::string>> first;
  for (const Config& c : configs) first.push_back(HostArgs(12, c));
  Best(dir, first, 1);

  const int shortRun = std::max(1, frames / 6);
  std::vector<std::vector<std::string>> lists;
  for (const Config& c : configs) {
    lists.push_back(HostArgs(frames, c));
    lists.push_back(HostArgs(shortRun, c));
  }
  const int repeats = bench::Count(2, 1);
  const std::vector<Cost> cost = Best(dir, lists, repeats);
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("the README's demo per frame (%d - %d frames, best of %d, frame limiter off, LP_NUM_THREADS %s)\n",
              frames, shortRun, repeats, threads ? threads : "unset: llvmpipe rasterises on its own threads");
  double cpu[kConfigs];
  for (int i = 0; i < kConfigs; ++i) {
    const double n = frames - shortRun;
    const double wall = (cost[2 * i].wall - cost[2 * i + 1].wall) / n;
    cpu[i] = (cost[2 * i].cpu - cost[2 * i + 1].cpu) / n;
    std::printf("  %-26s %8.3f ms wall %8.3f ms CPU", configs[i].name, wall * 1e3, cpu[i] * 1e3);
    if (i > 0) std::printf("   CPU %.2fx the host alone's", cpu[i] / cpu[0]);
    std::printf("\n");
  }
  std::printf("  what each feature adds to the CPU per frame (the demo's row less the row without it):\n");
  for (int i = 2; i <= 5; ++i)
    std::printf("    %-24s %+8.3f ms\n", configs[i].name + 2, (cpu[1] - cpu[i]) * 1e3);

  const std::string perf = FindOnPath("perf");
  if (perf.empty() || bench::Smoke()) {
    std::printf("where it goes: skipped (%s)\n", perf.empty() ? "perf is not installed" : "smoke run");
    return;
  }
  // The same long and short runs once more under perf: the difference of
  // their samples by object is where a frame's CPU goes.
  Split per[kConfigs];
  for (int i = 0; i < kConfigs; ++i) {
    Split runs[2];
    for (int k = 0; k < 2; ++k)
      if (!SampledRun(dir, perf, lists[std::size_t(2 * i + k)], &runs[k])) {
        std::printf("where it goes: skipped (perf could not sample the host)\n");
        return;
      }
    const double scale = 1e3 / kSampleHz / double(frames - shortRun);  // samples to ms a frame
    per[i].jix = (runs[0].jix - runs[1].jix) * scale;
    per[i].driver = (runs[0].driver - runs[1].driver) * scale;
    per[i].compiled = (runs[0].compiled - runs[1].compiled) * scale;
    per[i].kernel = (runs[0].kernel - runs[1].kernel) * scale;
    per[i].rest = (runs[0].rest - runs[1].rest) * scale;
  }
  std::printf("where it goes: CPU ms a frame sampled with perf (%d Hz, every thread), by whose code ran\n", kSampleHz);
  std::printf("  %-26s %8s %10s %10s %10s %10s %10s\n", "", "total", "JIX's own", "driver", "compiled", "kernel",
              "the rest");
  const auto row = [](const char* name, const Split& s) {
    std::printf("  %-26s %8.2f %10.2f %10.2f %10.2f %10.2f %10.2f\n", name, s.Total(), s.jix, s.driver, s.compiled,
                s.kernel, s.rest);
  };
  for (int i = 0; i < kConfigs; ++i) row(configs[i].name, per[i]);
  std::printf("  what each feature adds (the demo's row less the row without it):\n");
  for (int i = 2; i <= 5; ++i) {
    const Split d{per[1].jix - per[i].jix, per[1].driver - per[i].driver, per[1].compiled - per[i].compiled,
                  per[1].kernel - per[i].kernel, per[1].rest - per[i].rest};
    row(configs[i].name + 2, d);
  }
  for (int i : {1, 6})
    std::printf("  %s: JIX's own code %.2f ms a frame (%.1f %% of the row's CPU), the driver and its programs %.2f ms\n",
                configs[i].name, per[i].jix, per[i].Total() > 0 ? per[i].jix / per[i].Total() * 100 : 0.0,
                per[i].driver + per[i].compiled);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "all";
  const int frames = argc > 2 ? std::max(12, std::atoi(argv[2])) : what == "demo" ? 240 : 1200;
  const fs::path dir = host_bench::DemoTableFolder("bench_host_cost");
  if (dir.empty()) return 1;
  const fs::path table = dir / "table.fpt";
  const fs::path jix = InstallJix(dir / "jix", false);
  const fs::path jixHostLights = InstallJix(dir / "jix_host_lights", true);
  if (what == "all" || what == "start") {
    // Under callgrind a smoke run would take minutes: it is left out there.
    const bool count = !bench::Smoke() && !FindValgrind().empty();
    const double hostStartMs = StartUp(dir, table, jix, !count);
    if (count) StartUpInstructions(dir, table, jix, hostStartMs);
  }
  if (what == "all" || what == "frames") Frames(dir, table, jix, jixHostLights, frames);
  if (what == "all" || what == "frames" || what == "aims") FramesJudged(dir, table, jix, jixHostLights, 30);
  // Under callgrind a smoke run would take minutes: it is left out there.
  if ((what == "all" && !bench::Smoke()) || what == "instructions")
    Instructions(dir, table, jix, jixHostLights, argc > 2 ? std::max(24, std::atoi(argv[2])) : 30);
  if (what == "demo") Demo(dir, frames);
  fs::remove_all(dir);
  return 0;
}
