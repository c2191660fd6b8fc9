// The settings pages in the stand-in host: JIX in a folder of its own, the
// host in desktop mode (the desktop list is the menu's root), keys scripted
// by frame, frames read back as pixels, files read back by a second start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "menu_keys.h"
#include "tablebuilder/table_builder.h"
#include "settings/reality_settings.h"

namespace {

namespace fs = std::filesystem;
using host_runner::JixRun;

constexpr int kW = 640, kH = 480;
constexpr int kMenuKey = menutest::kVkMenu, kDown = menutest::kVkDown, kRight = menutest::kVkRight,
              kEnter = menutest::kVkEnter, kLeftShift = menutest::kVkLeftShift;
using menutest::Hold;
using menutest::TableSlot;
using menutest::Tap;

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
  if (minFrameMs > 0) keys.insert(keys.end(), {"--clock-frame-ms", std::to_string(minFrameMs)});
  host_runner::PlayJix(r, table, frames, 5, host_runner::HostEnvironment(r.dir), keys);
}

// A text the probe library saw drawn with the host's glyph lists: its frame,
// its box in window pixels, its colour and characters.
struct ProbedText {
  int frame = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int r = 0, g = 0, b = 0;
  std::string text;
  bool Blank() const { return text.find_first_not_of(' ') == std::string::npos; }
};

// Plays like Play with the text probe loaded beside JIX; the texts it saw,
// by frame. With `covered`, the probe also notes each text something was
// drawn over after it (read with CoveredTexts).
std::map<int, std::vector<ProbedText>> PlayProbed(JixRun& r, int frames, std::vector<std::string> keys,
                                                  int minFrameMs, int every = 5, bool covered = false) {
  const fs::path table = r.dir / "table.fpt";
  if (!fs::exists(table)) host_runner::WriteTable(r.dir, tablebuilder::DemoTable(), "table.fpt");
  keys.insert(keys.end(), {"--clock-frame-ms", std::to_string(minFrameMs), "--load", TEXT_PROBE_PLUGIN});
  std::map<std::string, std::string> env = host_runner::HostEnvironment(r.dir);
  const fs::path file = r.dir / "texts.txt";
  env["HOST_TEXT_PROBE"] = file.string();
  if (covered) env["HOST_TEXT_PROBE_COVER"] = "1";
  host_runner::PlayJix(r, table, frames, every, env, keys);
  std::map<int, std::vector<ProbedText>> out;
  std::istringstream in(host_runner::ReadText(file));
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    ProbedText t;
    std::istringstream head(line.substr(0, tab));
    if (!(head >> t.frame >> t.x0 >> t.y0 >> t.x1 >> t.y1 >> t.r >> t.g >> t.b)) continue;
    t.text = line.substr(tab + 1);
    out[t.frame].push_back(t);
  }
  return out;
}

// A text whose pixels changed after it was drawn: something was drawn over
// it. Its frame, how many of its pixels changed, its characters.
struct CoveredText {
  int frame = 0, changed = 0;
  std::string text;
};

// The host's own text: its frame rate line.
bool HostsOwn(const ProbedText& t) { return t.text.rfind("Fps:", 0) == 0; }

