// The flipper extension in pinball-host: a table whose script carries its
// physics document (with a rotation-speed chart) and sets its left flipper's
// FlipperExt speeds. JIX ties both flippers to their host objects by place,
// and the left flipper, flipped by its key, turns at the chart's speed step
// by step from the solenoid's start (the host gives its omega at the change
// and again before every step of the travel), scaled by its FlipperExt's
// Omega; past the chart's end its last speed once, then the host's own speed
// scaled; then it is let go at the doubled release speed.
// The script's
// Physics.SetMaterial refuses only a name without a body.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

// The stand-in host's document with a chart of its own: 10 % at the
// solenoid's start, 30 % at 20 ms, 50 % from 40 ms on; one step of 1/240 s
// after the start it gives 14.2 %.
const tablebuilder::PhysicsDocument kChartDocument{.name = "Chart test", .chart = "{0,10},{20,30},{40,50}"};
constexpr double kFps = 240;
constexpr double kOnOmega = 72;        // the host's 36, Omega put to twice the document's
constexpr double kReleaseOmega = -36;  // the host's -18, ReleaseOmega put to 36
constexpr double kHostOmega = 36;      // the document's, where no Omega is put

double ChartPercent(double ms) {
  if (ms <= 20) return 10 + ms;
  if (ms <= 40) return 30 + (ms - 20);
  return 50;
}

struct Row {
  int tick = 0;
  int joint = 0;
  std::string flipper;
  bool on = false;
  double angle = 0, omega = 0;
};

std::vector<Row> ReadTrace(const fs::path& path) {
  std::vector<Row> rows;
  std::istringstream in(host_runner::ReadText(path));
  Row r;
  int on = 0;
  while (in >> r.tick >> r.joint >> r.flipper >> on >> r.angle >> r.omega) {
    r.on = on != 0;
    rows.push_back(r);
  }
  return rows;
}

TEST(FlipperExtInHost, LeftFlipperTurnsAtTheChartsSpeedAndIsLetGoAtItsReleaseSpeed) {
  const fs::path dir = host_runner::FreshDir("flipper_ext", "chart");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_FLIPPER_PROBE_PATH, jix, fs::copy_options::overwrite_existing);

  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  std::string script;
  script += tablebuilder::PhysicsDocumentComment(kChartDocument);
  script += "Dim LeftExt\r\nSet LeftExt = xJIX.Flipper(\"LeftFlipper\")\r\n"
            "LeftExt.Omega = 72\r\nLeftExt.ReleaseOmega = 36\r\n"
            "xJIX.Physics.SetMaterial \"RightFlipper\", 0.5\r\n"
            "xJIX.Physics.SetMaterial \"NoSuchObject\", 0.5\r\n";
  spec.script = script + *spec.script;
  const fs::path table = host_runner::WriteTable(dir, spec, "table.fpt");

  const fs::path trace = dir / "flippers.txt";
  // A small window: the flipper trace is read, never pixels.
  host_runner::WriteHostWindow(dir, false, 320, 240);
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["JIX_TEST_FLIPPER_TRACE"] = trace.string();
  const std::string log = (dir / "log.txt").string();
  const host_runner::Exit e = host_runner::Spawn({PINBALL_HOST_PATH, "--table", table.string(), "--frames", "60",
                                                  "--key", "20:lshift:down", "--key", "40:lshift:up", "--load",
                                                  jix.string()},
                                                 env, log);
  const std::string hostLog = host_runner::ReadText(log);
  ASSERT_TRUE(e.exited && e.code == 0) << hostLog;
  // A table object's own material: only the name without a body is refused.
  const std::string refused = "**ERR: SetMaterial - dont exist or is not supported.";
  const std::size_t at = hostLog.find(refused);
  EXPECT_NE(at, std::string::npos) << hostLog;
  EXPECT_EQ(hostLog.find(refused, at + 1), std::string::npos) << hostLog;

  std::vector<Row> left;
  bool rightNamed = false;
  for (const Row& r : ReadTrace(trace)) {
    if (r.flipper == "LeftFlipper") left.push_back(r);
    rightNamed = rightNamed || r.flipper == "RightFlipper";
  }
  ASSERT_GT(left.size(), 100u) << "both joints are tied to their host flippers by place\n"
                               << host_runner::ReadText(trace).substr(0, 400);
  EXPECT_TRUE(rightNamed);

  // The first step with the solenoid on is the first after the host's omega.
  std::size_t first = 0;
  while (first < left.size() && !left[first].on) ++first;
  ASSERT_LT(first, left.size()) << "the key turned the solenoid on";
  const double start = left[first - 1].angle;
  EXPECT_NEAR(start, 120, 0.01) << "at rest before";

  const double dt = 1.0 / kFps;
  int followed = 0;
  for (std::size_t i = first; i < left.size() && left[i].on; ++i) {
    const Row& r = left[i];
    if (std::fabs(r.angle - start) > 55) break;  // the end of its swing is near
    const int k = int(i - first) + 1;           // steps since the host's omega
    // The chart's clock runs from the solenoid's start: step k is k steps
    // into the chart; the first step past its end (40 ms) has its last
    // speed, the later ones the host's own speed, scaled.
    const double ms = k * 1000.0 / kFps;
    const bool pastTheEnd = (k - 1) * 1000.0 / kFps > 40;
    const double expected = (pastTheEnd ? 100 : ChartPercent(ms)) * 0.01 * kOnOmega;
    EXPECT_NEAR(r.omega, expected, expected * 0.002) << "step " << k;
    // The blade turned by that speed over the step (a positive omega turns
    // the heading down).
    const double turned = (left[i - 1].angle - r.angle) * 3.14159265358979 / 180.0;
    EXPECT_NEAR(turned, r.omega * dt, std::fabs(r.omega * dt) * 0.02 + 1e-4) << "step " << k;
    ++followed;
  }
  EXPECT_GE(followed, 8) << "the flip was followed over its travel";

  // Released: the release speed, doubled by ReleaseOmega.
  std::size_t released = first;
  while (released < left.size() && left[released].on) ++released;
  ASSERT_LT(released, left.size()) << "the key's release turned the solenoid off";
  EXPECT_NEAR(left[released].omega, kReleaseOmega, 0.02);
  EXPECT_NEAR(left.back().angle, 120, 0.01) << "back at rest at the end";
}


