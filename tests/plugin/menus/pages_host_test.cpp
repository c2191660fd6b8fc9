// The settings pages in the stand-in host: JIX in a folder of its own, the
// host in desktop mode (the desktop list is the menu's root), keys scripted
// by frame, frames read back as pixels, files read back by a second start.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"
#include "settings/reality_settings.h"

namespace {

namespace fs = std::filesystem;
using host_runner::JixRun;

constexpr int kW = 640, kH = 480;
constexpr int kMenuKey = 192, kDown = 40, kRight = 39, kEnter = 13, kLeftShift = 160;

void Tap(std::vector<std::string>& keys, int frame, int vk) {
  keys.push_back("--key");
  keys.push_back(std::to_string(frame) + ":" + std::to_string(vk) + ":down");
  keys.push_back("--key");
  keys.push_back(std::to_string(frame + 1) + ":" + std::to_string(vk) + ":up");
}
void Hold(std::vector<std::string>& keys, int from, int to, int vk) {
  keys.insert(keys.end(), {"--key", std::to_string(from) + ":" + std::to_string(vk) + ":down", "--key",
                           std::to_string(to) + ":" + std::to_string(vk) + ":up"});
}

// A fresh folder with the advanced menu chosen in Reality.dat: on the
// desktop its root is the desktop list.
JixRun Prepare(const std::string& name) {
  JixRun r = host_runner::PrepareJix("menus", name, false, kW, kH);
  RealitySettings reality;
  reality.basicMenu = 0;
  std::ofstream(r.dir / "Reality.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&reality), sizeof reality);
  return r;
}

// Plays the demo table in the run's folder (kept between runs). With
// minFrameMs each frame lasts at least that long: the set-up view beside the
// menu moves into place over 500 ms of the clock, and a check of where it
// is holds only once that time has passed, however fast the host draws.
void Play(JixRun& r, int frames, std::vector<std::string> keys, int minFrameMs = 0) {
  const fs::path table = r.dir / "table.fpt";
  if (!fs::exists(table)) host_runner::WriteTable(r.dir, tablebuilder::DemoTable(), "table.fpt");
  if (minFrameMs > 0) keys.insert(keys.end(), {"--min-frame-ms", std::to_string(minFrameMs)});
  host_runner::PlayJix(r, table, frames, 5, host_runner::HostEnvironment(r.dir), keys);
}

double MeanLevel(const host::Image& img) {
  double sum = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      sum += p.r + p.g + p.b;
    }
  return sum / (3.0 * img.width * img.height);
}

// Pixels of one strong colour (within 60 on each channel) left of `right`:
// the menu's lines are on the left, the set-up view's green cabinet on the
// right.
int CountColour(const host::Image& img, int r, int g, int b, int right) {
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < right && x < img.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      if (std::abs(p.r - r) < 60 && std::abs(p.g - g) < 60 && std::abs(p.b - b) < 60) ++n;
    }
  return n;
}

// Pixels that differ between two frames by more than 40 on some channel.
int Changed(const host::Image& a, const host::Image& b) {
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
      if (std::abs(p.r - q.r) > 40 || std::abs(p.g - q.g) > 40 || std::abs(p.b - q.b) > 40) ++n;
    }
  return n;
}

// Post & Pre processing from the desktop list: post-processing switched on
// and its brightness raised brighten the whole frame, and Reality.dat keeps
// them for the next start.
TEST(MenuPagesInHost, PostAndPreBrightensTheFrameAndTheNextStartKeepsIt) {
  JixRun r = Prepare("postpre");
  const host_runner::RemoveAtEnd cleanup{r.dir};
  std::vector<std::string> keys;
  Tap(keys, 1, 'F');
  Tap(keys, 20, kMenuKey);
  Tap(keys, 24, kDown);   // Camera
  Tap(keys, 28, kDown);   // Postprocess
  Tap(keys, 32, kEnter);  // Post & Pre processing, its back line selected
  Tap(keys, 36, kDown);   // Light System
  Tap(keys, 40, kDown);   // Prostprocess
  Tap(keys, 44, kRight);  // on
  Tap(keys, 48, kDown);   // Contrast
  Tap(keys, 52, kDown);   // Brightness
  Hold(keys, 55, 68, kLeftShift);
  for (int f : {56, 60, 64}) Tap(keys, f, kRight);  // +0.1 each
  Tap(keys, 72, kMenuKey);
  Play(r, 90, keys);
  ASSERT_TRUE(r.ok) << r.log;
  const double before = MeanLevel(host_runner::SavedFrame(r.dir, 15));
  const double after = MeanLevel(host_runner::SavedFrame(r.dir, 90));
  EXPECT_GT(after, before + 40.0) << "brightness +0.3 on every channel";

  Play(r, 20, {});
  ASSERT_TRUE(r.ok) << r.log;
  const double restarted = MeanLevel(host_runner::SavedFrame(r.dir, 15));
  EXPECT_GT(restarted, before + 40.0) << "read back from Reality.dat";
  EXPECT_NEAR(restarted, after, 15.0);
}