// The probe's covered lines of the run's texts file.
std::vector<CoveredText> CoveredTexts(const JixRun& r) {
  std::vector<CoveredText> out;
  std::istringstream in(host_runner::ReadText(r.dir / "texts.txt"));
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    if (line.rfind("covered ", 0) != 0 || tab == std::string::npos) continue;
    CoveredText c;
    std::istringstream head(line.substr(8, tab - 8));
    if (head >> c.frame >> c.changed) out.push_back({c.frame, c.changed, line.substr(tab + 1)});
  }
  return out;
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
int Changed(const host::Image& a, const host::Image& b, int threshold = 40) {
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
      if (std::abs(p.r - q.r) > threshold || std::abs(p.g - q.g) > threshold || std::abs(p.b - q.b) > threshold) ++n;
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
  // The menu reads a press in a frame: two frames a key.
  Tap(keys, 20, kMenuKey);
  Tap(keys, 22, kDown);   // Camera
  Tap(keys, 24, kDown);   // Postprocess
  Tap(keys, 26, kEnter);  // Post & Pre processing, its back line selected
  Tap(keys, 28, kDown);   // Light System
  Tap(keys, 30, kDown);   // Prostprocess
  Tap(keys, 32, kRight);  // on
  Tap(keys, 34, kDown);   // Contrast
  Tap(keys, 36, kDown);   // Brightness
  Hold(keys, 38, 45, kLeftShift);
  for (int f : {39, 41, 43}) Tap(keys, f, kRight);  // +0.1 each
  Tap(keys, 47, kMenuKey);
  // Mean levels of whole frames: a small window reads them alike.
  host_runner::WriteHostWindow(r.dir, false, 320, 240);
  Play(r, 65, keys);
  ASSERT_TRUE(r.ok) << r.log;
  const double before = MeanLevel(host_runner::SavedFrame(r.dir, 15));
  const double after = MeanLevel(host_runner::SavedFrame(r.dir, 65));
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
  // Only jix.cfg is read from this start: a small window does.
  host_runner::WriteHostWindow(r.dir, false, 320, 240);
  Play(r, 60, keys);
  ASSERT_TRUE(r.ok) << r.log;
  const std::string file = host_runner::ReadText(r.dir / "jix.cfg");
  EXPECT_NE(file.find("Menu = \"M\"\n"), std::string::npos) << file;
  host_runner::WriteHostWindow(r.dir, false, kW, kH);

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
  // Then two frames a key, each read in a frame.
  for (int i = 0; i < 13; ++i) Tap(keys, 28 + 2 * i, kDown);  // down to JIX menu preferences
  Tap(keys, 54, kEnter);
  for (int f : {56, 58, 60}) Tap(keys, f, kDown);  // Menu type, Flip, position
  Tap(keys, 62, kRight);  // Small left
  Tap(keys, 64, kMenuKey);
  Play(r, 71, keys, 30);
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

// Mean level (0..255) of the window's right half: the table, beside the menu.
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

// One row of a page changed by keys: what it drives seen in the frame once
// the menu is closed, the value in the table's settings file, and the next
// start of the host drawing the same frame from that file.
struct RowCase {
  const char* name;
  bool arcade;
  // Presses the keys; returns the frame of the table before the change
  // (the menu closed) and sets `after` to the frame after it.
  std::function<int(menutest::KeyScript&, int& after)> keys;
  int slot;  // the settings slot the page edits
  std::function<double(const Settings&)> field;
  double expected;  // NaN: whatever it became, kept by the next start
  bool darker;      // the table darker, else changed at all
  // The window: a mean level reads alike at any size, a count of changed
  // pixels only at the size its bounds were set for.
  int width = kW, height = kH;
};

class RowChangesInHost : public testing::TestWithParam<RowCase> {};

// The frame before the first key: the table as the settings file gives it.
constexpr int kFirstKeyFrame = 20;

TEST_P(RowChangesInHost, ReachesTheTableTheFileAndTheNextStart) {
  const RowCase& c = GetParam();
  JixRun r = host_runner::PrepareJix("menus", std::string("row_") + c.name, c.arcade, c.width, c.height);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  RealitySettings reality;
  reality.basicMenu = 0;
  std::ofstream(r.dir / "Reality.dat", std::ios::binary).write(reinterpret_cast<const char*>(&reality), sizeof reality);
  tablebuilder::TableSpec still = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  tablebuilder::RemoveDemoModel(still);
  host_runner::WriteTable(r.dir, still, "table.fpt");
  menutest::KeyScript keys(kFirstKeyFrame + 1, 10);
  int afterFrame = 0;
  const int beforeFrame = c.keys(keys, afterFrame);
  std::vector<std::string> switches = keys.Switches();
  Tap(switches, 1, 'F');
  // The frame after the change is the last one read.
  Play(r, afterFrame, switches, 60);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image before = host_runner::SavedFrame(r.dir, beforeFrame);
  const host::Image after = host_runner::SavedFrame(r.dir, afterFrame);
  if (c.darker) {
    EXPECT_LT(TableLevel(after), TableLevel(before) - 5.0) << "the table's light";
  } else {
    // The new renderer keeps the host's colours under the same lights: it
    // differs from fixed function in small steps over much of the table.
    EXPECT_GT(Changed(before, after, 4), 10000) << "the table drawn otherwise";
  }
  const double saved = c.field(TableSlot(r.dir, c.slot));
  if (!std::isnan(c.expected)) {
    EXPECT_NEAR(saved, c.expected, 1e-9);
  }

  std::vector<std::string> next;
  Tap(next, 1, 'F');
  Play(r, afterFrame, next, 60);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image restarted = host_runner::SavedFrame(r.dir, afterFrame);
  if (c.darker) {
    EXPECT_NEAR(TableLevel(restarted), TableLevel(after), 1.5) << "the next start draws the changed table";
    EXPECT_LT(TableLevel(restarted), TableLevel(before) - 5.0);
  } else {
    EXPECT_LT(Changed(restarted, after), 2000) << "the next start draws the changed table";
    EXPECT_GT(Changed(restarted, before, 4), 10000);
  }
  EXPECT_DOUBLE_EQ(c.field(TableSlot(r.dir, c.slot)), saved) << "read back and kept";
}

const double kAny = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    LightsAndModePages, RowChangesInHost,
    testing::Values(
        // Lights from the desktop list: a number row (Diffuse 1.0 - 5 x 0.05).
        RowCase{"lights_diffuse", false,
                [](menutest::KeyScript& k, int& after) {
                  // Lights, its back line selected; Light System, Lock,
                  // Preset, Size, Diffuse.
                  k.Pass({{kMenuKey, 1}, {kEnter, 1}, {kDown, 5}});
                  k.PassWith(kLeftShift, menutest::kVkLeft, 5);
                  after = k.Press(kMenuKey);
                  return kFirstKeyFrame;
                },
                1, [](const Settings& s) { return s.lightDiffuse; }, 0.75, true, 320, 240},
        // A choice row: the Light System stepped to the new renderer.
        RowCase{"lights_system", false,
                [](menutest::KeyScript& k, int& after) {
                  k.Pass({{kMenuKey, 1}, {kEnter, 1}, {kDown, 1}, {kRight, 1}});
                  after = k.Press(kMenuKey);
                  return kFirstKeyFrame;
                },
                1, [](const Settings& s) { return double(s.lightSystem); }, 3.0, false},
        // The Static Cam root: the mode line, then a camera row (Cam Z, the
        // height, + 3 x 20 units).
        RowCase{"static_cam", true,
                [](menutest::KeyScript& k, int& after) {
                  // The host camera mode's page, Static Cam.
                  k.Pass({{kMenuKey, 1}, {kRight, 1}});
                  const int before = k.Press(kMenuKey);
                  k.Pass({{kMenuKey, 1}, {kDown, 3}});  // Cam X, Cam Y, Cam Z
                  k.PassWith(kLeftShift, kRight, 3);
                  after = k.Press(kMenuKey);
                  return before;
                },
                0, [](const Settings& s) { return s.staticCam[1]; }, kAny, false}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// The host's own displays on the screen (the demo's score card, score digits
// and credit reels) in window pixels, from the bottom left, as the table
// places them.
struct DisplayRect {
  std::string name;
  double x0, y0, x1, y1;
};
std::vector<DisplayRect> DemoScreenDisplays() {
  std::vector<DisplayRect> out;
  for (const hostformat::Element& e : tablebuilder::MoreDemoElements())
    if (e.kind == hostformat::ElementKind::Overlay || e.kind == hostformat::ElementKind::HudSeg ||
        e.kind == hostformat::ElementKind::HudReel)
      out.push_back({e.name, e.x, e.y, e.x + e.width, e.y + e.height});
  return out;
}

// The credit and version lines' words, and the host's own text height (its
// glyph cells, one list unit to a pixel).
const char* const kBannerWords = "Head tracking, 3D and menus for the pinball table JIX v1.5-301 (14 8 2020)";
constexpr double kHostText = 16;

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// What is wrong with the credit and version lines over some frames of the
// full menu: a frame's lines not a run of their words in order, a line
// smaller than the host's text or over another text, a word never drawn.
// Their texts are in their colour, right of the menu's column.
std::string BannerProblems(const std::vector<const std::vector<ProbedText>*>& frames, int width) {
  std::ostringstream out;
  const std::vector<std::string> expected = Words(kBannerWords);
  std::vector<bool> said(expected.size(), false);
  for (const std::vector<ProbedText>* texts : frames) {
    std::vector<const ProbedText*> banner;
    for (const ProbedText& t : *texts)
      if (!t.Blank() && t.r == 255 && t.g == 255 && t.b == 51 && t.x0 > width * 0.45) banner.push_back(&t);
    // Top line first (window y grows upwards), each line from the left.
    std::sort(banner.begin(), banner.end(), [](const ProbedText* a, const ProbedText* b) {
      return std::abs(a->y0 - b->y0) > 1 ? a->y0 > b->y0 : a->x0 < b->x0;
    });
    std::string text;
    for (const ProbedText* t : banner) {
      text += " " + t->text;
      if (t->y1 - t->y0 < kHostText - 0.01) out << "\"" << t->text << "\" " << t->y1 - t->y0 << " px high\n";
      for (const ProbedText& u : *texts)
        if (&u != t && !u.Blank() && t->x0 < u.x1 && u.x0 < t->x1 && t->y0 < u.y1 && u.y0 < t->y1)
          out << "\"" << t->text << "\" over \"" << u.text << "\"\n";
    }
    const std::vector<std::string> words = Words(text);
    const auto at = std::search(expected.begin(), expected.end(), words.begin(), words.end());
    if (at == expected.end() && !words.empty())
      out << "the banner says \"" << text << "\"\n";
    else if (!words.empty())
      std::fill_n(said.begin() + (at - expected.begin()), words.size(), true);
  }
  for (std::size_t w = 0; w < said.size(); ++w)
    if (!said[w]) out << "never said: \"" << expected[w] << "\"\n";
  return out.str();
}

// With every menu position at every window size, on the Lights page, and
// at 640 x 480 on the Camera page with its column labels, no text of the
// menu (its lines, its help, the version banner) lies on the host's score
// card, score digits or credit reels (the small menus reach past the
// window's middle where their text needs it); no text, the credit and
// version lines, the titles, the column labels and the help among them, is
// smaller than the host's own or has anything drawn over it after it; the
// full menu's credit and version lines say all their words.
TEST(MenuBesideHostDisplays, NoMenuTextLiesOnTheHostsDisplaysOrIsSmallerThanTheHostsText) {
  const std::vector<DisplayRect> displays = DemoScreenDisplays();
  ASSERT_EQ(displays.size(), 3u);
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{640, 480}, Size{800, 600}, Size{1024, 768}}) {
    for (const int position : {0, 1, 2}) {
      const std::string name =
          std::to_string(size.w) + "x" + std::to_string(size.h) + "_" + std::to_string(position);
      SCOPED_TRACE(name);
      JixRun r = host_runner::PrepareJix("menus", "clear_" + name, false, size.w, size.h);
      const host_runner::RemoveAtEnd cleanup{r.dir};
      RealitySettings reality;
      reality.basicMenu = 0;
      reality.menuPosition = position;
      std::ofstream(r.dir / "Reality.dat", std::ios::binary)
          .write(reinterpret_cast<const char*>(&reality), sizeof reality);
      std::vector<std::string> keys;
      Tap(keys, 1, 'F');
      // JIX has started by frame 10.
      Tap(keys, 11, kMenuKey);  // the desktop list, Lights selected
      Tap(keys, 21, kEnter);    // the Lights page
      // The Camera page, whose column tables need the most room, in the
      // smallest window (its many glyph lists make its frames dear).
      const bool camera = size.w == 640;
      if (camera) {
        Tap(keys, 33, kEnter);  // the Lights page's back line: the desktop list
        Tap(keys, 37, kDown);   // Camera
        Tap(keys, 41, kEnter);  // the Camera page
      }
      // Only the probe's texts are read: no frame is saved but the last.
      const int frames = camera ? 51 : 31;
      const std::map<int, std::vector<ProbedText>> texts = PlayProbed(r, frames, keys, 0, frames, true);
      ASSERT_TRUE(r.ok) << r.log;
      // Nothing is drawn over a text after it (the selection bar over the
      // lowest row of the line above it at 1024 x 768).
      std::string covered;
      for (const CoveredText& c : CoveredTexts(r))
        if (!HostsOwn(ProbedText{c.frame, 0, 0, 0, 0, 0, 0, 0, c.text}))
          covered += std::to_string(c.frame) + ": \"" + c.text + "\" " + std::to_string(c.changed) + " pixels\n";
      EXPECT_EQ(covered, "");
      struct Shot {
        int frame;
        const char* title;
        std::vector<std::string> large;  // texts looked for
      };
      std::vector<Shot> shots = {{19, "Lights", {"Lights"}}, {31, "Lights", {"Lights"}}};
      // Its column tables show the columns round the selected one (the
      // first): a mark stands for those hidden on the right.
      if (camera) shots.push_back({51, "Camera", {"Camera", "[mm]", "eye", ">"}});
      for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.frame);
        ASSERT_TRUE(texts.count(shot.frame));
        std::ostringstream problems;
        bool banner = false, title = false;
        std::set<std::string> large;
        for (const ProbedText& t : texts.at(shot.frame)) {
          // The debug panel's line of the model player is no menu text.
          if (t.Blank() || t.text.rfind("Fps:", 0) == 0 || t.text.rfind("[mode = ", 0) == 0) continue;
          banner = banner || t.text.rfind("JIX v1.5-301", 0) == 0;
          title = title || t.text == shot.title;
          for (const DisplayRect& d : displays)
            if (t.x0 < d.x1 && d.x0 < t.x1 && t.y0 < d.y1 && d.y0 < t.y1)
              problems << "\"" << t.text << "\" at " << t.x0 << ".." << t.x1 << ", " << t.y0 << ".." << t.y1
                       << " over " << d.name << "\n";
          if (t.y1 - t.y0 < kHostText - 0.01)
            problems << "\"" << t.text << "\" " << t.y1 - t.y0 << " px high, the host's " << kHostText << "\n";
          const std::size_t first = t.text.find_first_not_of(' ');
          for (const std::string& l : shot.large)
            if (t.text.compare(first, std::string::npos, l) == 0) large.insert(l);
        }
        EXPECT_EQ(problems.str(), "");
        if (position == 0) {
          EXPECT_EQ(BannerProblems({&texts.at(shot.frame)}, size.w), "");
        }
        EXPECT_TRUE(title) << "the page's title is drawn";
        EXPECT_EQ(large.size(), shot.large.size()) << "the title and labels looked for are drawn";
        EXPECT_EQ(banner, position == 0) << "the version banner belongs to the full menu";
      }
    }
  }
}

