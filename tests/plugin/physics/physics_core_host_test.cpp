// The physics core in pinball-host with JIX loaded: the host's ball and
// flippers recognised while it builds the table, every physics step run in
// order around the real update, and the ball moving as without JIX while it
// touches no flipper (JIX's settings come from the host's own document).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

struct HostRun {
  bool ok = false;
  std::string log;
  std::vector<std::string> trace;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// In a 320x240 window: these runs read the physics trace and JIX's step
// record, never pixels, and neither depends on the window.
HostRun RunHost(const fs::path& dir, std::vector<std::string> args) {
  host_runner::WriteHostWindow(dir, false, 320, 240);
  const fs::path trace = dir / "trace.txt";
  fs::remove(trace);
  args.insert(args.begin(), {PINBALL_HOST_PATH, "--trace", trace.string()});
  const std::string log = (dir / "log.txt").string();
  const host_runner::Exit e = host_runner::Spawn(args, host_runner::HostEnvironment(dir), log);
  HostRun r;
  r.ok = e.exited && e.code == 0;
  r.log = host_runner::ReadText(log);
  r.trace = Lines(host_runner::ReadText(trace));
  return r;
}

// "frame steps total_steps balls x y z ...": the fields of one trace line.
std::vector<double> Fields(const std::string& line) {
  std::vector<double> out;
  std::istringstream in(line);
  for (double v; in >> v;) out.push_back(v);
  return out;
}

const std::vector<std::string> kStepOrder = {
    "LimitBallSpeeds()",        "++NewtonFrameCount",     "StepFlipperSolenoids()",
    "ScriptPhysicsTick()", "MiniPlayfieldsPreUpdate()", "Real_NewtonUpdate(world, timestep)",
    "MiniPlayfieldsPostUpdate()", "RefreshBallStates()",  "ExpireBallTrail()",
    "SampleFlipperStates()",    "StepFlipperTest()"};

// The demo table's arguments: 200 frames, the right flipper key held from
// frame 100 to 130.
std::vector<std::string> DemoPlay(const fs::path& table) {
  return {"--table", table.string(), "--frames", "200", "--key", "100:rshift:down", "--key", "130:rshift:up"};
}

// The demo table played with JIX's test copy, whose recorder entry the
// recorder plug-in finds, and the plug-in writing every physics step JIX
// reports. One run, made by the first test that asks: the step order is read
// from all of it, and the magnetic field and the values below see their ball
// against its first frames.
struct RecordedRun {
  HostRun run;
  std::vector<std::string> steps;
};
const RecordedRun& RecordedDemoRun() {
  static const RecordedRun recorded = [] {
    const fs::path dir = host_runner::FreshDir("physics_core", "recorded");
    const host_runner::RemoveAtEnd cleanup{dir};
    const fs::path jix = dir / "libJIX.so";
    fs::copy_file(JIX_HOOKS_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);
    const fs::path table = host_runner::WriteTable(dir, tablebuilder::DemoTable(), "table.fpt");
    const fs::path record = dir / "physics.txt";
    setenv("JIX_PHYSICS_RECORD", record.string().c_str(), 1);
    std::vector<std::string> args = DemoPlay(table);
    args.insert(args.end(), {"--load", jix.string(), "--load", PHYSICS_RECORDER_PATH});
    RecordedRun r;
    r.run = RunHost(dir, args);
    unsetenv("JIX_PHYSICS_RECORD");
    r.steps = Lines(host_runner::ReadText(record));
    return r;
  }();
  return recorded;
}

TEST(PhysicsCoreInHost, BallsAndFlippersAreRecognisedAndEveryStepRunsInOrder) {
  const fs::path dir = host_runner::FreshDir("physics_core", "demo");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path table = host_runner::WriteTable(dir, tablebuilder::DemoTable(), "table.fpt");
  const HostRun plain = RunHost(dir, DemoPlay(table));
  ASSERT_TRUE(plain.ok) << plain.log;

  const HostRun& with = RecordedDemoRun().run;
  ASSERT_TRUE(with.ok) << with.log;
  ASSERT_EQ(with.trace.size(), 200u);
  ASSERT_EQ(plain.trace.size(), 200u);

  // The table's building: one widened floor, both flippers' hulls made
  // tangent and their joints recognised, the ball's joint recognised.
  const std::vector<std::string>& steps = RecordedDemoRun().steps;
  const auto first_step = std::find(steps.begin(), steps.end(), "ResetWork()");
  ASSERT_NE(first_step, steps.end()) << with.log;
  const std::vector<std::string> build(steps.begin(), first_step);
  auto count = [&](const std::string& s) { return std::count(build.begin(), build.end(), s); };
  EXPECT_EQ(count("floor widened"), 1);
  EXPECT_EQ(count("flipper hull rebuilt"), 2);
  EXPECT_EQ(count("flipper recognised"), 2);
  EXPECT_EQ(count("ball recognised"), 1);
  EXPECT_EQ(build.front(), "floor widened") << "the floor comes before the flippers and the ball";
  EXPECT_LT(std::find(build.begin(), build.end(), "flipper hull rebuilt") - build.begin(),
            std::find(build.begin(), build.end(), "flipper recognised") - build.begin());

  // After the reset work, the same eleven steps for every physics step; a
  // new ball may be recognised between steps.
  std::vector<std::string> hub;
  for (auto it = first_step + 1; it != steps.end(); ++it)
    if (*it != "ball recognised") hub.push_back(*it);
  ASSERT_EQ(hub.size() % kStepOrder.size(), 0u);
  for (std::size_t i = 0; i < hub.size(); ++i)
    ASSERT_EQ(hub[i], kStepOrder[i % kStepOrder.size()]) << "step " << i;
  const std::vector<double> last = Fields(with.trace.back());
  ASSERT_GE(last.size(), 4u);
  EXPECT_EQ(double(hub.size() / kStepOrder.size()), last[2]) << "one hub pass per host step";

  // JIX's ball mass, damping, rolling friction and gravity are the host's
  // document's: the ball moves exactly as without JIX until it nears the
  // flippers, whose hulls JIX made tangent.
  int compared = 0;
  for (std::size_t f = 0; f < plain.trace.size(); ++f) {
    const std::vector<double> p = Fields(plain.trace[f]);
    if (p.size() < 7 || p[3] != 1 || p[6] > 250) break;
    EXPECT_EQ(with.trace[f], plain.trace[f]) << "frame " << f + 1;
    ++compared;
  }
  EXPECT_GT(compared, 60) << "the ball rolled towards the flippers from the start";
}

// ---- values set directly, in a test copy of JIX ----------------------------------

struct Ball {
  double x, y, z;
};
// The ball of every frame of a trace (one ball in play).
std::vector<Ball> BallTrack(const std::vector<std::string>& trace) {
  std::vector<Ball> out;
  for (const std::string& line : trace) {
    const std::vector<double> f = Fields(line);
    if (f.size() >= 7 && f[3] == 1) out.push_back({f[4], f[5], f[6]});
  }
  return out;
}

// Plays `spec` for `frames` frames with the JIX library at `library` copied
// into `dir`.
HostRun RunJix(const fs::path& dir, const char* library, const tablebuilder::TableSpec& spec, int frames) {
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(library, jix, fs::copy_options::overwrite_existing);
  const fs::path table = host_runner::WriteTable(dir, spec, "table.fpt");
  return RunHost(dir, {"--table", table.string(), "--frames", std::to_string(frames), "--load", jix.string()});
}

// Runs the demo table for `frames` frames with the probe copy of JIX and the
// given values ("" leaves one unset).
HostRun RunProbe(const fs::path& dir, int frames, const std::vector<std::pair<const char*, std::string>>& values) {
  const char* names[] = {"JIX_TEST_BALL_RADIUS", "JIX_TEST_BALL_GRAVITY", "JIX_TEST_SPEED_LIMIT",
                         "JIX_TEST_SLOW_MOTION"};
  for (const char* n : names) unsetenv(n);
  for (const auto& [name, value] : values) setenv(name, value.c_str(), 1);
  HostRun r = RunJix(dir, JIX_PROBE_PATH, tablebuilder::DemoTable(), frames);
  for (const char* n : names) unsetenv(n);
  return r;
}

// The ball of the first 61 frames of a run: all the comparisons below read.
constexpr int kCompared = 61;
std::vector<Ball> FirstBalls(const HostRun& r) {
  const std::ptrdiff_t n = std::min<std::ptrdiff_t>(kCompared, std::ptrdiff_t(r.trace.size()));
  return BallTrack(std::vector<std::string>(r.trace.begin(), r.trace.begin() + n));
}

double Distance(const Ball& a, const Ball& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A field the table script makes pulls the rolling ball towards it: to one
// side of where it rolls without, and only once the script made it.
TEST(PhysicsCoreInHost, AMagneticFieldFromTheScriptPullsTheBall) {
  const fs::path dir = host_runner::FreshDir("physics_core", "magnet");
  const host_runner::RemoveAtEnd cleanup{dir};
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  std::string script = *spec.script;
  const std::string tick = "  If Ticks = 1 Then StartMarquee\r\n";
  const std::size_t at = script.find(tick);
  ASSERT_NE(at, std::string::npos);
  // Across the table at the ball's left, all along it, reaching the whole table.
  script.insert(at + tick.size(), "  If Ticks = 1 Then Set Magnet = xJIX.CreateMagneticField(40, 500, 0, 3000, 4)\r\n");
  script += "\r\nDim Magnet\r\n";
  spec.script = script;
  const HostRun& plain = RecordedDemoRun().run;
  const HostRun pulled = RunJix(dir, JIX_LIBRARY_PATH, spec, kCompared);
  ASSERT_TRUE(plain.ok && pulled.ok) << plain.log << pulled.log;
  const std::vector<Ball> a = FirstBalls(plain), b = BallTrack(pulled.trace);
  ASSERT_EQ(a.size(), std::size_t(kCompared));
  ASSERT_EQ(b.size(), std::size_t(kCompared));
  // The field's x in the physics frame: 40 - width / 2.
  const double fieldX = 40.0 - 0.5 * tablebuilder::DemoTable().width;
  ASSERT_LT(fieldX, a.back().x);
  EXPECT_LT(b.back().x, a.back().x - 10) << "drawn towards the field's side";
  EXPECT_LT(std::abs(b.front().x - a.front().x), 0.1) << "the first frame is the ball's start";
}

TEST(PhysicsCoreInHost, BallSizeGravitySpeedLimitAndSlowMotionChangeTheTrace) {
  const fs::path dir = host_runner::FreshDir("physics_core", "values");
  const host_runner::RemoveAtEnd cleanup{dir};

  const HostRun& base = RecordedDemoRun().run;
  ASSERT_TRUE(base.ok) << base.log;
  const std::vector<Ball> b = FirstBalls(base);
  ASSERT_EQ(b.size(), std::size_t(kCompared));
  EXPECT_NEAR(b[30].y, 13.5, 0.01) << "the host's ball rests on the playfield";

  // A ball of radius 20 rests 20 above the playfield (the host launches it
  // 13.5 above its kicker, so the floor first pushes it out).
  const HostRun big = RunProbe(dir, 60, {{"JIX_TEST_BALL_RADIUS", "20"}});
  ASSERT_TRUE(big.ok) << big.log;
  const std::vector<Ball> r = BallTrack(big.trace);
  ASSERT_EQ(r.size(), 60u);
  EXPECT_NEAR(r.back().y, 20.0, 0.15) << "frame 1: " << r.front().y;

  // Half the gravity: about half the way down the slope in the same time
  // (the rolling friction does not scale with it).
  const HostRun half = RunProbe(dir, 61, {{"JIX_TEST_BALL_GRAVITY", "2000"}});
  ASSERT_TRUE(half.ok) << half.log;
  const std::vector<Ball> h = BallTrack(half.trace);
  ASSERT_EQ(h.size(), 61u);
  const double ratio = (h[60].z - h[0].z) / (b[60].z - b[0].z);
  EXPECT_GT(ratio, 0.4) << ratio;
  EXPECT_LT(ratio, 0.6) << ratio;

  // Ten times the gravity makes the ball fast; a limit of 1050 caps it: no
  // frame moves it further than 1/60 s at the limit plus one step's gravity.
  const HostRun fast = RunProbe(dir, 60, {{"JIX_TEST_BALL_GRAVITY", "40000"}});
  const HostRun capped = RunProbe(dir, 60, {{"JIX_TEST_BALL_GRAVITY", "40000"}, {"JIX_TEST_SPEED_LIMIT", "1050"}});
  ASSERT_TRUE(fast.ok && capped.ok) << fast.log << capped.log;
  auto fastest = [](const std::vector<Ball>& track) {
    double most = 0;
    for (std::size_t i = 1; i < track.size(); ++i) most = std::max(most, Distance(track[i], track[i - 1]));
    return most;
  };
  const double perFrameCap = (1050.0 + 40000.0 / 240.0) / 60.0;
  EXPECT_GT(fastest(BallTrack(fast.trace)), perFrameCap);
  EXPECT_LE(fastest(BallTrack(capped.trace)), perFrameCap);
  // Without a limit of its own, the table runs unlimited: the root script
  // object, made when the host's engine took JIX's library item, switched
  // off the 1300 the library starts with.
  EXPECT_GT(fastest(BallTrack(fast.trace)), (1300.0 + 40000.0 / 240.0) / 60.0 * 1.1);

  // Slow motion at level 7: after the first 100 steps the ball moves on one
  // drawn frame in five.
  const HostRun slow = RunProbe(dir, 90, {{"JIX_TEST_SLOW_MOTION", "7"}});
  ASSERT_TRUE(slow.ok) << slow.log;
  const std::vector<Ball> s = BallTrack(slow.trace);
  ASSERT_EQ(s.size(), 90u);
  std::vector<int> moved;
  for (std::size_t i = 40; i < s.size(); ++i)
    if (Distance(s[i], s[i - 1]) > 1e-4) moved.push_back(int(i));
  ASSERT_GE(moved.size(), 8u);
  for (std::size_t i = 1; i < moved.size(); ++i) EXPECT_EQ(moved[i] - moved[i - 1], 5) << "frame " << moved[i];
}

}  // namespace
