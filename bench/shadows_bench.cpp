// Shadow maps on the demo table in the stand-in host, in one run: the full
// build of its maps from the geometry the host draws (JIX's capture frame,
// the demo's own lights and amounts), casts per second over that build, and
// the load of the same maps from the cache at the next start, with the ratio
// of the two (aim: the load at least 20x faster, the median of the rounds'
// ratios beaten by more than its spread). Each round builds and then loads
// (the load needs the build's cache, so their order cannot turn). The times
// are those JIX logs for the maps alone, so host start-up and frames do not
// count. Each run is 12 frames: the maps are made once the table has drawn
// a few.
// Usage: bench_shadows [rounds, 5]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_aim.h"
#include "host_bench.h"

namespace {

namespace fs = std::filesystem;

struct MapsLine {
  bool found = false;
  unsigned long long casts = 0;
  double seconds = 0;
};

// The last "Shadow maps: ..." line of `log` that says `what` ("built" or
// "loaded from the cache"), with its cast count (built) and its time.
MapsLine FindMapsLine(const std::string& log, const std::string& what) {
  MapsLine m;
  for (std::size_t at = log.find("Shadow maps: "); at != std::string::npos; at = log.find("Shadow maps: ", at + 1)) {
    const std::size_t eol = log.find('\n', at);
    const std::string line = log.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    if (line.find(" lights " + what) == std::string::npos) continue;
    // "built (N casts) in X s, saved in PATH" or "loaded from the cache
    // PATH in X s": the time is the " in " followed by a number and " s".
    for (std::size_t in = line.find(" in "); in != std::string::npos; in = line.find(" in ", in + 1)) {
      char* end = nullptr;
      const double seconds = std::strtod(line.c_str() + in + 4, &end);
      if (end == line.c_str() + in + 4 || std::strncmp(end, " s", 2) != 0) continue;
      m.seconds = seconds;
      m.found = true;
      break;
    }
    const std::size_t castsAt = line.find(" lights built (");
    if (castsAt != std::string::npos) m.casts = std::strtoull(line.c_str() + castsAt + 15, nullptr, 10);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path dir = fs::temp_directory_path() / ("bench_shadows_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  std::string error;
  tablebuilder::TableSpec demo = tablebuilder::DemoTable(tablebuilder::DemoPlay::Auto, tablebuilder::DemoShadows::On);
  if (!tablebuilder::WriteTable((dir / "demo.fpt").string(), demo, &error)) {
    std::fprintf(stderr, "cannot write the table: %s\n", error.c_str());
    return 1;
  }
  RealitySettings reality;
  reality.rendererState = 2;  // the new renderer allowed, as the maps need it
  const fs::path jix = dir / "jix";
  const fs::path lib = host_bench::InstallJix(jix, [](Settings& s) { s.lightSystem = 3; }, &reality);
  const fs::path cache = jix / "Cache" / "demo-shadows.zip";
  const fs::path log = jix / "JIX_debug.log";
  const std::vector<std::string> args = {"--table", (dir / "demo.fpt").string(), "--frames", "12", "--load",
                                         lib.string()};

  std::vector<double> build, load, ratios, castsPerSecond;
  unsigned long long casts = 0;
  for (int r = 0; r < repeats; ++r) {
    std::error_code ec;
    fs::remove(cache, ec);
    fs::remove(log, ec);
    host_bench::RunOnce(dir, args);
    const MapsLine built = FindMapsLine(host_runner::ReadText(log), "built");
    host_bench::RunOnce(dir, args);
    const MapsLine loaded = FindMapsLine(host_runner::ReadText(log), "loaded from the cache");
    if (!built.found || !loaded.found || built.seconds <= 0 || loaded.seconds <= 0) {
      std::fprintf(stderr, "the maps were not built and then loaded (see %s):\n%s\n", dir.c_str(),
                   host_runner::ReadText(log).c_str());
      return 1;
    }
    build.push_back(built.seconds);
    load.push_back(loaded.seconds);
    ratios.push_back(built.seconds / loaded.seconds);
    castsPerSecond.push_back(double(built.casts) / built.seconds);
    casts = built.casts;
  }
  const bench::Figure ratio = bench::MedianAndSpread(ratios);
  std::printf("demo table's shadow maps in pinball-host (medians of %d rounds)\n", repeats);
  std::printf("  shadow casts per second:  %.1f (%llu casts)\n", bench::MedianAndSpread(castsPerSecond).value, casts);
  std::printf("  full build:               %.3f s\n", bench::MedianAndSpread(build).value);
  std::printf("  cache load:               %.3f s\n", bench::MedianAndSpread(load).value);
  std::printf("  build / load:             %.1fx +- %.1f\n", ratio.value, ratio.spread);
  bench::AimAbove("the cache load at least 20x faster than the build", ratio, 20);
  fs::remove_all(dir);
  return 0;
}