// The trail of titles above a page: its first title in the trail's colour,
// each line it wraps onto beginning with a separator (a bullet in 0, 119, 119).
bool Trail(const ProbedText& t) {
  return (t.r == 49 && t.g == 119 && t.b == 119) || (t.text == "\x95" && t.r == 0 && t.g == 119 && t.b == 119);
}
// The demo model player's line in JIX's debug log, drawn with every frame of
// the open menu where the menu's texts leave room.
bool DebugLine(const ProbedText& t) { return t.text.rfind("[mode = ", 0) == 0; }

// The topmost line of the page's own texts (the trail of titles, the
// host's frame rate and the debug line left out), its texts joined from left to right.
std::string TopLine(const std::vector<ProbedText>& texts) {
  // The trail's lines: each has a text in Trail's colours, the separators
  // and older titles in others.
  auto onTrail = [&](const ProbedText& t) {
    for (const ProbedText& u : texts)
      if (Trail(u) && std::abs(u.y0 - t.y0) < 3) return true;
    return false;
  };
  double top = -1;
  for (const ProbedText& t : texts)
    if (!onTrail(t) && !HostsOwn(t) && !DebugLine(t) && !t.Blank()) top = std::max(top, t.y0);
  std::vector<const ProbedText*> line;
  for (const ProbedText& t : texts)
    if (!onTrail(t) && !HostsOwn(t) && !DebugLine(t) && std::abs(t.y0 - top) < 3) line.push_back(&t);
  std::sort(line.begin(), line.end(), [](const ProbedText* a, const ProbedText* b) { return a->x0 < b->x0; });
  std::string out;
  for (const ProbedText* t : line) out += t->text;
  return out;
}

