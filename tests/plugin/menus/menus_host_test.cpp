// The settings menus in the stand-in host: the basic menu and the mode and
// set-up pages drawn over the game (the selected line's grey bar read back
// in pixels), driven by keys, and what their lines change written to the
// settings files and read back by the next run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "menu_keys.h"
#include "settings/settings.h"
#include "tablebuilder/table_builder.h"
#include "tracking/calibration_files.h"
#include "settings/reality_settings.h"

namespace {

namespace fs = std::filesystem;
using host_runner::JixRun;
using menutest::TableSlot;

constexpr int kMenuKey = menutest::kVkMenu, kLeft = menutest::kVkLeft, kUp = menutest::kVkUp,
              kRight = menutest::kVkRight, kDown = menutest::kVkDown, kEnter = menutest::kVkEnter,
              kLeftShift = menutest::kVkLeftShift;
using menutest::Hold;
using menutest::Tap;

// Frames take their time, so that held keys repeat as they do for a player.
void Play(JixRun& r, const fs::path& table, int frames, const std::vector<std::string>& keys) {
  std::vector<std::string> switches = {"--clock-frame-ms", "60"};
  switches.insert(switches.end(), keys.begin(), keys.end());
  host_runner::PlayJix(r, table, frames, 5, host_runner::HostEnvironment(r.dir), switches);
}

// The selected line's bar: its pixel count and mean row (window rows, up).
struct Bar {
  int pixels = 0;
  double row = 0;
};
Bar SelectedBar(const host::Image& img) {
  Bar b;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width / 2; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      if (std::abs(p.r - 160) <= 2 && std::abs(p.g - 160) <= 2 && std::abs(p.b - 160) <= 2) {
        ++b.pixels;
        b.row += y;
      }
    }
  if (b.pixels) b.row /= b.pixels;
  return b;
}

int32_t SavedSensitivity(const fs::path& dir) {
  WiiMoteCamsData d{};
  std::ifstream(dir / "WiiMoteCams.dat", std::ios::binary).read(reinterpret_cast<char*>(&d), sizeof d);
  return d.level;
}

TEST(MenusInHost, BasicMenuDrawnAndItsBrightnessSaved) {
  JixRun r = host_runner::PrepareJix("menus", "basic", true, 1024, 768);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  const fs::path table = host_runner::WriteTable(r.dir, tablebuilder::DemoTable(), "table.fpt");
  std::vector<std::string> keys;
  Tap(keys, 1, 'F');        // the host's frame-rate line off
  Tap(keys, 20, kMenuKey);  // the basic menu, its title selected
  Tap(keys, 26, kDown);     // Brightness
  // Brightness down in fast steps, far past its bottom.
  Hold(keys, 32, 72, kLeftShift);
  Hold(keys, 34, 70, kLeft);
  Play(r, table, 80, keys);
  ASSERT_TRUE(r.ok) << r.log;

  const Bar closed = SelectedBar(host_runner::SavedFrame(r.dir, 15));
  const Bar title = SelectedBar(host_runner::SavedFrame(r.dir, 25));
  const Bar brightness = SelectedBar(host_runner::SavedFrame(r.dir, 30));
  EXPECT_LT(closed.pixels, 100);
  EXPECT_GT(title.pixels, 1500) << "the menu is drawn with its title selected";
  EXPECT_GT(brightness.pixels, 1500);
  // Line 2 (Brightness) is drawn below the title and the Light line.
  EXPECT_LT(brightness.row, title.row - 20);

  // The basic menu's own record: brightness -1 is no diffuse light at all.
  const Settings basic = TableSlot(r.dir, 2);
  EXPECT_NEAR(basic.lightDiffuse, 0.0, 1e-9);
  EXPECT_NEAR(basic.lightSpecular, 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(basic.lightSize, 1.0);
  EXPECT_EQ(basic.trackingMode, 2) << "the basic menu runs in the Static Cam mode";
}

// Mean level (0..255) of the window's right half, where the table is and
// the menu is not.
double TableLevel(const host::Image& img) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = img.width / 2; x < img.width; ++x, ++n) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      sum += p.r + p.g + p.b;
    }
  return n ? sum / (3.0 * n) : 0.0;
}