// The flippers' extension items in pinball-host: xJIX.CreateAllExt makes
// "<flipper>ext" items and binds the table's OnPreHitFlipperExt, which gets
// the flipper's FlipperExt at every pre-hit (and says which, with the physics
// tick) and puts a bouncier material on it for that hit alone. The ball
// comes down on the flippers and the left one is flipped. At every hit the
// material is the class's again once the contact ended, and the contact
// filter keeps the first point: on the flat edge of this host's blade the
// contact normal stands square to the edge.
TEST(FlipperExtInHost, ExtensionItemsGetEveryPreHitAndTheirMaterialHoldsForOneHit) {
  const fs::path dir = host_runner::FreshDir("flipper_ext", "hits");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_FLIPPER_PROBE_PATH, jix, fs::copy_options::overwrite_existing);

  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  std::string script;
  script += tablebuilder::PhysicsDocumentComment(kChartDocument);
  script +=
      "xJIX.CreateAllExt\r\n"
      "Dim hits\r\nhits = 0\r\n"
      "Sub OnPreHitFlipperExt(f)\r\n"
      "  hits = hits + 1\r\n"
      "  FuturePinball.AddDebugText \"prehit \" & xJIX.NewtonCounter & \" \" & (f Is LeftFlipperExt) & \" \" & "
      "(f Is RightFlipperExt)\r\n"
      "  f.SetMaterial 0.95\r\n"
      "End Sub\r\n";
  spec.script = script + *spec.script;
  const fs::path table = host_runner::WriteTable(dir, spec, "table.fpt");

  const fs::path hitsFile = dir / "hits.txt";
  host_runner::WriteHostWindow(dir, false, 320, 240);
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["JIX_TEST_FLIPPER_HITS"] = hitsFile.string();
  const fs::path trace = dir / "flippers.txt";
  env["JIX_TEST_FLIPPER_TRACE"] = trace.string();
  const std::string log = (dir / "log.txt").string();
  // The flip with the ball rolling on the blade, and the run's end soon
  // after its release, which ends what the checks read.
  const host_runner::Exit e = host_runner::Spawn({PINBALL_HOST_PATH, "--table", table.string(), "--frames", "412",
                                                  "--key", "380:lshift:down", "--key", "410:lshift:up", "--load",
                                                  jix.string()},
                                                 env, log);
  const std::string hostLog = host_runner::ReadText(log);
  ASSERT_TRUE(e.exited && e.code == 0) << hostLog;

  struct Hit {
    int tick = 0;
    std::string name;
    int points = 0;
    bool dropped = false;
    double elasticity = 0;
  };
  std::vector<Hit> hits;
  std::istringstream in(host_runner::ReadText(hitsFile));
  Hit h;
  int dropped = 0;
  while (in >> h.tick >> h.name >> h.points >> dropped >> h.elasticity) {
    h.dropped = dropped != 0;
    hits.push_back(h);
  }
  ASSERT_GE(hits.size(), 5u) << "the ball came down on the flippers\n" << hostLog;
  bool left = false;
  for (const Hit& x : hits) {
    const bool isLeft = x.name == "LeftFlipper";
    left = left || isLeft;
    EXPECT_TRUE(isLeft || x.name == "RightFlipper") << x.name;
    // The script's handler ran for this pre-hit, with this flipper's object.
    const std::string said = "AddDebugText: prehit " + std::to_string(x.tick) + (isLeft ? " True False" : " False True");
    EXPECT_NE(hostLog.find(said), std::string::npos) << said << "\n" << hostLog;
    EXPECT_GE(x.points, 1) << "tick " << x.tick;
    // The document's intermediate rubber, back after the hit's 0.95.
    EXPECT_NEAR(x.elasticity, 0.8, 1e-4) << "tick " << x.tick;
    EXPECT_FALSE(x.dropped) << "tick " << x.tick;
  }
  EXPECT_TRUE(left);

  // The flip with the ball on the blade: past the chart's end (40 ms, ten
  // steps) its last speed (50 %) once, then the host's own speed, which the
  // host gives again before every step while the blade travels (the ball
  // takes a little of it within a step).
  std::vector<Row> flip;
  for (const Row& r : ReadTrace(trace)) {
    if (r.flipper != "LeftFlipper" || r.tick < 1400) continue;
    if (r.on) flip.push_back(r);
    else if (!flip.empty()) break;
  }
  ASSERT_GT(flip.size(), 14u);
  EXPECT_NEAR(flip[9].omega, 0.5 * kHostOmega, 0.5) << "tick " << flip[9].tick;
  int plain = 0;
  for (std::size_t k = 10; k < flip.size() && std::fabs(flip[k].omega) > 1e-3; ++k) {
    EXPECT_NEAR(flip[k].omega, kHostOmega, 0.5) << "tick " << flip[k].tick;
    ++plain;
  }
  EXPECT_GE(plain, 3) << "the blade travelled on past the chart";
}