// Page name, the start whose table-alone frame it is drawn over, and the
// page's top line as drawn: its title (a mode page's mode line; the desktop
// list, which has no title, its first line; the prompt, whose title is
// empty, its first question).
struct PageShot {
  const char* session;
  const char* top;
  bool kept = false;  // the next key keeps the page
};
const std::map<std::string, PageShot> kPageSession = {
    {"basic menu", {"basic", "JIX basic menu"}},
    {"Options", {"basic", "Options"}},
    {"Redefine keys", {"basic", "Redefine keys"}},
    {"Postprocessing", {"basic", "Postprocessing"}},
    {"Future Pinball mode", {"modes", "Mode: Future Pinball"}},
    {"OFF mode", {"modes", "Mode: OFF"}},
    {"Static Cam mode", {"modes", "Mode: Static Cam"}},
    {"WiiMote Cam mode", {"modes", "Mode: WiiMote Cam"}},
    {"Tovrin mode", {"modes", "Mode: Tovrin"}},
    {"Calibration board", {"modes", "Calibration board"}},
    {"Calibration", {"modes", "Calibration"}},
    {"3 points", {"modes", "\"3 points\"", true}},
    {"Configuration", {"modes", "Configuration"}},
    {"Plugins", {"modes", "Plugins"}},
    {"JIX menu preferences", {"modes", "JIX menu preferences"}},
    {"desktop list", {"desktop", "Lights"}},
    {"Post & Pre processing", {"desktop", "Post & Pre processing"}},
    {"Lights", {"desktop", "Lights"}},
    {"New Renderer prompt", {"basic", "To use New Renderer you have to allow JIX to use it"}},
};

