// Addons, Config Ball, Kick and Trails in the stand-in host: reached by keys
// from the desktop list, each page's frame read back, their changes found in
// the table's settings file and Reality.dat, and a second start showing the
// Trails page as it was left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "menu_keys.h"
#include "settings/reality_settings.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::JixRun;
using menutest::KeyScript;

constexpr int kW = 640, kH = 480;
constexpr int kMenu = menutest::kVkMenu, kDown = menutest::kVkDown, kUp = menutest::kVkUp,
              kRight = menutest::kVkRight, kEnter = menutest::kVkEnter, kShift = menutest::kVkLeftShift;
// Ten frames of at least 60 ms a press, as the other page runs.
constexpr int kStep = 10;

void Play(JixRun& r, int frames, std::vector<std::string> keys) {
  keys.insert(keys.end(), {"--clock-frame-ms", "60"});
  host_runner::PlayJix(r, r.dir / "table.fpt", frames, 5, host_runner::HostEnvironment(r.dir), keys);
}

RealitySettings ReadReality(const fs::path& dir) {
  RealitySettings r;
  std::ifstream in(dir / "Reality.dat", std::ios::binary);
  EXPECT_TRUE(in.good()) << "no Reality.dat";
  in.read(reinterpret_cast<char*>(&r), sizeof r);
  EXPECT_EQ(in.gcount(), std::streamsize(sizeof r));
  return r;
}

// Pixels of the menu's half (the left) that differ by more than 40 on some
// channel, below the trail of titles at the top.
int MenuAreaChanged(const host::Image& a, const host::Image& b) {
  int n = 0;
  for (int y = a.height * 15 / 100; y < a.height && y < b.height; ++y)
    for (int x = 0; x < kW / 2 && x < a.width && x < b.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
      if (std::abs(p.r - q.r) > 40 || std::abs(p.g - q.g) > 40 || std::abs(p.b - q.b) > 40) ++n;
    }
  return n;
}

// Pixels of the menu's half that are text (light on every channel) in one
// frame and dark or the selection bar's grey in the other: the lines'
// texts, the selected one's too, not the table's lights moving behind the
// menu.
int TextChanged(const host::Image& a, const host::Image& b) {
  auto text = [](const host_runner::Rgb& p) { return std::min({p.r, p.g, p.b}) > 170; };
  auto dark = [](const host_runner::Rgb& p) { return std::max({p.r, p.g, p.b}) <= 160; };
  int n = 0;
  for (int y = a.height * 15 / 100; y < a.height && y < b.height; ++y)
    for (int x = 0; x < kW / 2 && x < a.width && x < b.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
      if ((text(p) && dark(q)) || (text(q) && dark(p))) ++n;
    }
  return n;
}

