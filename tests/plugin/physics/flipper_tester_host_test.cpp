// The flipper tester in pinball-host: a test copy of JIX runs "Rain drops
// (user)" on the table's LeftFlipper (the ball dropped above the blade, the
// solenoid fired a set number of steps after its release) and writes the
// world's ball and flipper after every step beside what the tester recorded.
// The tester's path is the ball's path in the world step for step, its
// firing is where the host's flipper turned on, and the hit it measured is
// one the world shows: the ball leaves the blade faster than it came.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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


struct BallRow {
  int tick = 0;
  double x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
  bool on = false;
  double angle = 0;
  double Speed() const { return std::sqrt(vx * vx + vy * vy + vz * vz); }
};
struct Path {
  int start = 0;
  std::vector<std::array<double, 3>> points;
};
struct Result {
  double contact = 0, speed = 0;
  int fireStep = 0;
};

struct HostRun {
  std::map<int, BallRow> balls;
  std::vector<Path> paths;
  std::vector<Result> results;
  std::string log;
};

struct FlipperRow {
  int tick = 0;
  bool on = false;
  double omega = 0, extOmega = 0;
};

HostRun Play(const char* name, int delay, const std::vector<std::string>& keys = {},
             std::vector<FlipperRow>* flipper = nullptr) {
  HostRun run;
  const fs::path dir = host_runner::FreshDir("flipper_tester", name);
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_TESTER_PROBE_PATH, jix, fs::copy_options::overwrite_existing);
  tablebuilder::TableSpec layout = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  std::string script;
  script += tablebuilder::PhysicsDocumentComment({.name = "Tester", .chart = std::nullopt});
  // An extension for the flipper: its hits are measured.
  script += "Dim LeftExt\r\nSet LeftExt = xJIX.Flipper(\"LeftFlipper\")\r\n";
  layout.script = script + *layout.script;
  const fs::path table = host_runner::WriteTable(dir, layout, "table.fpt");
  const fs::path out = dir / "tester.txt";
  // A small window: the tester's and the world's records are read, never pixels.
  host_runner::WriteHostWindow(dir, false, 320, 240);
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["JIX_TEST_TESTER_OUT"] = out.string();
  env["JIX_TEST_TESTER_START"] = "200";
  env["JIX_TEST_TESTER_DELAY"] = std::to_string(delay);
  if (flipper) env["JIX_TEST_TWEAK_PAGE"] = "1";
  const std::string log = (dir / "log.txt").string();
  std::vector<std::string> args = {PINBALL_HOST_PATH, "--table", table.string(), "--frames", "300"};
  for (const std::string& k : keys) {
    args.push_back("--key");
    args.push_back(k);
  }
  args.push_back("--load");
  args.push_back(jix.string());
  const host_runner::Exit e = host_runner::Spawn(args, env, log);
  run.log = host_runner::ReadText(log);
  EXPECT_TRUE(e.exited && e.code == 0) << run.log;
  std::istringstream in(host_runner::ReadText(out));
  std::string kind;
  while (in >> kind) {
    if (kind == "B") {
      BallRow b;
      int on = 0;
      in >> b.tick >> b.x >> b.y >> b.z >> b.vx >> b.vy >> b.vz >> on >> b.angle;
      b.on = on != 0;
      run.balls[b.tick] = b;
    } else if (kind == "T") {
      run.paths.emplace_back();
      in >> run.paths.back().start;
    } else if (kind == "P") {
      std::array<double, 3> p{};
      int hit = 0;
      in >> p[0] >> p[1] >> p[2] >> hit;
      if (!run.paths.empty()) run.paths.back().points.push_back(p);
    } else if (kind == "F") {
      FlipperRow f;
      int on = 0;
      in >> f.tick >> on >> f.omega >> f.extOmega;
      f.on = on != 0;
      if (flipper) flipper->push_back(f);
    } else if (kind == "R") {
      Result r;
      in >> r.contact >> r.speed >> r.fireStep;
      run.results.push_back(r);
    }
  }
  return run;
}

