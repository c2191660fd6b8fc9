// The Shadow Maps page in the stand-in host: a key captured on the page's
// on/off line, then pressed in the game, takes the lamp's shadow off the
// playfield and the next press puts it back, seen in the frames' pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "menu_keys.h"
#include "settings/reality_settings.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::PixelAt;
using host_runner::Rgb;
using menutest::KeyScript;

constexpr int kKeyJ = 'J';

// The demo table without its shadow lines and model; a magenta post and a
// lamp beside it whose map the table's init sub asks for.
tablebuilder::TableSpec PostTable() {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  tablebuilder::RemoveDemoModel(spec);
  *spec.script += "\r\nSub JIX_Init\r\n  xJIX.ShadowMap \"ALamp\", 200, 1, 8, 2, 4, 0.15, 0.15\r\nEnd Sub\r\n";
  hostformat::Element post;
  post.kind = hostformat::ElementKind::Toy;
  post.name = "ShadowPost";
  post.x = 400;
  post.y = 700;
  post.width = post.length = 16;
  post.height = 40;
  post.colour = 0x00FF00FF;
  spec.elements->push_back(post);
  hostformat::Element lamp;
  lamp.kind = hostformat::ElementKind::Light;
  lamp.name = "ALamp";  // the first bulb of the Map line
  lamp.x = 460;
  lamp.y = 640;
  lamp.z = 90;
  lamp.width = 0;
  lamp.colour = 0x00FFFFFF;
  lamp.colour_off = 0x00404040;
  lamp.flags = hostformat::kLit;
  spec.elements->push_back(lamp);
  return spec;
}

int Luma(const Rgb& p) { return p.r + p.g + p.b; }

// The host's window. Lengths on the table's view below are given for a
// window 640 pixels wide and scaled by kScale, pixel counts by its square.
// The overlay panels (displays, reels, the score card) keep their size in
// pixels and lie below row kPanelsTop.
constexpr int kWidth = 480, kHeight = 360;
constexpr double kScale = kWidth / 640.0;
constexpr int kPanelsTop = 90;
int Len(double at640) { return int(std::lround(at640 * kScale)); }
int Count(double at640) { return int(std::lround(at640 * kScale * kScale)); }

// Pixels of `b` darker than in `a` by more than 6 (summed channels) where
// the lamp throws the post's shadow: left of the post and nearer the player
// (rows counted from the bottom; the overlay panels are left out).
int Darker(const host::Image& a, const host::Image& b, double cx, double cy) {
  int n = 0;
  for (int y = std::max(kPanelsTop, int(cy) - Len(60)); y < std::min(a.height, int(cy) + Len(8)); ++y)
    for (int x = std::max(0, int(cx) - Len(60)); x < std::min(a.width, int(cx) + Len(4)); ++x)
      if (Luma(PixelAt(b, x, y)) - Luma(PixelAt(a, x, y)) < -6) ++n;
  return n;
}

bool PostCentre(const host::Image& img, double* cx, double* cy) {
  double x = 0, y = 0;
  int n = 0;
  for (int row = kPanelsTop; row < img.height; ++row)
    for (int col = 0; col < img.width; ++col) {
      const Rgb p = PixelAt(img, col, row);
      if (p.r > 150 && p.b > 150 && p.g < std::min(p.r, p.b) / 2) x += col, y += row, ++n;
    }
  if (n < Count(20)) return false;
  *cx = x / n, *cy = y / n;
  return true;
}

// The desktop list, DEV options, Shadow Maps: the lamp chosen on the Map
// line (the page lights the chosen light and puts the others out), the on/off line's capture armed and J
// pressed for it, the menu closed. Then J in the game: the shadow beside
// the post goes, and comes back at the next press.
TEST(ShadowPagesInHost, OnOffKeyFromThePageSwitchesTheShadows) {
  host_runner::JixRun r = host_runner::PrepareJix("menus_shadows", "toggle", false, kWidth, kHeight);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  const host_runner::Exit made = host_runner::Spawn({MAKE_JIX_SETTINGS, r.dir.string(), "--renderer", "on"},
                                                    host_runner::HostEnvironment(r.dir),
                                                    (r.dir / "settings.txt").string());
  ASSERT_TRUE(made.exited && made.code == 0) << host_runner::ReadText(r.dir / "settings.txt");
  {
    // The desktop list as the menu's root.
    RealitySettings reality;
    std::fstream file(r.dir / "Reality.dat", std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(&reality), sizeof reality));
    reality.basicMenu = 0;
    file.seekp(0);
    ASSERT_TRUE(file.write(reinterpret_cast<const char*>(&reality), sizeof reality));
  }
  const fs::path table = host_runner::WriteTable(r.dir, PostTable(), "table.fpt");

  KeyScript keys(21, 5);  // each press's frame ends a saved frame
  keys.Press('F');  // the host's frame-rate line off
  keys.Press(menutest::kVkMenu);
  // Camera, Postprocess, Redefine keys, Plugins, Addons, Snapshot, DEV options.
  keys.Pass(menutest::kVkDown, 7);
  keys.Pass(menutest::kVkEnter);
  // Draw mode, Mode, JIX Textures, Mini-Playfield, Magnetic fields, Physics
  // Tweaks, Desktop Camera Animation, Shadow Maps (the cabinet's animation
  // line is hidden on the desktop).
  keys.Pass(menutest::kVkDown, 8);
  keys.Pass(menutest::kVkEnter);
  keys.Pass(menutest::kVkDown);    // the Map line
  keys.Pass(menutest::kVkRight, 2);  // past the ambient light and the flasher: the lamp
  // Amount .. Reflection, Delete, Save as TGA, the on/off key.
  keys.Pass(menutest::kVkDown, 10);
  keys.Press(menutest::kVkEnter);
  keys.Press(kKeyJ);  // captured
  keys.Press(menutest::kVkMenu);
  const int on = keys.Press(menutest::kVkLeft, 2);
  const int off = keys.Press(kKeyJ) + 10;
  keys.Press(menutest::kVkLeft, 2);
  const int back = keys.Press(kKeyJ) + 10;
  // The run ends at the last frame read, and only frames a common step
  // apart that takes in the three read are written out.
  std::vector<std::string> switches = keys.Switches();
  host_runner::PlayJix(r, table, back, std::gcd(std::gcd(on, off), back), host_runner::HostEnvironment(r.dir),
                       switches);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image a = host_runner::SavedFrame(r.dir, on), b = host_runner::SavedFrame(r.dir, off),
                    c = host_runner::SavedFrame(r.dir, back);
  double px = 0, py = 0;
  ASSERT_TRUE(PostCentre(a, &px, &py)) << "the magenta post";
  // Off, the table's bulbs no longer light the playfield per pixel either,
  // so elsewhere the frame may darken: only the shadow's side is compared.
  EXPECT_GT(Darker(b, a, px, py), Count(50)) << "switched off: the post's shadow is gone";
  EXPECT_GT(Darker(b, c, px, py), Count(50)) << "switched on again: the shadow is back";
  EXPECT_LT(Darker(a, c, px, py) + Darker(c, a, px, py), Count(20)) << "as it was";
}

}  // namespace