// The whole road of one light setting, by keys alone: the menu opened, the
// Brightness slider reached and lowered, the table darker while the menu is
// still open and after it is closed, and a second start of the host drawing
// the same darker table from the saved settings.
TEST(MenusInHost, LightSliderDimsTheTableAndTheNextStartKeepsIt) {
  JixRun r = host_runner::PrepareJix("menus", "slider", true, 1024, 768);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  const fs::path table = host_runner::WriteTable(r.dir, tablebuilder::DemoTable(), "table.fpt");
  std::vector<std::string> keys;
  Tap(keys, 1, 'F');
  // Opened and closed once: the basic menu moves the view to the Static Cam
  // mode, the table as it is drawn from then on.
  Tap(keys, 20, kMenuKey);
  Tap(keys, 25, kMenuKey);
  Tap(keys, 35, kMenuKey);  // the basic menu again, its title selected
  Tap(keys, 40, kDown);     // Brightness
  // The menu reads a press in a frame: the steps go two frames apart.
  Hold(keys, 48, 60, kLeftShift);
  for (int f : {50, 52, 54, 56, 58}) Tap(keys, f, kLeft);  // 0.00 -> -0.50 in steps of 0.1
  Tap(keys, 66, kMenuKey);                                  // leave
  Play(r, table, 75, keys);
  ASSERT_TRUE(r.ok) << r.log;
  const double closedBefore = TableLevel(host_runner::SavedFrame(r.dir, 30));
  const double openBefore = TableLevel(host_runner::SavedFrame(r.dir, 45));
  const double openAfter = TableLevel(host_runner::SavedFrame(r.dir, 65));
  const double closedAfter = TableLevel(host_runner::SavedFrame(r.dir, 75));
  EXPECT_LT(openAfter, openBefore - 8.0) << "half the diffuse light, seen while the menu is open";
  EXPECT_LT(closedAfter, closedBefore - 8.0) << "and after it is closed";
  EXPECT_LT(SelectedBar(host_runner::SavedFrame(r.dir, 75)).pixels, 100) << "the menu is closed";
  EXPECT_NEAR(TableSlot(r.dir, 2).lightDiffuse, 0.5, 1e-9);

  Play(r, table, 20, {"--key", "1:70:down", "--key", "2:70:up"});
  ASSERT_TRUE(r.ok) << r.log;
  const double restarted = TableLevel(host_runner::SavedFrame(r.dir, 15));
  EXPECT_LT(restarted, closedBefore - 8.0) << "the darker table at the next start";
  EXPECT_NEAR(restarted, closedAfter, 3.0);
  EXPECT_NEAR(TableSlot(r.dir, 2).lightDiffuse, 0.5, 1e-9) << "the value read back and kept";
}

