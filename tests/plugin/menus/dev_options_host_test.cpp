// DEV options in the stand-in host, reached from the desktop list by key
// presses: the New Renderer state and Use OneShader lines changed, the two
// pages drawn over the table, Reality.dat keeping the changes, and the next
// start showing them read back.
#include <gtest/gtest.h>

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
using menutest::Tap;

constexpr int kW = 640, kH = 480;
constexpr int kMenuKey = menutest::kVkMenu, kDown = menutest::kVkDown, kUp = menutest::kVkUp,
              kLeft = menutest::kVkLeft, kRight = menutest::kVkRight, kEnter = menutest::kVkEnter;

RealitySettings ReadReality(const fs::path& dir) {
  RealitySettings r;
  std::ifstream in(dir / "Reality.dat", std::ios::binary);
  EXPECT_TRUE(in.read(reinterpret_cast<char*>(&r), sizeof r)) << "no Reality.dat";
  return r;
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pixels of the menu's lines (the left half, above the table's animated
// score card, 76 pixels high, and the help lines at the bottom) that differ
// by more than 40 on a channel.
int MenuChanged(const host::Image& a, const host::Image& b) {
  int n = 0;
  for (int y = kH * 20 / 100; y < a.height && y < b.height; ++y)
    for (int x = 0; x < kW / 2 && x < a.width && x < b.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
      if (std::abs(p.r - q.r) > 40 || std::abs(p.g - q.g) > 40 || std::abs(p.b - q.b) > 40) ++n;
    }
  return n;
}

// The menu opened on the desktop list and DEV options entered (its top back
// line selected); returns the frame that shows the page.
int EnterDevOptions(KeyScript& k) {
  k.Press(kMenuKey);
  // Camera, Postprocess, Redefine keys, Plugins, Addons, Snapshot, DEV options.
  k.Pass(kDown, 7);
  return k.Press(kEnter);
}

void Play(JixRun& r, const fs::path& table, const KeyScript& k) {
  std::vector<std::string> keys = k.Switches();
  Tap(keys, 1, 'F');
  keys.insert(keys.end(), {"--clock-frame-ms", "60"});
  host_runner::PlayJix(r, table, k.LastFrame(), 5, host_runner::HostEnvironment(r.dir), keys);
}

TEST(DevOptionsInHost, SwitchesReachRealityDatAndTheNextStartShowsThem) {
  JixRun r = host_runner::PrepareJix("menus_dev", "switches", false, kW, kH);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  RealitySettings reality;
  reality.basicMenu = 0;  // the desktop list is the root
  reality.rendererState = 1;
  reality.useOneShader = 1;
  std::ofstream(r.dir / "Reality.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&reality), sizeof reality);
  tablebuilder::TableSpec still = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  tablebuilder::RemoveDemoModel(still);
  const fs::path table = host_runner::WriteTable(r.dir, still, "table.fpt");

  KeyScript first(21, 10);
  const int devShown = EnterDevOptions(first);
  first.Pass(kDown, 2);  // Draw mode, New Renderer state
  first.Pass(kRight);     // allowed -> on by default
  // JIX Textures, Mini-Playfield, Magnetic fields, Physics Tweaks, Desktop
  // Camera Animation, Shadow Maps, Custom Models, STATS, Reflections, Draw
  // mode, the back line, Use OneShader.
  first.Pass(kDown, 11);
  const int unchanged = first.Press(kDown);
  const int changed = first.Press(kLeft);  // on -> off
  first.Pass(kUp, 12);
  const int texturesShown = first.Press(kEnter);
  first.Press(kMenuKey);
  Play(r, table, first);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image alone = host_runner::SavedFrame(r.dir, 15);
  const host::Image dev = host_runner::SavedFrame(r.dir, devShown);
  const host::Image textures = host_runner::SavedFrame(r.dir, texturesShown);
  const host::Image before = host_runner::SavedFrame(r.dir, unchanged);
  const host::Image after = host_runner::SavedFrame(r.dir, changed);
  EXPECT_GT(MenuChanged(alone, dev), 3000) << "DEV options drawn over the table";
  EXPECT_GT(MenuChanged(alone, textures), 3000) << "JIX Textures drawn over the table";
  EXPECT_GT(MenuChanged(dev, textures), 2000) << "two pages, drawn apart";
  EXPECT_GT(MenuChanged(before, after), 100) << "the OneShader line redrawn";

  const RealitySettings stored = ReadReality(r.dir);
  EXPECT_EQ(stored.rendererState, 2);
  EXPECT_EQ(stored.useOneShader, 0);
  const std::string file = Bytes(r.dir / "Reality.dat");

  // The next start: the same lines show the stored values, and the file
  // stays as it was.
  KeyScript next(21, 10);
  EnterDevOptions(next);
  next.Pass(kDown, 2);
  next.Pass(kDown, 11);  // on to Use OneShader
  const int shown = next.Press(kDown);
  next.Press(kMenuKey);
  Play(r, table, next);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image restarted = host_runner::SavedFrame(r.dir, shown);
  EXPECT_LT(MenuChanged(restarted, after), MenuChanged(restarted, before)) << "\"off\" read back";
  EXPECT_LT(MenuChanged(restarted, after), 100) << MenuChanged(restarted, before);
  const RealitySettings again = ReadReality(r.dir);
  EXPECT_EQ(again.rendererState, 2);
  EXPECT_EQ(again.useOneShader, 0);
  EXPECT_EQ(Bytes(r.dir / "Reality.dat"), file);
}

}  // namespace