// Every page of the menu tree's first groups opened in the stand-in host by
// key presses and its frame read back: the menu's half of the window differs
// from the table alone, and from the frame of every other page; the texts
// drawn (as a probe library beside JIX sees them) show the page's own top
// line, and none is cut by the window or drawn over another. Three starts
// reach them all: the basic menu in arcade mode, the mode roots of the
// advanced menu in arcade mode, and the desktop list.
class PageFramesInHost : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    using menutest::KeyScript;
    frames_ = new std::map<std::string, host::Image>;
    texts_ = new std::map<std::string, std::vector<ProbedText>>;
    shownTexts_ = new std::map<std::string, std::vector<std::vector<ProbedText>>>;
    problems_ = new std::string;
    struct Session {
      const char* name;
      bool arcade, basicMenu;
      KeyScript keys;
      int frameMs = 60;
    };
    std::vector<Session> sessions;

    // The basic menu: Brightness, Day/Night, Reflections, Mode, the table's
    // five lines and the two camera lines come before the Options link (the
    // post-processing plug-in's and the backbox's lines are hidden).
    KeyScript basic(21, kStep);
    basic.Shot("basic menu", kMenuKey);
    basic.Pass(kDown, 12);
    basic.Shot("Options", kEnter);
    // Menu type, New Renderer state, Redefine keys (Force Arcade Mode is
    // hidden while the host's camera moves).
    basic.Pass(kDown, 3);
    basic.Shot("Redefine keys", kEnter);
    basic.Pass({{kEnter, 1}, {kDown, 1}});  // its back line, Postprocessing
    basic.Shot("Postprocessing", kEnter);
    // The New Renderer prompt: forbidden on the Options page, then chosen on
    // the basic menu's Mode line.
    // Its back line; Redefine keys, New Renderer state; forbidden; Menu
    // type, the back line; the camera, table and Mode lines.
    basic.Pass({{kEnter, 1},
                {menutest::kVkUp, 2},
                {menutest::kVkLeft, 1},
                {menutest::kVkUp, 2},
                {kEnter, 1},
                {menutest::kVkUp, 8}});
    basic.Shot("New Renderer prompt", kRight);  // FP 2 -> New Renderer 1
    sessions.push_back({"basic", true, true, basic});

    // The mode roots, the WiiMote set-up pages and Configuration with its
    // Plugins and menu preferences pages.
    KeyScript modes(21, kStep);
    modes.Shot("Future Pinball mode", kMenuKey);
    modes.Shot("OFF mode", menutest::kVkLeft);
    modes.Pass(kRight);
    modes.Shot("Static Cam mode", kRight);
    modes.Shot("WiiMote Cam mode", kRight);
    modes.Shot("Tovrin mode", kRight);
    modes.Pass({{menutest::kVkLeft, 1}, {kDown, 3}});  // Sensitivity, Swap Cams, Calibration Board
    modes.Shot("Calibration board", kEnter);
    modes.Pass({{kEnter, 1}, {kDown, 1}});
    modes.Shot("Calibration", kEnter);
    modes.Pass({{kEnter, 1}, {kDown, 1}});
    modes.Shot("3 points", kEnter);
    modes.Pass(kDown);  // from Set Point to the back line, the page kept
    modes.Pass({{kEnter, 1}, {kDown, 2}});  // Table & Lighting, Config
    modes.Shot("Configuration", kEnter);
    modes.Pass(kDown, 7);  // Menu type .. Plugins
    modes.Shot("Plugins", kEnter);
    // Addons .. DEV options, the back line, the five commands, preferences.
    modes.Pass({{kEnter, 1}, {kDown, 10}});
    modes.Shot("JIX menu preferences", kEnter);
    // Frames of 320 ms: the "3 points" page's credit and version lines take
    // turns of two seconds under its step texts, and its 18 frames see them all.
    sessions.push_back({"modes", true, false, modes, 320});

    // The desktop list, Post & Pre processing and Lights.
    KeyScript desktop(21, kStep);
    desktop.Shot("desktop list", kMenuKey);
    desktop.Pass(kDown, 2);
    desktop.Shot("Post & Pre processing", kEnter);
    desktop.Pass({{kEnter, 1}, {menutest::kVkUp, 2}});
    desktop.Shot("Lights", kEnter);
    sessions.push_back({"desktop", false, false, desktop});

    for (Session& s : sessions) {
      JixRun r = host_runner::PrepareJix("menus", std::string("pages_") + s.name, s.arcade, kW, kH);
      const host_runner::RemoveAtEnd cleanup{r.dir};
      RealitySettings reality;
      reality.basicMenu = s.basicMenu ? 1 : 0;
      std::ofstream(r.dir / "Reality.dat", std::ios::binary)
          .write(reinterpret_cast<const char*>(&reality), sizeof reality);
      // A still table: the ball rests on the flippers and the swinging model
      // is left out, so that only the menu differs from frame to frame.
      tablebuilder::TableSpec still = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
      tablebuilder::RemoveDemoModel(still);
      host_runner::WriteTable(r.dir, still, "table.fpt");
      std::vector<std::string> keys = s.keys.Switches();
      Tap(keys, 1, 'F');
      const std::map<int, std::vector<ProbedText>> texts = PlayProbed(r, s.keys.LastFrame(), keys, s.frameMs);
      if (!r.ok) {
        *problems_ += std::string(s.name) + ": " + r.log + "\n";
        continue;
      }
      (*frames_)[std::string("table alone, ") + s.name] = host_runner::SavedFrame(r.dir, 15);
      for (const auto& [page, frame] : s.keys.Shots()) {
        (*frames_)[page] = host_runner::SavedFrame(r.dir, frame);
        const auto it = texts.find(frame);
        (*texts_)[page] = it == texts.end() ? std::vector<ProbedText>{} : it->second;
        // Every frame of the page after its key (and the next key's, where
        // that keeps the page).
        const auto shown = kPageSession.find(page);
        const int last = frame + (shown != kPageSession.end() && shown->second.kept ? kStep : 0);
        for (int f = frame - kStep + 2; f <= last; ++f)
          if (texts.count(f)) (*shownTexts_)[page].push_back(texts.at(f));
      }
    }
  }
  static void TearDownTestSuite() {
    delete frames_;
    delete texts_;
    delete shownTexts_;
    delete problems_;
  }

  // Texts cut by the window's edges, and texts drawn over each other.
  static std::string Problems(const std::vector<ProbedText>& texts) {
    std::ostringstream out;
    constexpr double kTouch = 0.05;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const ProbedText& a = texts[i];
      if (a.Blank()) continue;
      if (a.x0 < -kTouch || a.x1 > kW + kTouch || a.y0 < -kTouch || a.y1 > kH + kTouch)
        out << "cut by the window: \"" << a.text << "\" at " << a.x0 << ", " << a.y0 << "\n";
      for (std::size_t j = i + 1; j < texts.size(); ++j) {
        const ProbedText& b = texts[j];
        if (b.Blank()) continue;
        if (a.x0 < b.x1 - kTouch && b.x0 < a.x1 - kTouch && a.y0 < b.y1 - kTouch && b.y0 < a.y1 - kTouch)
          out << "\"" << a.text << "\" over \"" << b.text << "\"\n";
      }
    }
    return out.str();
  }

  // Rows of the menu's half that hold the trail of titles above the page
  // (drawn in 49, 119, 119): it names the lines that led there, not the
  // page itself.
  static std::vector<bool> TrailRows(const host::Image& img) {
    std::vector<bool> rows(std::size_t(img.height), false);
    for (int y = 0; y < img.height; ++y) {
      int n = 0;
      for (int x = 0; x < kW / 2 && x < img.width; ++x) {
        const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
        if (std::abs(p.r - 49) <= 12 && std::abs(p.g - 119) <= 12 && std::abs(p.b - 119) <= 12) ++n;
      }
      rows[std::size_t(y)] = n >= 2;
    }
    return rows;
  }

  // Pixels of the menu's half of the window that differ between two frames
  // by more than 40 on some channel. With `pageOnly`, only the page's own
  // lines count: the trail rows (and three rows around them) and the bottom
  // strip (the help line, and the table's animated score card) are left out.
  static int MenuAreaChanged(const host::Image& a, const host::Image& b, bool pageOnly) {
    std::vector<bool> skip(std::size_t(a.height), false);
    if (pageOnly) {
      const std::vector<bool> ta = TrailRows(a), tb = TrailRows(b);
      for (int y = 0; y < a.height; ++y) {
        if (y < a.height * 15 / 100) skip[std::size_t(y)] = true;
        for (int d = -3; d <= 3; ++d) {
          const int k = y + d;
          if (k >= 0 && k < a.height && k < b.height && (ta[std::size_t(k)] || tb[std::size_t(k)]))
            skip[std::size_t(y)] = true;
        }
      }
    }
    int n = 0;
    for (int y = 0; y < a.height && y < b.height; ++y) {
      if (skip[std::size_t(y)]) continue;
      for (int x = 0; x < kW / 2 && x < a.width && x < b.width; ++x) {
        const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
        if (std::abs(p.r - q.r) > 40 || std::abs(p.g - q.g) > 40 || std::abs(p.b - q.b) > 40) ++n;
      }
    }
    return n;
  }

  // Ten frames of at least 60 ms a press: the set-up view beside the menu
  // has moved into place (500 ms) before a frame is compared.
  static constexpr int kStep = 10;

  static std::map<std::string, host::Image>* frames_;
  static std::map<std::string, std::vector<ProbedText>>* texts_;
  static std::map<std::string, std::vector<std::vector<ProbedText>>>* shownTexts_;
  static std::string* problems_;
};
std::map<std::string, host::Image>* PageFramesInHost::frames_ = nullptr;
std::map<std::string, std::vector<ProbedText>>* PageFramesInHost::texts_ = nullptr;
std::map<std::string, std::vector<std::vector<ProbedText>>>* PageFramesInHost::shownTexts_ = nullptr;
std::string* PageFramesInHost::problems_ = nullptr;