// The desktop list's Plugins page shows the add-on's own list inline: its
// green info line appears only once the page is open.
TEST(MenuPagesInHost, PluginsPageShowsTheAddOnsList) {
  JixRun r = Prepare("plugins");
  const host_runner::RemoveAtEnd cleanup{r.dir};
  fs::create_directories(r.dir / "plugins");
  fs::copy_file(ADDON_PLUGIN, r.dir / "plugins" / "addon.dll");
  std::vector<std::string> keys;
  Tap(keys, 1, 'F');
  Tap(keys, 20, kMenuKey);
  for (int f : {24, 28, 32, 36}) Tap(keys, f, kDown);  // Camera, Postprocess, Redefine keys, Plugins
  Tap(keys, 40, kEnter);
  Play(r, 50, keys, 110);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image closed = host_runner::SavedFrame(r.dir, 15), list = host_runner::SavedFrame(r.dir, 35),
                    page = host_runner::SavedFrame(r.dir, 50);
  const int kLeft = kW / 2;
  const int green = CountColour(closed, 0, 255, 0, kLeft);
  EXPECT_LT(CountColour(list, 0, 255, 0, kLeft), green + 50) << "the desktop list has no add-on line";
  EXPECT_GT(CountColour(page, 0, 255, 0, kLeft), green + 150) << "the add-on's info line";
  EXPECT_GT(Changed(closed, list), 2000) << "the desktop list is drawn";
}

// A menu key captured on the Redefine keys page is written to jix.cfg and
// opens the menu at the next start, where the old key no longer does.
TEST(MenuPagesInHost, RedefinedMenuKeyOpensTheMenuAfterARestart) {
  JixRun r = Prepare("keys");
  const host_runner::RemoveAtEnd cleanup{r.dir};
  std::vector<std::string> keys;
  Tap(keys, 1, 'F');
  Tap(keys, 20, kMenuKey);
  for (int f : {24, 28, 32}) Tap(keys, f, kDown);  // Camera, Postprocess, Redefine keys
  Tap(keys, 36, kEnter);
  Tap(keys, 40, kDown);   // Menu
  Tap(keys, 44, kEnter);  // capture
  Tap(keys, 50, 'M');
  Play(r, 60, keys);
  ASSERT_TRUE(r.ok) << r.log;
  const std::string file = host_runner::ReadText(r.dir / "jix.cfg");
  EXPECT_NE(file.find("Menu = \"M\"\n"), std::string::npos) << file;

  std::vector<std::string> next;
  Tap(next, 1, 'F');
  Tap(next, 10, kMenuKey);
  Tap(next, 20, 'M');
  Play(r, 30, next);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image before = host_runner::SavedFrame(r.dir, 5), oldKey = host_runner::SavedFrame(r.dir, 15),
                    newKey = host_runner::SavedFrame(r.dir, 25);
  const int quiet = Changed(before, oldKey);
  EXPECT_GT(Changed(oldKey, newKey), quiet + 2000) << "the desktop list opened";
}

// The menu preferences' position line: Small left draws the menu smaller,
// and Reality.dat keeps it, so the next start opens the small menu.
TEST(MenuPagesInHost, SmallMenuPositionShrinksTheMenuAndTheNextStartKeepsIt) {
  JixRun r = Prepare("position");
  const host_runner::RemoveAtEnd cleanup{r.dir};
  std::vector<std::string> keys;
  Tap(keys, 1, 'F');
  Tap(keys, 20, kMenuKey);  // the desktop list, drawn at frame 25
  for (int i = 0; i < 13; ++i) Tap(keys, 28 + 3 * i, kDown);  // down to JIX menu preferences
  Tap(keys, 68, kEnter);
  for (int f : {72, 76, 80}) Tap(keys, f, kDown);  // Menu type, Flip, position
  Tap(keys, 84, kRight);  // Small left
  Tap(keys, 88, kMenuKey);
  Play(r, 95, keys, 30);
  ASSERT_TRUE(r.ok) << r.log;
  const int fullMenu = Changed(host_runner::SavedFrame(r.dir, 15), host_runner::SavedFrame(r.dir, 25));

  std::vector<std::string> next;
  Tap(next, 1, 'F');
  Tap(next, 20, kMenuKey);
  Play(r, 25, next, 30);
  ASSERT_TRUE(r.ok) << r.log;
  const int smallMenu = Changed(host_runner::SavedFrame(r.dir, 15), host_runner::SavedFrame(r.dir, 25));
  EXPECT_GT(fullMenu, 5000);
  EXPECT_LT(smallMenu, fullMenu * 2 / 3) << "the same list, drawn small";
  EXPECT_GT(smallMenu, 500) << "but drawn";
}

}  // namespace