// The mechanics scene of the demo carries the same chart and doubled Omega:
// its left flipper, flipped by its key before the scene's box takes the
// table (and its flippers) at frame 10, turns at the chart's speed.
TEST(FlipperExtInHost, TheMechanicsDemosLeftFlipperSwingsByItsChart) {
  const fs::path dir = host_runner::FreshDir("flipper_ext", "mechanics");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_FLIPPER_PROBE_PATH, jix, fs::copy_options::overwrite_existing);
  // Without the shadow maps, most of the run's start: the flippers are read.
  const fs::path table = host_runner::WriteTable(
      dir, tablebuilder::MechanicsDemoTable(tablebuilder::Mechanics::On, tablebuilder::DemoShadows::Off), "table.fpt");
  const fs::path trace = dir / "flippers.txt";
  host_runner::WriteHostWindow(dir, false, 320, 240);
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["JIX_TEST_FLIPPER_TRACE"] = trace.string();
  const std::string log = (dir / "log.txt").string();
  const host_runner::Exit e = host_runner::Spawn({PINBALL_HOST_PATH, "--table", table.string(), "--frames", "14",
                                                  "--key", "3:lshift:down", "--key", "10:lshift:up", "--load",
                                                  jix.string()},
                                                 env, log);
  ASSERT_TRUE(e.exited && e.code == 0) << host_runner::ReadText(log);
  std::vector<Row> left;
  for (const Row& r : ReadTrace(trace))
    if (r.flipper == "LeftFlipper") left.push_back(r);
  std::size_t first = 0;
  while (first < left.size() && !left[first].on) ++first;
  ASSERT_LT(first + 8, left.size()) << "the key turned the solenoid on";
  // The first steps follow the chart's rise, scaled by the doubled Omega.
  for (int k = 1; k <= 8; ++k) {
    const double expected = ChartPercent(k * 1000.0 / kFps) * 0.01 * kOnOmega;
    EXPECT_NEAR(left[first + std::size_t(k) - 1].omega, expected, expected * 0.002) << "step " << k;
  }
}

}  // namespace
