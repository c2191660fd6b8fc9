// Table & Lighting, Reality and Snapshot utility in the stand-in host,
// driven by key presses: each page's frame read back, a placement row
// moving the drawn table, a cabinet length redrawing the set-up view beside
// the menu, a flip chosen in the menu turning the snapshot written in the
// key file's folder; a second start keeps what the files hold. The Backbox
// page, linked while the host draws its backbox, and its layouts placing the
// host's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
              kRight = menutest::kVkRight, kEnter = menutest::kVkEnter, kLeftShift = menutest::kVkLeftShift;
constexpr int kSnapshotKey = 44;  // the key file's default
// Ten frames of at least 60 ms a press: the set-up view beside the menu has
// moved into place (500 ms) before a frame is compared.
constexpr int kStep = 10;
constexpr int kMinFrameMs = 60;

void WriteReality(const fs::path& dir, const RealitySettings& reality) {
  std::ofstream(dir / "Reality.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&reality), sizeof reality);
}

RealitySettings ReadReality(const fs::path& dir) {
  RealitySettings r;
  std::ifstream in(dir / "Reality.dat", std::ios::binary);
  EXPECT_TRUE(in.read(reinterpret_cast<char*>(&r), sizeof r)) << "no whole Reality.dat";
  return r;
}

// A fresh folder, the advanced menu, a still table (the ball resting on the
// flippers, no swinging model): only what the keys change differs between
// frames.
JixRun Prepare(const std::string& name, bool arcade) {
  JixRun r = host_runner::PrepareJix("menus_table", name, arcade, kW, kH);
  RealitySettings reality;
  reality.basicMenu = 0;
  WriteReality(r.dir, reality);
  tablebuilder::TableSpec still = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  tablebuilder::RemoveDemoModel(still);
  host_runner::WriteTable(r.dir, still, "table.fpt");
  return r;
}

// Plays the script's keys; at least `frames` frames.
void Play(JixRun& r, const KeyScript& keys, int frames = 0) {
  std::vector<std::string> switches = keys.Switches();
  Tap(switches, 1, 'F');
  switches.insert(switches.end(), {"--clock-frame-ms", std::to_string(kMinFrameMs)});
  host_runner::PlayJix(r, r.dir / "table.fpt", std::max(frames, keys.LastFrame()), 5,
                       host_runner::HostEnvironment(r.dir), switches);
}

bool Differs(const host_runner::Rgb& p, const host_runner::Rgb& q) {
  return std::abs(p.r - q.r) > 40 || std::abs(p.g - q.g) > 40 || std::abs(p.b - q.b) > 40;
}

// Pixels that differ by more than 40 on some channel, in columns x0..x1.
int Changed(const host::Image& a, const host::Image& b, int x0 = 0, int x1 = kW) {
  int n = 0;
  for (int y = 0; y < a.height && y < b.height; ++y)
    for (int x = x0; x < x1 && x < a.width && x < b.width; ++x)
      if (Differs(host_runner::PixelAt(a, x, y), host_runner::PixelAt(b, x, y))) ++n;
  return n;
}

// The menu's half of the window without its lowest strip (the help line
// and the table's score card) and without the trail of titles above the
// page (drawn in 49, 119, 119; it names the lines that led to the page).
int PageChanged(const host::Image& a, const host::Image& b) {
  auto trail = [](const host::Image& img, int y) {
    int n = 0;
    for (int x = 0; x < kW / 2 && x < img.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      if (std::abs(p.r - 49) <= 12 && std::abs(p.g - 119) <= 12 && std::abs(p.b - 119) <= 12) ++n;
    }
    return n >= 2;
  };
  const int h = std::min(a.height, b.height);
  std::vector<bool> skip(std::size_t(h), false);
  for (int y = 0; y < h; ++y) {
    if (y < h * 15 / 100) skip[std::size_t(y)] = true;
    if (trail(a, y) || trail(b, y))
      for (int d = -3; d <= 3; ++d)
        if (y + d >= 0 && y + d < h) skip[std::size_t(y + d)] = true;
  }
  int n = 0;
  for (int y = 0; y < h; ++y) {
    if (skip[std::size_t(y)]) continue;
    for (int x = 0; x < kW / 2 && x < a.width && x < b.width; ++x)
      if (Differs(host_runner::PixelAt(a, x, y), host_runner::PixelAt(b, x, y))) ++n;
  }
  return n;
}

// A placement row of one Table & Lighting page: the page's frame, the table
// drawn otherwise once the menu is closed, the value in the table's
// settings file, and the next start drawing the changed table from it.
struct PlacementCase {
  const char* name;
  // Presses the keys from the menu key on; `page` is the frame of the
  // Table & Lighting page, `root` the frame of the page that led to it.
  std::function<void(KeyScript&, int& root, int& page)> open;
  int down;  // from the page's back line to the row
  int presses;
  std::function<double(const Settings&)> field;
  double expected;
};

class PlacementInHost : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementInHost, RowMovesTheTableAndTheNextStartKeepsIt) {
  const PlacementCase& c = GetParam();
  JixRun r = Prepare(c.name, true);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  KeyScript keys(21, kStep);
  int root = 0, page = 0;
  c.open(keys, root, page);
  keys.Walk(kDown, c.down);
  keys.PassWith(kLeftShift, kRight, c.presses);
  const int after = keys.Press(kMenuKey);
  Play(r, keys);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image alone = host_runner::SavedFrame(r.dir, 15);
  const host::Image rootFrame = host_runner::SavedFrame(r.dir, root);
  const host::Image pageFrame = host_runner::SavedFrame(r.dir, page);
  const host::Image changed = host_runner::SavedFrame(r.dir, after);
  EXPECT_GT(Changed(alone, pageFrame, 0, kW / 2), 3000) << "the page is drawn over the table";
  EXPECT_GT(PageChanged(rootFrame, pageFrame), 2000) << "drawn unlike the page that led to it";
  EXPECT_GT(Changed(alone, changed), 20000) << "the table drawn otherwise";
  const double saved = c.field(menutest::TableSlot(r.dir, 0));
  EXPECT_NEAR(saved, c.expected, 1e-9);