TEST(FlipperTesterInHost, RecordedPathFiringAndHitMatchTheWorld) {
  const HostRun run = Play("user", 20);
  ASSERT_GT(run.balls.size(), 100u) << run.log;
  ASSERT_EQ(run.paths.size(), 1u) << "one hit, stored once";
  const Path& path = run.paths.front();
  ASSERT_GT(path.points.size(), 20u);
  // Step for step the ball the world moved.
  for (std::size_t k = 0; k < path.points.size(); ++k) {
    const auto it = run.balls.find(path.start + int(k));
    ASSERT_NE(it, run.balls.end()) << k;
    EXPECT_NEAR(path.points[k][0], it->second.x, 1e-3) << k;
    EXPECT_NEAR(path.points[k][1], it->second.y, 1e-3) << k;
    EXPECT_NEAR(path.points[k][2], it->second.z, 1e-3) << k;
  }
  // The path starts at the firing: the host's flipper was off before it
  // (the tester turned it off to place the ball) and turned on within the
  // host's next frame.
  const BallRow& before = run.balls.at(path.start - 1);
  EXPECT_FALSE(before.on);
  int firstOn = -1;
  for (int t = path.start; t < path.start + 12 && firstOn < 0; ++t)
    if (run.balls.count(t) && run.balls.at(t).on) firstOn = t;
  EXPECT_GE(firstOn, path.start) << "the solenoid turned on at the tester's firing";
  // The ball was released still, 20 steps before the firing: it was falling
  // then, not yet on the blade.
  const BallRow& release = run.balls.at(path.start - 20);
  EXPECT_LT(release.Speed(), 60) << "just released";
  // The hit: measured, and the world's ball left the blade faster than it
  // came down onto it.
  ASSERT_EQ(run.results.size(), 1u) << run.log;
  const Result& r = run.results.front();
  EXPECT_EQ(r.fireStep, 20) << "steps from the release to the firing";
  EXPECT_GE(r.contact, 0.0);
  EXPECT_LE(r.contact, 1.0);
  EXPECT_GT(r.speed, 0.0);
  double fastestAfter = 0;
  for (std::size_t k = 0; k < path.points.size(); ++k)
    fastestAfter = std::max(fastestAfter, run.balls.at(path.start + int(k)).Speed());
  EXPECT_GT(fastestAfter, run.balls.at(path.start).Speed() + 100) << "the flipper struck the ball";
}

// The Flippers Tweaks page in the host: with LeftFlipper chosen, five Right
// presses on its Omega row (0.01 each) reach its extension in the frames
// the page draws, and the next flip of the left flipper, once the menu is
// closed (the open menu keeps Shift from the game), turns at that speed
// (the host's 36 scaled by 36.05 / 36).
TEST(FlipperTesterInHost, SelectedFlipperOmegaRowDrivesTheFlip) {
  std::vector<std::string> keys;
  for (int f = 80; f < 90; f += 2) {
    keys.push_back(std::to_string(f) + ":0x27:down");
    keys.push_back(std::to_string(f + 1) + ":0x27:up");
  }
  keys.push_back("120:0xc0:down");  // the menu key
  keys.push_back("121:0xc0:up");
  keys.push_back("150:lshift:down");
  keys.push_back("180:lshift:up");
  std::vector<FlipperRow> rows;
  const HostRun run = Play("page", 0, keys, &rows);
  ASSERT_GT(rows.size(), 200u) << run.log;
  // Before the presses the extension holds the document's speed.
  EXPECT_NEAR(rows.front().extOmega, 36, 1e-4);
  EXPECT_NEAR(rows.back().extOmega, 36.05, 1e-4) << run.log;
  const FlipperRow* firstOn = nullptr;
  for (const FlipperRow& r : rows)
    if (r.on && !firstOn) firstOn = &r;
  ASSERT_NE(firstOn, nullptr) << "the key flipped the left flipper";
  EXPECT_NEAR(firstOn->extOmega, 36.05, 1e-4) << "the edit came before the flip";
  EXPECT_NEAR(std::fabs(firstOn->omega), 36.05, 1e-3) << "tick " << firstOn->tick;
}

}  // namespace