// From the desktop list into Addons, down to its last line and up through
// the rows; Trails, Kick and Config Ball opened and changed on the way; a
// second start opens Trails again.
TEST(BallPagesInHost, RowsChangeTheFilesAndTheNextStartShowsThem) {
  JixRun r = host_runner::PrepareJix("menus", "ball_pages", false, kW, kH);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  RealitySettings reality;
  reality.basicMenu = 0;
  std::ofstream(r.dir / "Reality.dat", std::ios::binary).write(reinterpret_cast<const char*>(&reality), sizeof reality);
  tablebuilder::TableSpec still = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  tablebuilder::RemoveDemoModel(still);
  host_runner::WriteTable(r.dir, still, "table.fpt");

  KeyScript k(21, kStep);
  const int alone = 20;
  const int desktop = k.Press(kMenu);
  k.Walk(kDown, 5);  // Camera, Postprocess, Redefine keys, Plugins, Addons
  const int addons = k.Press(kEnter);
  k.Walk(kDown, 25);    // to the back line at the end
  k.Walk(kUp);          // Framerate limiter (the VR line is hidden)
  k.Walk(kRight);       // 144 fps
  k.Walk(kUp, 5);       // Hide overlays, Hide FP logo, DMD Bulb size, Config "Trails", Trails State
  k.Walk(kRight, 2);    // a new table's Off -> On
  k.Walk(kDown);        // Config "Trails"
  const int trails = k.Press(kEnter);
  k.Walk(kDown);
  const int trailsBefore = k.Press(kDown);  // Colors selected, as the next start shows it
  k.Walk(kUp);                      // Level
  k.PassWith(kShift, kRight, 2);    // 0.15 -> 0.35
  k.Walk(kDown);                    // Colors
  const int trailsChanged = k.Press(kRight);  // FFFF7f
  k.Walk(kDown);
  k.Walk(kEnter);       // back on Config "Trails"
  k.Walk(kUp, 3);       // Trails State, Trails Default, Config "Kick"
  const int kick = k.Press(kEnter);
  k.Walk(kDown);                    // Vertical Rotation
  k.PassWith(kShift, kRight, 1);    // 2 -> 7
  k.Walk(kDown, 7);                 // to the back line
  k.Walk(kEnter);       // back on Config "Kick"
  k.Walk(kUp);          // Kick State
  k.Walk(kRight, 2);    // Off -> On
  k.Walk(kUp, 5);       // Kick Default, Radius hard, soft, Dark level, Config Ball
  const int ball = k.Press(kEnter);
  k.Walk(kDown);        // Lock ball brightness
  k.Walk(kRight);
  k.Walk(kDown, 4);     // Ball specular
  k.PassWith(kShift, kRight, 2);   // 1.0 -> 1.1
  k.Walk(kMenu);
  std::vector<std::string> keys = k.Switches();
  menutest::Tap(keys, 1, 'F');
  Play(r, k.LastFrame(), keys);
  ASSERT_TRUE(r.ok) << r.log;

  const host::Image tableAlone = host_runner::SavedFrame(r.dir, alone);
  const std::vector<std::pair<const char*, host::Image>> shots = {
      {"desktop list", host_runner::SavedFrame(r.dir, desktop)},
      {"Addons", host_runner::SavedFrame(r.dir, addons)},
      {"Trails", host_runner::SavedFrame(r.dir, trails)},
      {"Kick", host_runner::SavedFrame(r.dir, kick)},
      {"Config Ball", host_runner::SavedFrame(r.dir, ball)}};
  for (std::size_t i = 0; i < shots.size(); ++i) {
    EXPECT_GT(MenuAreaChanged(tableAlone, shots[i].second), 3000) << shots[i].first << " drawn over the table";
    for (std::size_t j = i + 1; j < shots.size(); ++j)
      EXPECT_GT(MenuAreaChanged(shots[i].second, shots[j].second), 1500)
          << shots[i].first << " drawn like " << shots[j].first;
  }

  const Settings table = menutest::TableSlot(r.dir, 1);
  EXPECT_EQ(table.frameLimiterMode, 1);
  EXPECT_EQ(table.trailsState, 2);
  EXPECT_EQ(table.kickState, 2);
  EXPECT_EQ(table.lockBallBrightness, 1);
  EXPECT_NEAR(table.ballSpecular, 1.1f, 1e-5);
  const RealitySettings global = ReadReality(r.dir);
  EXPECT_NEAR(global.trailsLevel, 0.35, 1e-9);
  EXPECT_EQ(global.trailsColors, 1);
  EXPECT_DOUBLE_EQ(global.kickVertRotation, 7.0);

  // The next start: the Trails page again, its Colors line selected as
  // when the run above left it, drawn from the files alone.
  const host::Image leftAs = host_runner::SavedFrame(r.dir, trailsChanged);
  const host::Image firstSeen = host_runner::SavedFrame(r.dir, trailsBefore);
  KeyScript again(21, kStep);
  again.Walk(kMenu);
  again.Walk(kDown, 5);
  again.Walk(kEnter);
  again.Walk(kDown, 25);
  again.Walk(kUp, 5);
  again.Walk(kEnter);
  again.Walk(kDown);
  const int trailsAgain = again.Press(kDown);
  std::vector<std::string> next = again.Switches();
  menutest::Tap(next, 1, 'F');
  Play(r, again.LastFrame(), next);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image restarted = host_runner::SavedFrame(r.dir, trailsAgain);
  const int fromLeft = TextChanged(leftAs, restarted), fromFirst = TextChanged(firstSeen, restarted);
  EXPECT_GT(fromFirst, 40) << "the level and colour lines changed";
  EXPECT_LT(fromLeft * 4, fromFirst) << "the next start shows them as they were left";
  const RealitySettings kept = ReadReality(r.dir);
  EXPECT_NEAR(kept.trailsLevel, 0.35, 1e-9) << "read back and kept";
  EXPECT_EQ(kept.trailsColors, 1);
  EXPECT_EQ(menutest::TableSlot(r.dir, 1).kickState, 2);
}

}  // namespace