TEST(MenusInHost, ModeAndSensitivityKeptAcrossARestart) {
  JixRun r = host_runner::PrepareJix("menus", "modes", true, 1024, 768);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  const fs::path table = host_runner::WriteTable(r.dir, tablebuilder::DemoTable(), "table.fpt");
  RealitySettings reality;
  reality.basicMenu = 0;  // the advanced menu: the mode's root page
  std::ofstream(r.dir / "Reality.dat", std::ios::binary).write(reinterpret_cast<const char*>(&reality), sizeof reality);

  std::vector<std::string> keys;
  Tap(keys, 1, 'F');
  // Keys two frames apart where no frame between them is looked at.
  Tap(keys, 20, kMenuKey);  // the host camera mode's page, its mode line selected
  Tap(keys, 22, kRight);    // Static Cam
  Tap(keys, 24, kRight);    // WiiMote Cam
  Tap(keys, 31, kDown);     // Sensitivity
  Tap(keys, 33, kLeft);     // Max -> Wii 5, saved by the page's key callback
  Tap(keys, 41, kDown);     // Swap Cams
  Tap(keys, 43, kDown);     // Calibration Board
  Tap(keys, 45, kEnter);
  Play(r, table, 55, keys);
  ASSERT_TRUE(r.ok) << r.log;
  const Bar closed = SelectedBar(host_runner::SavedFrame(r.dir, 15));
  const Bar modeLine = SelectedBar(host_runner::SavedFrame(r.dir, 30));
  const Bar sensitivity = SelectedBar(host_runner::SavedFrame(r.dir, 40));
  const Bar board = SelectedBar(host_runner::SavedFrame(r.dir, 50));
  EXPECT_LT(closed.pixels, 100);
  EXPECT_GT(modeLine.pixels, 1500) << "the WiiMote page, its mode line selected";
  EXPECT_GT(sensitivity.pixels, 1500);
  EXPECT_LT(sensitivity.row, modeLine.row - 20);
  EXPECT_GT(board.pixels, 1500) << "the board page, its back line selected";
  EXPECT_EQ(SavedSensitivity(r.dir), 6);
  EXPECT_EQ(TableSlot(r.dir, 0).trackingMode, 3) << "the arcade record";

  // Restarted: the menu opens on the WiiMote page at the saved level. Only
  // the files are read from here on: a small window does.
  host_runner::WriteHostWindow(r.dir, true, 320, 240);
  keys.clear();
  Tap(keys, 1, 'F');
  Tap(keys, 20, kMenuKey);
  Tap(keys, 22, kDown);  // Sensitivity: on the WiiMote page only
  Tap(keys, 24, kLeft);  // Wii 5 -> Wii 4
  Tap(keys, 26, kUp);    // the mode line
  Tap(keys, 28, kLeft);  // WiiMote -> Static Cam
  Play(r, table, 36, keys);
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_EQ(SavedSensitivity(r.dir), 5) << "one step below the level read back";
  EXPECT_EQ(TableSlot(r.dir, 0).trackingMode, 2) << "one mode below the mode read back";
}

// The script's key lines, in order ("Key pressed: 160 (1)", "Key released: 160").
std::vector<std::string> ScriptKeyLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  const std::string prefix = "AddDebugText: Key ";
  while ((at = log.find(prefix, at)) != std::string::npos) {
    const std::size_t end = log.find('\n', at);
    lines.push_back(log.substr(at + 14, end - at - 14));
    at = end;
  }
  return lines;
}

// The open menu takes Shift (its fast steps), Enter, the arrows and the
// digits: none of them reaches the game while it is shown, and a key held
// across its closing not before it is let go. Once it is closed the same
// keys play again: the left flipper key and the plunger's Enter.
TEST(MenusInHost, KeysTheOpenMenuTakesDoNotReachTheGame) {
  // Only the script's log is read: a small window draws the same keys cheaper.
  JixRun r = host_runner::PrepareJix("menus", "keys_kept", true, 320, 240);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  const fs::path table =
      host_runner::WriteTable(r.dir, tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys), "table.fpt");
  std::vector<std::string> keys;
  Tap(keys, 10, kMenuKey);        // open
  Hold(keys, 20, 30, kLeftShift);  // fast steps
  Tap(keys, 22, kLeft);
  Tap(keys, 34, kEnter);
  Tap(keys, 38, '1');              // a typed digit (the game's start key)
  Tap(keys, 40, menutest::kVkRightShift);
  Hold(keys, 44, 52, kLeftShift);  // held while the menu closes
  Tap(keys, 48, kMenuKey);         // closed
  Tap(keys, 58, kLeftShift);
  Tap(keys, 62, kEnter);
  Play(r, table, 70, keys);
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_EQ(ScriptKeyLines(r.log), (std::vector<std::string>{"Key pressed: 160 (1)", "Key released: 160",
                                                             "Key pressed: 13 (2)", "Key released: 13"}))
      << r.log;
}

}  // namespace