TEST_P(PageFramesInHost, PageIsDrawnAndDiffersFromEveryOtherPage) {
  ASSERT_TRUE(problems_->empty()) << *problems_;
  const std::string page = GetParam();
  ASSERT_TRUE(frames_->count(page)) << "no frame of " << page;
  const host::Image& shot = frames_->at(page);
  const host::Image& alone = frames_->at("table alone, " + std::string(kPageSession.at(page).session));
  EXPECT_GT(MenuAreaChanged(alone, shot, false), 3000) << "the page is drawn over the table";
  // What JIX drew with the host's glyphs: the page's own top line, nothing
  // cut by the window's edges, nothing drawn over anything else.
  const std::vector<ProbedText>& texts = texts_->at(page);
  EXPECT_EQ(TopLine(texts), kPageSession.at(page).top);
  EXPECT_EQ(Problems(texts), "");
  // Over the frames it is shown, the credit and version lines say all their
  // words at the host's height, over no other text.
  std::vector<const std::vector<ProbedText>*> shown;
  for (const std::vector<ProbedText>& f : shownTexts_->at(page)) shown.push_back(&f);
  EXPECT_EQ(BannerProblems(shown, kW), "");
  for (const auto& [other, image] : *frames_) {
    if (other == page || other.rfind("table alone", 0) == 0) continue;
    // The same page reached twice differs in some 500 pixels (the table's
    // lights behind the menu); two of these pages in more than 5000.
    EXPECT_GT(MenuAreaChanged(shot, image, true), 2000) << "drawn like " << other;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, PageFramesInHost,
                         testing::Values("basic menu", "Options", "Redefine keys", "Postprocessing",
                                         "Future Pinball mode", "OFF mode", "Static Cam mode", "WiiMote Cam mode",
                                         "Tovrin mode", "Calibration board", "Calibration", "3 points",
                                         "Configuration", "Plugins", "JIX menu preferences", "desktop list",
                                         "Post & Pre processing", "Lights", "New Renderer prompt"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// A page of the menu tree as the walk reaches it: its title, the Down
// presses from the selection the page above opens with to the line that
// opens it, those from its own opening selection to its back line, and the
// pages it opens.
struct PageNode {
  const char* title;
  int downs;
  int back;
  std::vector<PageNode> pages;
};

// Opens each page below `page` in turn, notes the frame that shows it,
// walks it, and goes back by its back line (a page comes back with the line
// that opened it selected). A root page is left with its first line
// selected.
void WalkPages(menutest::KeyScript& keys, const PageNode& page, std::vector<std::pair<const PageNode*, int>>& shots) {
  int at = 0;
  auto move = [&](int to) {
    keys.Press(to >= at ? kDown : menutest::kVkUp, std::abs(to - at));
    at = to;
  };
  for (const PageNode& p : page.pages) {
    move(p.downs);
    shots.push_back({&p, keys.Press(kEnter)});
    WalkPages(keys, p, shots);
  }
  move(std::max(page.back, 0));
  if (page.back >= 0) keys.Press(kEnter);
}

// The menu's pages, each once. A desktop start walks the desktop list and
// its Camera page (the rest of the desktop list's pages are the
// Configuration page's); an arcade start each mode's root, then (Menu type)
// the basic menu.
const PageNode kDesktopList = {"Lights", 0, -1, {{"Camera", 1, 0, {}}}};
const PageNode kHostCameraRoot = {
    "Mode: Future Pinball", 0, -1,
    {{"Table & Lighting", 4, 0, {{"Lights", 5, 0, {}}, {"Post & Pre processing", 6, 0, {}}}},
     {"Configuration", 5, 0,
      {{"Reality", 2, 0, {}},
       {"Stereo View - REAL 3D", 3, 0, {}},
       {"Snapshot utility", 4, 0, {}},
       {"Player Tracking Options", 5, 0, {}},
       {"Redefine keys", 6, 0, {}},
       {"Plugins", 7, 0, {}},
       {"Addons", 8, 0, {{"Config Ball", 3, 0, {}}, {"\"Kick\"", 9, 0, {}}, {"\"Trails\"", 12, 0, {}}}},
       {"Anim Sequencer", 9, 0, {{"Animation 1", 1, 0, {}}, {"Animation 2", 2, 0, {}}, {"Animation 3", 3, 0, {}}}},
       {"DEV options", 10, 0,
        {{"JIX Textures", 3, 0, {}},
         {"DEV Mini-Playfield", 4, 0, {}},
         {"DEV Magnetic Fields", 5, 0, {}},
         {"Physics Tweaks", 6, 0, {{"Flippers Tweaks", 6, 0, {{"Flippers Testing Tool", 21, 0, {}}}}}},
         {"Camera Animation", 7, 0, {}},
         {"Shadow Maps", 8, 0, {}},
         {"Custom Models", 9, 0, {}},
         {"STATS", 10, 0, {}},
         {"Reflections", 11, 0, {}},
         {"DEV draw mode", 12, 1, {}}}},
       {"JIX menu preferences", 17, 0, {{"Fonts", 5, 0, {}}}}}}}};
const PageNode kOffRoot = {"Mode: OFF", 0, -1, {}};
const PageNode kStaticRoot = {"Mode: Static Cam", 0, -1, {{"Table & Lighting", 9, 0, {}}}};
const PageNode kWiiMoteRoot = {
    "Mode: WiiMote Cam", 0, -1,
    {{"Calibration board", 3, 0, {}}, {"Calibration", 4, 0, {}}, {"\"3 points\"", 5, 1, {}}}};
const PageNode kTovrinRoot = {"Mode: Tovrin", 0, -1, {}};
// Force Arcade Mode is hidden on the Options page while the host's camera moves.
const PageNode kBasicMenu = {"JIX basic menu", 0, -1, {{"Options", 12, 0, {{"Postprocessing", 4, 0, {}}}}}};
const PageNode kPrompt = {"To use New Renderer you have to allow JIX to use it", 0, -1, {}};

struct WalkSize {
  int w, h;
};

// Every page the menu reaches, walked at a window size on the demo table as
// it plays (its ball in play, its model moving and its script's debug line):
// no text of any frame (the menu's lines and trail, its help and banner, the
// set-up views' texts) is smaller than the host's own, reaches past the
// window's edges, lies over another or has anything drawn over it after it
// (the set-up drawing, a graph, a debug line), every character drawn has a
// glyph in the host's font (not its missing-glyph box), and each page opened
// shows its title. With JIX_WALK_FRAMES naming a folder, each page's frame
// is saved there too, to look at.
class EveryPageInHost : public testing::TestWithParam<WalkSize> {};

TEST_P(EveryPageInHost, EveryTextReadsAtTheHostsHeightInsideTheWindow) {
  const WalkSize size = GetParam();
  // The texts of every frame, by start and frame; the pages each opened.
  struct Start {
    bool arcade = false;
    menutest::KeyScript keys{21, 2};  // two frames a press: each frame is checked
    std::vector<std::pair<const PageNode*, int>> shots;
    std::map<int, std::vector<ProbedText>> texts;
    std::map<int, std::pair<int, std::string>> glyphs;  // ink and hash
    std::vector<CoveredText> covered;
  };
  Start desktop, arcade;
  desktop.arcade = false;
  arcade.arcade = true;
  auto shot = [](Start& s, const PageNode& page, int vk) {
    s.shots.push_back({&page, s.keys.Press(vk)});
    WalkPages(s.keys, page, s.shots);
  };
  shot(desktop, kDesktopList, kMenuKey);
  menutest::KeyScript& k = arcade.keys;
  shot(arcade, kHostCameraRoot, kMenuKey);
  shot(arcade, kOffRoot, menutest::kVkLeft);
  k.Press(kRight);
  shot(arcade, kStaticRoot, kRight);
  shot(arcade, kWiiMoteRoot, kRight);
  shot(arcade, kTovrinRoot, kRight);
  k.Press(menutest::kVkLeft, 3);
  // Configuration's Menu type: the basic menu.
  k.Press(kDown, 5);
  k.Press(kEnter);
  k.Press(kDown);
  shot(arcade, kBasicMenu, menutest::kVkLeft);
  // The New Renderer forbidden on the Options page, then chosen on the
  // basic menu's Mode line.
  k.Press(kDown, 12);
  k.Press(kEnter);
  k.Press(kDown, 2);
  k.Press(menutest::kVkLeft);
  k.Press(menutest::kVkUp, 2);
  k.Press(kEnter);
  k.Press(menutest::kVkUp, 8);
  shot(arcade, kPrompt, kRight);

  for (Start* s : {&desktop, &arcade}) {
    const std::string name = std::string("walk_") + (s->arcade ? "arcade_" : "desktop_") + std::to_string(size.w);
    JixRun r = host_runner::PrepareJix("menus", name, s->arcade, size.w, size.h);
    const host_runner::RemoveAtEnd cleanup{r.dir};
    RealitySettings reality;
    reality.basicMenu = 0;
    std::ofstream(r.dir / "Reality.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(&reality), sizeof reality);
    host_runner::WriteTable(r.dir, tablebuilder::DemoTable(), "table.fpt");
    std::vector<std::string> switches = s->keys.Switches();
    Tap(switches, 1, 'F');
    // The frames are read from the probe alone: none is saved but the last
    // (every other frame, each page's among them, to look at).
    const int frames = s->keys.LastFrame();
    const char* keep = std::getenv("JIX_WALK_FRAMES");
    s->texts = PlayProbed(r, frames, switches, 60, keep ? 2 : frames, true);
    ASSERT_TRUE(r.ok) << r.log;
    s->covered = CoveredTexts(r);
    for (const auto& [page, frame] : s->shots)
      if (keep && fs::exists(r.dir / "out" / host_runner::SavedFrameName(frame))) {
        fs::create_directories(keep);
        std::string title;
        for (const char* c = page->title; *c; ++c) title += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        fs::copy_file(r.dir / "out" / host_runner::SavedFrameName(frame),
                      fs::path(keep) / (name + "_" + std::to_string(frame) + "_" + title + ".png"),
                      fs::copy_options::overwrite_existing);
      }
    std::istringstream in(host_runner::ReadText(r.dir / "texts.txt"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string word, hash;
      int c = 0, ink = 0;
      if (fields >> word >> c >> ink >> hash && word == "glyph") s->glyphs[c] = {ink, hash};
    }
  }

  std::set<std::string> problems;
  std::set<unsigned char> drawn;
  // The flipper graphs beside the Flippers Tweaks page (its selected
  // flipper's rows pass by on the way down the page): their time label
  // ("12.5 ms" in white, a text of its own) is checked with the rest.
  bool swingLabel = false;
  auto timeLabel = [](const ProbedText& t) {
    const std::size_t point = t.text.find('.');
    return t.r == 255 && t.g == 255 && t.b == 255 && point != std::string::npos && point > 0 &&
           t.text.size() == point + 5 && t.text.compare(point + 2, 3, " ms") == 0 &&
           std::all_of(t.text.begin(), t.text.begin() + std::ptrdiff_t(point),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) &&
           std::isdigit(static_cast<unsigned char>(t.text[point + 1]));
  };
  for (Start* s : {&desktop, &arcade}) {
    // The page shown at a frame, for the messages.
    auto pageAt = [&](int frame) {
      std::string name;
      for (const auto& [page, f] : s->shots)
        if (f <= frame) name = page->title;
      return name;
    };
    for (const auto& [frame, frameTexts] : s->texts) {
      for (const ProbedText& t : frameTexts) {
        // The host's frame rate is no menu text; the model player's debug
        // line keeps its own size, but keeps clear of the menu's texts.
        if (t.Blank() || HostsOwn(t)) continue;
        const bool debugLine = DebugLine(t);
        swingLabel = swingLabel || (pageAt(frame) == "Flippers Tweaks" && timeLabel(t));
        if (!debugLine)
          for (const char c : t.text) drawn.insert(static_cast<unsigned char>(c));
        std::ostringstream what;
        what << pageAt(frame) << ": \"" << t.text << "\"";
        if (!debugLine && t.y1 - t.y0 < kHostText - 0.01)
          problems.insert(what.str() + " " + std::to_string(t.y1 - t.y0) + " px high");
        constexpr double kTouch = 0.05;
        if (t.x0 < -kTouch || t.x1 > size.w + kTouch || t.y0 < -kTouch || t.y1 > size.h + kTouch)
          problems.insert(what.str() + " past the window's edge, to " + std::to_string(t.x1) + ", " +
                          std::to_string(t.y1));
        for (const ProbedText& u : frameTexts)
          if (&u < &t && !u.Blank() && !HostsOwn(u) && t.x0 < u.x1 - kTouch && u.x0 < t.x1 - kTouch &&
              t.y0 < u.y1 - kTouch && u.y0 < t.y1 - kTouch)
            problems.insert(what.str() + " over \"" + u.text + "\"");
      }
    }
    // A text something was drawn over after it (a text drawn over it is
    // named above too).
    for (const CoveredText& c : s->covered)
      if (!HostsOwn(ProbedText{c.frame, 0, 0, 0, 0, 0, 0, 0, c.text}))
        problems.insert(pageAt(c.frame) + ": \"" + c.text + "\" drawn over after it (" + std::to_string(c.changed) +
                        " pixels)");
    for (const auto& [page, frame] : s->shots) {
      ASSERT_TRUE(s->texts.count(frame)) << page->title;
      EXPECT_EQ(TopLine(s->texts.at(frame)), page->title) << "frame " << frame;
    }
  }
  std::string list;
  for (const std::string& p : problems) list += p + "\n";
  EXPECT_EQ(list, "");
  EXPECT_TRUE(swingLabel) << "a flipper graph was drawn";

  // The glyph each character shows: ink, and not what a byte without a
  // character (0x81 in the host's code page) shows.
  std::map<int, std::pair<int, std::string>>& glyphs = arcade.glyphs;
  ASSERT_TRUE(glyphs.count(0x81));
  EXPECT_TRUE(drawn.count(0x95)) << "the trail's separator";
  for (const unsigned char c : drawn) {
    if (c == ' ') continue;
    SCOPED_TRACE(int(c));
    ASSERT_TRUE(glyphs.count(c));
    EXPECT_GT(glyphs[c].first, 0) << "no ink";
    EXPECT_NE(glyphs[c].second, glyphs[0x81].second) << "the missing-glyph box";
  }
}

INSTANTIATE_TEST_SUITE_P(At640x480, EveryPageInHost, testing::Values(WalkSize{640, 480}));
INSTANTIATE_TEST_SUITE_P(At800x600, EveryPageInHost, testing::Values(WalkSize{800, 600}));

}  // namespace
