// The mini-playfield and magnetic-field pages in the stand-in host: the
// table's script makes a box over the whole table that moves its bodies, the
// menu is opened on the desktop list and DEV options by key presses, the
// Mini-Playfield page's Position row lifts the box while the table runs and
// the ball rides up with it (the host's physics trace), and every page's
// frame is read back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "menu_keys.h"
#include "settings/reality_settings.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using menutest::Hold;
using menutest::KeyScript;
using menutest::Tap;

constexpr int kW = 640, kH = 480;
constexpr int kMenuKey = menutest::kVkMenu, kDown = menutest::kVkDown, kRight = menutest::kVkRight,
              kEnter = menutest::kVkEnter, kLeftShift = menutest::kVkLeftShift, kLeftControl = 162;
constexpr int kStep = 10;
constexpr int kLiftPresses = 10;     // Ctrl+left Shift+Right: 5 units each
constexpr float kRest = 13.5f;       // the ball's centre on the playfield
constexpr float kLift = 5.0f * kLiftPresses;

struct Sample {
  int frame = 0;
  int balls = 0;
  float x = 0, y = 0, z = 0;
};

std::map<int, Sample> ReadTrace(const fs::path& path) {
  std::map<int, Sample> out;
  std::istringstream in(host_runner::ReadText(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    Sample s;
    int steps = 0;
    long long total = 0;
    if (!(l >> s.frame >> steps >> total >> s.balls)) continue;
    if (s.balls > 0) l >> s.x >> s.y >> s.z;
    out[s.frame] = s;
  }
  return out;
}

// Pixels of the menu's half of the window that differ by more than 40 on
// some channel.
int MenuHalfChanged(const host::Image& a, const host::Image& b) {
  int n = 0;
  for (int y = 0; y < a.height && y < b.height; ++y)
    for (int x = 0; x < kW / 2 && x < a.width && x < b.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
      if (std::abs(p.r - q.r) > 40 || std::abs(p.g - q.g) > 40 || std::abs(p.b - q.b) > 40) ++n;
    }
  return n;
}

TEST(MiniPlayfieldPagesInHost, ThePositionRowLiftsTheTableUnderTheBallAndEveryPageIsDrawn) {
  host_runner::JixRun run = host_runner::PrepareJix("menus_minipf", "lift", false, kW, kH);
  const host_runner::RemoveAtEnd cleanup{run.dir};
  RealitySettings reality;
  reality.basicMenu = 0;
  std::ofstream(run.dir / "Reality.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&reality), sizeof reality);
  // The demo table (its swinging model left out) whose script makes slot 0
  // over the whole table, moving its bodies, once the world stands: the ball
  // rides the playfield the box lifts.
  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  tablebuilder::RemoveDemoModel(spec);
  spec.script = *spec.script +
                "\r\nDim Lift, LiftTicks\r\n"
                "LiftTicks = 0\r\n"
                "Sub NewtonPhysicsTick()\r\n"
                "  LiftTicks = LiftTicks + 1\r\n"
                "  If LiftTicks = 20 Then\r\n"
                "    Set Lift = xJIX.CreateMiniPlayfield(0, 530, 0, 1100, -30, 300, 265, 550, 0)\r\n"
                "    Lift.PhysicsMove = True\r\n"
                "  End If\r\n"
                "End Sub\r\n";
  const fs::path table = host_runner::WriteTable(run.dir, spec, "table.fpt");

  KeyScript k(61, kStep);
  k.Press(kMenuKey);  // the desktop list
  k.Pass(kDown, 7);  // Camera, Postprocess, Redefine keys, Plugins, Addons, Snapshot utility, DEV options
  k.Pass(kEnter);
  k.Pass(kDown, 4);  // Draw mode, Mode, JIX Textures, Mini-Playfield
  k.Shot("Mini-Playfield", kEnter);
  k.Pass(kDown, 7);  // Idx, Delete, Min, Max, Center, Calc Center, Easing
  k.Shot("Easing", kEnter);
  k.Pass(kEnter);     // its back line
  k.Pass(kDown);      // Position
  k.Pass(kRight, 2);  // the Z column
  const int beforeLift = k.LastFrame() - kStep;  // the first lift press
  const int lifted = k.PressWith(kLeftControl, kRight, kLiftPresses);
  k.Pass(kDown, 10);  // Rotation .. Objects position, Mini-Gravity
  k.Shot("Mini-Gravity", kEnter);
  k.Pass(kEnter);      // its back line
  k.Pass(kDown);       // the back line
  k.Pass(kEnter);      // DEV options, on Mini-Playfield
  k.Pass(kDown);
  k.Shot("Magnetic Fields", kEnter);
  const int last = k.LastFrame() + 40;

  std::vector<std::string> keys = k.Switches();
  Hold(keys, beforeLift - 1, lifted + 1, kLeftShift);  // the big step
  const fs::path trace = run.dir / "trace.txt";
  keys.insert(keys.end(), {"--trace", trace.string(), "--clock-frame-ms", "60"});
  host_runner::PlayJix(run, table, last, kStep, host_runner::HostEnvironment(run.dir), keys);
  ASSERT_TRUE(run.ok) << run.log;

  // The ball lay on the playfield until the row moved the box, then rode up
  // with it and stays there.
  const std::map<int, Sample> samples = ReadTrace(trace);
  ASSERT_TRUE(samples.count(beforeLift) && samples.count(lifted + 20) && samples.count(last - 1))
      << samples.size() << " samples";
  ASSERT_EQ(samples.at(beforeLift).balls, 1);
  EXPECT_NEAR(samples.at(beforeLift).y, kRest, 1.5f);
  EXPECT_NEAR(samples.at(lifted + 20).y, kRest + kLift, 3.0f) << "the ball rides the lifted table";
  EXPECT_NEAR(samples.at(last - 1).y, kRest + kLift, 3.0f);

  // Every page is drawn over the table, and no two alike.
  const host::Image alone = host_runner::SavedFrame(run.dir, 50);
  std::map<std::string, host::Image> frames;
  for (const auto& [page, frame] : k.Shots()) frames[page] = host_runner::SavedFrame(run.dir, frame);
  ASSERT_EQ(frames.size(), 4u);
  for (const auto& [page, image] : frames) {
    EXPECT_GT(MenuHalfChanged(alone, image), 3000) << page << " is drawn";
    for (const auto& [other, otherImage] : frames)
      if (other < page) { EXPECT_GT(MenuHalfChanged(image, otherImage), 1500) << page << " drawn like " << other; }
  }
}

}  // namespace