  // The same frame of the next start: the table's lights blink alike.
  KeyScript none(21, kStep);
  Play(r, none, after);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image restarted = host_runner::SavedFrame(r.dir, after);
  EXPECT_LT(Changed(restarted, changed), 2000) << "the next start draws the changed table";
  EXPECT_GT(Changed(restarted, alone), 20000);
  EXPECT_DOUBLE_EQ(c.field(menutest::TableSlot(r.dir, 0)), saved) << "read back and kept";
}

INSTANTIATE_TEST_SUITE_P(
    TableLighting, PlacementInHost,
    testing::Values(
        // The host camera mode's root (the menu opens on it): Cam X, Y, Z,
        // then Table & Lighting; its X translation + 5 x 10.
        PlacementCase{"host_camera_translate",
                      [](KeyScript& k, int& root, int& page) {
                        root = k.Press(kMenuKey);
                        k.Walk(kDown, 4);
                        page = k.Press(kEnter);
                      },
                      1, 5, [](const Settings& s) { return s.tableTranslate[0]; }, 50.0},
        // Static Cam (one step right on the mode line; the menu closed and
        // opened again for the page to follow): its camera lines, then
        // Table & Lighting; its Y scale + 4 x 0.05.
        PlacementCase{"static_cam_scale",
                      [](KeyScript& k, int& root, int& page) {
                        k.Walk(kMenuKey);
                        k.Walk(kRight);
                        k.Walk(kMenuKey);
                        root = k.Press(kMenuKey);
                        k.Walk(kDown, 9);
                        page = k.Press(kEnter);
                      },
                      5, 4, [](const Settings& s) { return s.tableScale[1]; }, 1.2}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// Configuration's Reality page: a higher rear cabinet redraws the set-up
// view beside the menu; Desktop replaces the cabinet list; Reality.dat
// keeps both, and the next start shows the page as it was left.
TEST(RealityInHost, CabinetHeightRedrawsTheSetupViewAndTheNextStartKeepsIt) {
  JixRun r = Prepare("reality", true);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  // The host camera mode's root: Cam X, Y, Z, Table & Lighting, Config;
  // there Menu type, Reality.
  auto toReality = [](KeyScript& k) {
    k.Walk(kMenuKey);
    k.Walk(kDown, 5);
    const int configuration = k.Press(kEnter);
    k.Walk(kDown, 2);
    k.Walk(kEnter);
    return configuration;
  };
  KeyScript keys(21, kStep);
  const int configuration = toReality(keys);
  keys.Walk(kDown, 7);  // TV size .. Rear Cab Height
  const int cabinet = keys.Press(kDown);
  keys.PassWith(kLeftShift, kRight, 9);
  const int higher = keys.PressWith(kLeftShift, kRight, 1);
  keys.Walk(kUp, 5);  // Rear Cab Height .. Mode
  const int desktop = keys.Press(kRight);
  keys.Press(kMenuKey);
  Play(r, keys);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image alone = host_runner::SavedFrame(r.dir, 15);
  const host::Image configFrame = host_runner::SavedFrame(r.dir, configuration);
  const host::Image cabFrame = host_runner::SavedFrame(r.dir, cabinet);
  const host::Image higherFrame = host_runner::SavedFrame(r.dir, higher);
  const host::Image desktopFrame = host_runner::SavedFrame(r.dir, desktop);
  EXPECT_GT(Changed(alone, cabFrame, 0, kW / 2), 3000) << "the page is drawn over the table";
  EXPECT_GT(PageChanged(configFrame, cabFrame), 2000) << "unlike Configuration";
  EXPECT_GT(Changed(cabFrame, higherFrame, kW / 2, kW), 500) << "the set-up view's cabinet redrawn";
  EXPECT_GT(PageChanged(cabFrame, desktopFrame), 5000) << "the desktop list in place of the cabinet's";
  const RealitySettings stored = ReadReality(r.dir);
  EXPECT_NEAR(stored.rearCabHeight, RealitySettings().rearCabHeight + 10.0, 1e-9);
  EXPECT_EQ(stored.cabinetMode, 1);

  KeyScript next(21, kStep);
  toReality(next);
  next.Walk(kDown, 2);  // TV size, Units
  const int reopened = next.Press(kDown);  // Mode
  Play(r, next);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image again = host_runner::SavedFrame(r.dir, reopened);
  // The same lines differ in some 500 pixels (the table's lights behind the
  // menu); the two lists in some 10000.
  EXPECT_LT(PageChanged(again, desktopFrame), 3000) << "the desktop list again";
  EXPECT_GT(PageChanged(again, cabFrame), 5000);
  const RealitySettings kept = ReadReality(r.dir);
  EXPECT_EQ(std::memcmp(&kept, &stored, sizeof kept), 0) << "Reality.dat read back and kept whole";
}

// The snapshot written in the key file's folder, and the same one flipped
// upside down: pixels that differ by more than 40.
int UnflippedChanged(const host::Image& plain, const host::Image& flipped, bool flip) {
  int n = 0;
  for (int y = 0; y < plain.height && y < flipped.height; ++y)
    for (int x = 0; x < plain.width && x < flipped.width; ++x)
      if (Differs(host_runner::PixelAt(plain, x, y),
                  host_runner::PixelAt(flipped, x, flip ? flipped.height - 1 - y : y)))
        ++n;
  return n;
}

std::vector<fs::path> Snapshots(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::exists(folder))
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".png") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The desktop list's Snapshot utility: Flip playfield set to vertical turns
// the next snapshot upside down; the next start keeps the choice.
TEST(SnapshotInHost, FlipChosenInTheMenuTurnsTheSavedSnapshot) {
  JixRun r = Prepare("snapshot", false);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  const fs::path shots = r.dir / "shots";
  fs::create_directories(shots);
  std::ofstream(r.dir / "jix.cfg") << "SnapShotPath = shots\nSnapShotBackboxPath = shots\n";
  KeyScript keys(21, kStep);
  keys.Press(kSnapshotKey);
  const int list = keys.Press(kMenuKey);
  keys.Press(kDown, 6);  // Camera, Postprocess, Redefine keys, Plugins, Addons, Snapshot utility
  const int page = keys.Press(kEnter);
  keys.Press(kDown);  // Flip playfield
  keys.Press(kRight);
  keys.Press(kMenuKey);
  keys.Press(kSnapshotKey);
  Play(r, keys);
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_GT(PageChanged(host_runner::SavedFrame(r.dir, list), host_runner::SavedFrame(r.dir, page)), 2000)
      << "the page drawn unlike the desktop list";
  EXPECT_GT(Changed(host_runner::SavedFrame(r.dir, 15), host_runner::SavedFrame(r.dir, page), 0, kW / 2), 3000);
  const std::vector<fs::path> files = Snapshots(shots);
  ASSERT_EQ(files.size(), 2u) << r.log;
  const host::Image plain = host_runner::LoadPng(files[0]), flipped = host_runner::LoadPng(files[1]);
  ASSERT_EQ(plain.width, flipped.width);
  ASSERT_EQ(plain.height, flipped.height);
  const int asIs = UnflippedChanged(plain, flipped, false), turned = UnflippedChanged(plain, flipped, true);
  // The table's lights blink between the two shots: the flipped one is
  // the first turned upside down up to them.
  EXPECT_LT(turned * 4, asIs) << "the same table upside down: " << turned << " of " << asIs;
  EXPECT_GT(asIs, plain.width * plain.height / 10);
  EXPECT_EQ(ReadReality(r.dir).flipPlayfield, 1);

  KeyScript next(21, kStep);
  next.Press(kSnapshotKey);
  Play(r, next);
  ASSERT_TRUE(r.ok) << r.log;
  const std::vector<fs::path> after = Snapshots(shots);
  ASSERT_EQ(after.size(), 3u);
  const host::Image third = host_runner::LoadPng(after[2]);
  EXPECT_LT(UnflippedChanged(plain, third, true) * 4, UnflippedChanged(plain, third, false)) << "still flipped";
}

// ---- the backbox ----------------------------------------------------------------------

// The host's backbox picture in a frame: the window rows and columns its
// colour covers in the right half (the menu stands on the left), window
// coordinates (origin bottom-left); empty when it is not drawn there.
struct Extent {
  int left = kW, right = -1, bottom = kH, top = -1;
  bool operator==(const Extent&) const = default;
};
Extent Picture(const host::Image& img) {
  Extent e;
  for (int y = 0; y < kH; ++y)
    for (int x = kW / 2; x < kW; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      if (p.r < 230 || p.g > 25 || p.b < 230) continue;
      e.left = std::min(e.left, x), e.right = std::max(e.right, x);
      e.bottom = std::min(e.bottom, y), e.top = std::max(e.top, y);
    }
  return e;
}
// Where a picture of w x h placed at (tx, ty) and scaled by (sx, sy) covers
// pixel centres, clipped to the right half of the window.
Extent Expected(double tx, double ty, double sx, double sy, double w, double h) {
  auto first = [](double edge) { return int(std::ceil(edge - 0.5)); };
  auto last = [](double edge) { return int(std::ceil(edge - 0.5)) - 1; };
  Extent e;
  e.left = std::max(kW / 2, first(tx - sx * w / 2));
  e.right = std::min(kW - 1, last(tx + sx * w / 2));
  e.bottom = std::max(0, first(ty - sy * h / 2));
  e.top = std::min(kH - 1, last(ty + sy * h / 2));
  if (e.right < e.left || e.top < e.bottom) return Extent{};  // off the window's right half
  return e;
}
std::ostream& operator<<(std::ostream& o, const Extent& e) {
  return o << "x " << e.left << ".." << e.right << ", y " << e.bottom << ".." << e.top;
}

// The desktop view with the backbox shown: the host places its picture
// (600 across, 530 - 19 up, as the demo table's backbox is) over the top
// third of the window. Table & Lighting links the Backbox page while the
// host draws it; there "Full width" puts the picture across the whole
// window at the layout's place, and "manual" keeps those values for the
// Translate X line to move. The settings file holds what the page showed.
TEST(BackboxInHost, ThePageIsReachedAndItsLayoutsPlaceTheHostsPicture) {
  JixRun r = host_runner::PrepareJix("menus_table", "backbox", false, kW, kH);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  std::ofstream(r.dir / "registry.reg", std::ios::app) << "\"DesktopBackbox\"=dword:00000001\n";
  RealitySettings reality;
  reality.basicMenu = 0;
  reality.forceArcadeMode = 1;  // the mode roots with Table & Lighting, on the desktop
  WriteReality(r.dir, reality);
  tablebuilder::TableSpec still = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  tablebuilder::RemoveDemoModel(still);
  host_runner::WriteTable(r.dir, still, "table.fpt");
  const double w = 600, h = 530 - 19;

  KeyScript keys(21, kStep);
  keys.Press(kMenuKey);
  keys.Press(kDown, 4);  // Cam X, Y, Z, Table & Lighting
  const int tableLighting = keys.Press(kEnter);
  keys.Press(kDown, 7);  // X, Y, X, Y, Lights, Postprocess, BackBox
  const int page = keys.Press(kEnter);
  keys.Press(kDown, 2);  // Use setting, Mode
  keys.Press(kRight, 4);  // manual, Backglass, Backglass stretch, Full width
  // Each placement is looked at with the menu closed (the set-up view
  // beside it covers part of the window); it opens again where it was.
  const int fullWidth = keys.Press(kMenuKey);
  keys.Press(kMenuKey);
  keys.Press(menutest::kVkLeft, 3);  // manual
  keys.Press(kDown);                 // Translate X
  keys.PressWith(kLeftShift, menutest::kVkLeft, 3);
  const int moved = keys.Press(kMenuKey);
  Play(r, keys);
  ASSERT_TRUE(r.ok) << r.log;

  // The host's own placement before the menu opened.
  const double own = kH / 3.0 / h;
  EXPECT_EQ(Picture(host_runner::SavedFrame(r.dir, 15)), Expected(kW / 2.0, kH - h * own / 2, own, own, w, h));
  EXPECT_GT(PageChanged(host_runner::SavedFrame(r.dir, tableLighting), host_runner::SavedFrame(r.dir, page)), 2000)
      << "the Backbox page is drawn unlike Table & Lighting";

  // Force Arcade Mode keeps the table's settings in its arcade slot.
  const Settings s = menutest::TableSlot(r.dir, 0);
  EXPECT_EQ(s.backboxMode, 1) << "manual, left on it";
  // Manual keeps the values of the last layout shown, Backglass (the Mode
  // line stepped back through it): the box's middle across, scaled by
  // s = min(480 / (530 - 19), 640 / 600), then 30 to the left.
  const double* v = s.backboxPlacement;
  const double sV = kH / h, sH = kW / w;
  EXPECT_DOUBLE_EQ(v[0], kW / 2.0 - 30);
  EXPECT_DOUBLE_EQ(v[2], sV);
  EXPECT_DOUBLE_EQ(v[3], sV);
  EXPECT_EQ(Picture(host_runner::SavedFrame(r.dir, moved)), Expected(v[0], v[1], v[2], v[3], w, h));
  // Backglass's height is Hd / 2 - sV x 19 / 2 + (s - 1) x Y, Y the host's
  // last glTranslated y; with that Y, Full width stood at (Wd / 2,
  // (2 Hd - Wd) / 2 + (sH - 1) x Y), scaled by sH.
  const double y = (v[1] - kH / 2.0 + sV * 19 / 2) / (sV - 1);
  EXPECT_EQ(Picture(host_runner::SavedFrame(r.dir, fullWidth)),
            Expected(kW / 2.0, (2.0 * kH - kW) / 2 + (sH - 1) * y, sH, sH, w, h));
}

}  // namespace
