// Custom models on the demo table in the stand-in host running JIX: the table
// script sends its commands through the "!JIX" file-name channel, JIX finds
// the model package among the table's images and makes the instance the
// commands name. The package is the demo table's own (the table builders
// made it) or one Meshwright saved from a model file another program wrote.
// Runs differ in one thing only (the package there, missing or damaged; JIX
// loaded or not), and the host's log and JIX's debug log show what became
// of the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
namespace tb = tablebuilder;

struct HostRun {
  bool ok = false;
  std::string log, debugLog, libraryLog;
};

HostRun Play(const std::string& name, const tb::TableSpec& spec, bool withJix, int frames) {
  HostRun r;
  const fs::path dir = host_runner::FreshDir("model_demo_host", name);
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path table = host_runner::WriteTable(dir, spec, "demo.fpt");
  std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", table.string(), "--frames", std::to_string(frames),
                                   "--every", "0", "--out", (dir / "out").string()};
  if (withJix) {
    fs::copy_file(JIX_LIBRARY_PATH, dir / "libJIX.so");
    argv.insert(argv.end(), {"--load", (dir / "libJIX.so").string()});
  }
  // Only the logs are read: a small window spares the rasteriser.
  host_runner::WriteHostWindow(dir, false, 320, 240);
  const host_runner::Exit e = host_runner::Spawn(argv, host_runner::HostEnvironment(dir), (dir / "log.txt").string());
  r.ok = e.exited && e.code == 0;
  r.log = host_runner::ReadText(dir / "log.txt");
  r.debugLog = host_runner::ReadText(dir / "JIX_debug.log");
  r.libraryLog = host_runner::ReadText(dir / "vordex.log");
  return r;
}

tb::TableImage* ModelImage(tb::TableSpec& spec) {
  for (tb::TableImage& image : spec.images)
    if (image.name == tb::kDemoModelImage) return &image;
  return nullptr;
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Runs of the demo table with JIX, frames read back as pixels.
struct Frames {
  bool ok = false;
  std::string log, debugLog, libraryLog;
  std::map<int, host::Image> at;  // by frame number
};

// The demo table played with JIX in a `width` x `height` window (the
// host's default unless given), frames `list` written and read back.
Frames PlayFrames(const std::string& name, const tb::TableSpec& spec, const std::vector<int>& list, int width = 1024,
                  int height = 768) {
  Frames r;
  const fs::path dir = host_runner::FreshDir("model_demo_pixels", name);
  const host_runner::RemoveAtEnd cleanup{dir};
  host_runner::WriteHostWindow(dir, false, width, height);
  const fs::path table = host_runner::WriteTable(dir, spec, "demo.fpt");
  const int last = *std::max_element(list.begin(), list.end());
  // Only the frames asked for (and few others) are written out: a PNG a frame
  // costs more than the frame.
  int every = 0;
  for (int f : list) every = std::gcd(every, f);
  fs::copy_file(JIX_LIBRARY_PATH, dir / "libJIX.so");
  // F: the frame-rate line off (and JIX's frame statistics with it).
  const std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", table.string(), "--frames", std::to_string(last),
                                         "--every", std::to_string(every), "--out", (dir / "out").string(), "--load",
                                         (dir / "libJIX.so").string(), "--key", "1:0x46:down", "--key", "2:0x46:up"};
  const host_runner::Exit e = host_runner::Spawn(argv, host_runner::HostEnvironment(dir), (dir / "log.txt").string());
  r.ok = e.exited && e.code == 0;
  r.log = host_runner::ReadText(dir / "log.txt");
  r.debugLog = host_runner::ReadText(dir / "JIX_debug.log");
  r.libraryLog = host_runner::ReadText(dir / "vordex.log");
  if (!r.ok) return r;
  r.at = host_runner::SavedFrames(dir, list, "MODEL_DEMO_FRAMES", name);
  return r;
}

// ---- packages --------------------------------------------------------------

enum class Package { Whole, Missing, Cut, Scrambled };
const struct PackageCase {
  const char* image;  // the package's image name
  Package package;
  bool notFound;  // the script's CREATE found no package of that name
  int reported;   // the package's refusal in JIX's debug log (-1: either)
} kPackageCases[] = {
    {tb::kDemoModelImage, Package::Whole, false, 0},
    {"DemoMissing", Package::Missing, true, 0},
    {"DemoCut", Package::Cut, true, 1},
    // Damaged members may be refused, or read as a package of no models.
    {"DemoScrambled", Package::Scrambled, true, -1},
};

// The image name of a package Meshwright saves; the packages' table makes
// an instance of it at table (265, 290) whether or not it carries it.
constexpr const char* kBoxImage = "MeshwrightBox";

// The demo table with the whole package and damaged copies of it under
// other names, its script creating an instance of each, of a package that
// is not there and of Meshwright's box.
tb::TableSpec PackagesTable() {
  tb::TableSpec spec = tb::DemoTable();
  const tb::TableImage* whole = ModelImage(spec);
  if (!whole) {
    ADD_FAILURE() << "the demo table carries no model";
    return spec;
  }
  const tb::TableImage original = *whole;
  int n = 0;
  for (const PackageCase& c : kPackageCases) {
    if (c.package == Package::Cut || c.package == Package::Scrambled) {
      tb::TableImage copy = original;
      copy.stream_name = "Image Demo Model " + std::to_string(++n);
      copy.name = c.image;
      std::vector<uint8_t>& bytes = copy.data;
      if (c.package == Package::Cut) bytes.resize(bytes.size() / 2);
      // The prefix and the first member's header stay: it is still taken
      // for a package, and its members are damaged.
      if (c.package == Package::Scrambled)
        for (size_t i = 23 + 64; i + 64 < bytes.size(); i += 29) bytes[i] ^= 0x5A;
      spec.images.push_back(copy);
    }
    if (c.package != Package::Whole)
      *spec.script += std::string("If JIX_VERSION > 0 Then JixCommand \"CREATE \" & \"Of") + c.image + " " +
                      c.image + " 0 0 0 0 0 0 40\"\r\n";
  }
  // At table (265, 290): world x 265 - 530 / 2, z 290 - 1100 / 2.
  *spec.script += std::string("If JIX_VERSION > 0 Then JixCommand \"CREATE \" & \"Box ") + kBoxImage +
                  " 0 0 -260 0 0 0 40\"\r\n";
  return spec;
}

// The packages' table played with JIX once, for its logs and for the frame
// Meshwright's box is compared with (a JIX start costs more than the
// frames): frame 30.
const Frames& PackagesRun() {
  static const Frames run = PlayFrames("packages", PackagesTable(), {30});
  return run;
}

// One table carries the whole package and damaged copies of it under other
// names, and its script creates an instance of each and of packages that
// are not there: one run with JIX shows each package's fate (and that
// damaged neighbours do not keep the whole one from loading), one without
// JIX that the script leaves the channel alone.
TEST(ModelDemoInHost, TheScriptMakesTheModelFromThePackageTheTableCarries) {
  auto notFound = [](const PackageCase& c) { return std::string("**ERR: Model \"") + c.image + "\" not found."; };
  auto refused = [](const PackageCase& c) { return std::string("Model package \"") + c.image + "\""; };

  const Frames& run = PackagesRun();
  ASSERT_TRUE(run.ok) << run.log;
  EXPECT_TRUE(Has(run.log, "Demo table ready")) << run.log;
  for (const PackageCase& c : kPackageCases) {
    SCOPED_TRACE(c.image);
    EXPECT_EQ(Has(run.log, notFound(c)), c.notFound) << run.log;
    if (c.reported >= 0) {
      EXPECT_EQ(Has(run.debugLog, refused(c)), c.reported == 1) << run.debugLog;
    }
  }
  // The rendering library keeps its own log from the models' set-up on.
  EXPECT_TRUE(Has(run.libraryLog, "shader group JIX: ")) << run.libraryLog;

  // The host alone: nothing reaches the channel, nothing is reported.
  const HostRun alone = Play("host_alone", PackagesTable(), false, 30);
  ASSERT_TRUE(alone.ok) << alone.log;
  EXPECT_TRUE(Has(alone.log, "Demo table ready")) << alone.log;
  for (const PackageCase& c : kPackageCases) EXPECT_FALSE(Has(alone.log, notFound(c))) << c.image << alone.log;
}

// ---- pixels ----------------------------------------------------------------

// Pixels whose largest channel difference exceeds `threshold`: their count,
// box and centre (window coordinates, origin bottom-left).
struct Change {
  int count = 0;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  double sx = 0, sy = 0;
  double cx() const { return count ? sx / count : -1; }
  double cy() const { return count ? sy / count : -1; }
  bool Contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

bool Differs(const host::Image& a, const host::Image& b, int x, int y, int threshold) {
  const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
  return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > threshold;
}

// Where a and b differ, leaving out the pixels where c and d differ (when
// given) and those `keep` (when given) turns down.
Change Compare(const host::Image& a, const host::Image& b, int threshold, const host::Image* c = nullptr,
               const host::Image* d = nullptr, const std::function<bool(int, int)>& keep = {}) {
  Change ch;
  if (a.width != b.width || a.height != b.height) {
    ADD_FAILURE() << "frames of different sizes";
    return ch;
  }
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!Differs(a, b, x, y, threshold)) continue;
      if (c && d && Differs(*c, *d, x, y, threshold)) continue;
      if (keep && !keep(x, y)) continue;
      ++ch.count;
      ch.x0 = std::min(ch.x0, x), ch.y0 = std::min(ch.y0, y);
      ch.x1 = std::max(ch.x1, x), ch.y1 = std::max(ch.y1, y);
      ch.sx += x, ch.sy += y;
    }
  return ch;
}

std::string Show(const Change& c) {
  return std::to_string(c.count) + " pixels in (" + std::to_string(c.x0) + "," + std::to_string(c.y0) + ")-(" +
         std::to_string(c.x1) + "," + std::to_string(c.y1) + ")";
}

// A toy the host draws at a model place (table units): where that place
// lies on the screen, without asking the camera.
tb::TableSpec WithMarker(tb::TableSpec spec, float x, float y, const char* name = "PlaceMarker") {
  hostformat::Element toy;
  toy.kind = hostformat::ElementKind::Toy;
  toy.name = name;
  toy.x = x;
  toy.y = y;
  toy.width = toy.length = 30;
  toy.height = 5;
  toy.colour = 0x00FFFFFF;
  spec.elements->push_back(toy);
  return spec;
}

// The window of the pixel test's runs. Pixel counts below are given for a
// window 1024 pixels wide and scaled by the square of kScale; positions and
// boxes are read from the frames, and the slack of a pixel or two at a
// box's edge is the rasteriser's, so it stays in pixels.
constexpr int kWidth = 640, kHeight = 480;
constexpr double kScale = kWidth / 1024.0;
int Count(double at1024) { return int(std::lround(at1024 * kScale * kScale)); }

// Model colours as the host lights them: the plinth blue, the arm yellow.
bool Blue(const host_runner::Rgb& p) { return p.b > 150 && p.b > p.r + 80 && p.b > p.g + 60; }
bool Yellow(const host_runner::Rgb& p) { return p.r > 150 && p.g > 110 && p.b < p.g / 2; }

// The demo table's model in the host's pixels: lit in its materials'
// colours where its Model object put it, moved, swinging, and seen in the
// mirror pass until the script turns its reflection off, and tinted by a
// host light the script switches on. (The script's recolouring comes after
// these frames; script_models_host_test sees it.)
TEST(ModelDemoPixels, TheScriptsModelStandsWhereItsCommandsPutItMovesAndSwings) {
  // Frames at the first place (the arm at three times, its reflection on),
  // then at the second (reflection off).
  const int second = 40 + tb::kDemoModelMoveTicks;
  // At the second place the script switches the green bulb on between two
  // frames (unlit, lit), the other table lights off before. The shading
  // clamps the sum of the light before it meets the material, and the white
  // bulbs (no falloff) with light 0 at the viewer sum to more than 1 on every
  // face the viewer sees: the green shows only where that sum stays below 1,
  // the plinth's side towards the bulb, lit by light 0 at a grazing angle.
  const int unlit = second - 20, lit = second;
  const std::vector<int> list = {40, 60, 80, unlit, lit};
  tb::TableSpec spec = tb::DemoTable(tb::DemoPlay::Keys);
  // The reflection turned off before the model moves.
  const std::string timerStart = "  If Ticks = 1 Then StartModel\r\n";
  const size_t at = spec.script->find(timerStart);
  ASSERT_NE(at, std::string::npos);
  std::string lines = "  If Ticks = 90 And JIX_VERSION > 0 Then DemoModel.Reflections = False\r\n";
  for (const char* other : {"Light1", "Light3", "StoneLight", "PlainLight", "Flasher1"})
    lines += "  If Ticks = " + std::to_string(unlit - 30) + " Then " + other + ".State = 0\r\n";
  lines += "  If Ticks = " + std::to_string(lit - 10) + " Then Light2.State = 1\r\n";
  spec.script->insert(at + timerStart.size(), lines);
  tb::TableSpec bare = spec;
  bare.images.erase(bare.images.begin() + (ModelImage(bare) - bare.images.data()));
  // Both places marked in one run: a toy at each, left and right. The toys
  // stand still, so the first frame of the list shows where they are (a run
  // no longer than needed).
  const int markedAt = list.front();
  const tb::TableSpec marked =
      WithMarker(WithMarker(bare, tb::kDemoModelPlaces[0][0], tb::kDemoModelPlaces[0][1]), tb::kDemoModelPlaces[1][0],
                 tb::kDemoModelPlaces[1][1], "PlaceMarker1");
  const Frames with = PlayFrames("with", spec, list, kWidth, kHeight);
  const Frames without = PlayFrames("without", bare, list, kWidth, kHeight);
  const Frames markers = PlayFrames("markers", marked, {markedAt}, kWidth, kHeight);
  ASSERT_TRUE(with.ok && without.ok && markers.ok) << with.log << without.log;

  const Change both = Compare(markers.at.at(markedAt), without.at.at(markedAt), 24);
  const int middle = (both.x0 + both.x1) / 2;
  const Change place0 = Compare(markers.at.at(markedAt), without.at.at(markedAt), 24, nullptr, nullptr,
                                [&](int x, int) { return x < middle; });
  const Change place1 = Compare(markers.at.at(markedAt), without.at.at(markedAt), 24, nullptr, nullptr,
                                [&](int x, int) { return x >= middle; });
  ASSERT_GT(place0.count, Count(20)) << Show(place0);
  ASSERT_GT(place1.count, Count(20)) << Show(place1);
  ASSERT_LT(place0.x1, place1.x0) << "two markers apart: " << Show(place0) << " and " << Show(place1);

  // The model: what the package adds to the same frame of the same game.
  const Change model0 = Compare(with.at.at(80), without.at.at(80), 24);
  const Change model1 = Compare(with.at.at(second), without.at.at(second), 24);
  EXPECT_GT(model0.count, Count(400)) << Show(model0);
  EXPECT_GT(model1.count, Count(400)) << Show(model1);
  // Each place's marker lies inside the model's pixels while it stands
  // there, and outside them while it stands at the other place.
  EXPECT_TRUE(model0.Contains(place0.cx(), place0.cy())) << Show(model0) << " marker " << Show(place0);
  EXPECT_TRUE(model1.Contains(place1.cx(), place1.cy())) << Show(model1) << " marker " << Show(place1);
  EXPECT_FALSE(model0.Contains(place1.cx(), place1.cy())) << Show(model0) << " marker " << Show(place1);
  EXPECT_FALSE(model1.Contains(place0.cx(), place0.cy())) << Show(model1) << " marker " << Show(place0);
  // Moved across by the places' distance on the screen.
  EXPECT_NEAR(model1.cx() - model0.cx(), place1.cx() - place0.cx(), 0.25 * (place1.cx() - place0.cx()));

  // Lit: the model's pixels show its materials' colours (black without the
  // tone map and post-process values of its shading).
  const host::Image& shown = with.at.at(80);
  const Change blue = Compare(shown, without.at.at(80), 24, nullptr, nullptr,
                              [&](int x, int y) { return Blue(host_runner::PixelAt(shown, x, y)); });
  const Change yellow = Compare(shown, without.at.at(80), 24, nullptr, nullptr,
                                [&](int x, int y) { return Yellow(host_runner::PixelAt(shown, x, y)); });
  EXPECT_GT(blue.count, model0.count / 3) << "the plinth: " << Show(blue) << " of " << Show(model0);
  EXPECT_GT(yellow.count, Count(60)) << "the arm: " << Show(yellow) << " of " << Show(model0);

  // The arm swings: between frames at the same place the model's pixels
  // change (beyond what changes without it), inside the boxes the model
  // covers in the two frames.
  int swinging = 0;
  for (const auto& [a, b] : {std::pair{40, 60}, std::pair{60, 80}}) {
    const Change arm = Compare(with.at.at(a), with.at.at(b), 24, &without.at.at(a), &without.at.at(b));
    const Change inA = Compare(with.at.at(a), without.at.at(a), 24), inB = Compare(with.at.at(b), without.at.at(b), 24);
    SCOPED_TRACE("frames " + std::to_string(a) + " and " + std::to_string(b) + ": " + Show(arm) + "; model " +
                 Show(inA) + " and " + Show(inB));
    if (arm.count < Count(20)) continue;
    ++swinging;
    EXPECT_GE(arm.x0, std::min(inA.x0, inB.x0) - 2);
    EXPECT_LE(arm.x1, std::max(inA.x1, inB.x1) + 2);
    EXPECT_GE(arm.y0, std::min(inA.y0, inB.y0) - 2);
    EXPECT_LE(arm.y1, std::max(inA.y1, inB.y1) + 2);
  }
  EXPECT_GE(swinging, 1) << "the arm stood still";

  // The mirror pass: the model stands on the table, so what it shows of
  // itself reaches no lower on the screen than its plinth's front edge, as
  // at the second place with the reflection off; the mirrored model shows
  // below that edge at the first place.
  const double edge = place1.cy() - model1.y0;  // below the marker's centre
  const Change mirrored = Compare(with.at.at(80), without.at.at(80), 24, nullptr, nullptr,
                                  [&](int, int y) { return y < place0.cy() - edge - 1; });
  EXPECT_GT(mirrored.count, Count(60)) << "below the plinth: " << Show(mirrored) << "; model " << Show(model0)
                                << " marker " << Show(place0) << "; without reflection " << Show(model1)
                                << " marker " << Show(place1);

  // The host's green bulb, switched on by the script, lights the model too:
  // plinth pixels (the model's in both frames, the arm's left out) on the
  // side that faces the bulb (to the right) turn green, and only green. The
  // host's table lights are faint (they have no falloff): a few levels.
  const host::Image &dark = with.at.at(unlit), &lit2 = with.at.at(lit);
  // The arm swings on the model's clock, so between the two frames it may
  // cover other pixels: a plinth pixel is the model's and bluer than red
  // (the yellow arm, however shaded, is redder than blue) in both.
  const auto onPlinth = [&](const host::Image& img, int frame, int x, int y) {
    const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
    return Differs(img, without.at.at(frame), x, y, 24) && !Yellow(p) && p.b > p.r + 24;
  };
  int plinth = 0, greener = 0;
  double plinthX = 0, greenerX = 0, rise[3] = {0, 0, 0};
  for (int y = 0; y < dark.height; ++y)
    for (int x = 0; x < dark.width; ++x) {
      if (!onPlinth(dark, unlit, x, y) || !onPlinth(lit2, lit, x, y)) continue;
      const host_runner::Rgb p = host_runner::PixelAt(dark, x, y), q = host_runner::PixelAt(lit2, x, y);
      ++plinth, plinthX += x;
      if (q.g - p.g <= 4) continue;
      ++greener, greenerX += x;
      rise[0] += q.r - p.r, rise[1] += q.g - p.g, rise[2] += q.b - p.b;
    }
  ASSERT_GT(plinth, Count(200));
  const std::string seen = std::to_string(greener) + " of " + std::to_string(plinth) + " plinth pixels greener, rise " +
                           std::to_string(rise[0] / std::max(greener, 1)) + " " +
                           std::to_string(rise[1] / std::max(greener, 1)) + " " +
                           std::to_string(rise[2] / std::max(greener, 1));
  EXPECT_GE(greener, Count(20)) << seen;
  EXPECT_LT(std::abs(rise[0]) + std::abs(rise[2]), 0.25 * rise[1]) << "green alone: " << seen;
  EXPECT_GT(greenerX / std::max(greener, 1), plinthX / plinth) << "towards the bulb: " << seen;
}

// A textured box of assimp-testmodels, written by another program.
const fs::path kBox = "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf";

// Meshwright run on its own X server opens `model` and saves it as a
// package at `folder`/box.tga; the package's bytes (none on failure).
std::vector<uint8_t> SaveWithMeshwright(const fs::path& folder, const fs::path& model) {
  xtest::Xvfb server("1024x768x24");
  if (server.display().empty()) {
    ADD_FAILURE() << "Xvfb could not start";
    return {};
  }
  const fs::path script = folder / "meshwright.txt", log = folder / "meshwright.log";
  {
    std::ofstream out(script);
    // Open (1003) through the file dialog, save as a package (1020) under
    // the name the save dialog is given; the package gets its extension.
    out << "open-answer " << model.string() << "\nclick 1003\nwait-frames 2\nsave-answer "
        << (folder / "box").string() << "\nclick 1020\nquit\n";
  }
  std::map<std::string, std::string> env = host_runner::HostEnvironment(folder);
  env["QT_QPA_PLATFORM"] = "xcb";
  env["DISPLAY"] = server.display();
  env.erase("WAYLAND_DISPLAY");
  const pid_t pid = host_runner::Start({MESHWRIGHT_PATH, "--log", log.string(), "--script", script.string()}, env,
                                       (folder / "meshwright.out").string());
  const host_runner::Exit e = host_runner::Wait(pid, 240);
  EXPECT_TRUE(e.exited && e.code == 0) << host_runner::ReadText(log) << host_runner::ReadText(folder / "meshwright.out");
  const std::string bytes = host_runner::ReadText(folder / "box.tga");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(ModelDemoInHost, APackageMeshwrightSavedIsFoundAndDrawnOnTheTable) {
  if (!fs::exists(kBox)) GTEST_SKIP() << "install assimp-testmodels (scripts/setup.sh)";
  const fs::path dir = host_runner::FreshDir("model_demo_host", "meshwright");
  const host_runner::RemoveAtEnd cleanup{dir};
  const std::vector<uint8_t> package = SaveWithMeshwright(dir, kBox);
  ASSERT_GT(package.size(), 23u);

  // The packages' table with Meshwright's package as one more image: its
  // script makes an instance of it at load time.
  tb::TableSpec spec = PackagesTable();
  tb::TableImage image;
  image.stream_name = "Image Meshwright Box";
  image.name = kBoxImage;
  image.import_path = "C:\\Tables\\Demo\\box.tga";
  image.data = package;
  spec.images.push_back(image);
  const std::string notFound = std::string("**ERR: Model \"") + kBoxImage + "\" not found.";

  // The runs that give the frames give the logs too: the package is found
  // and drawn; the same table without it (the packages' run) finds nothing.
  const Frames shown = PlayFrames("meshwright_shown", spec, {30});
  const Frames& plain = PackagesRun();
  const Frames marker = PlayFrames("meshwright_marker", WithMarker(PackagesTable(), 265, 290), {30});
  ASSERT_TRUE(shown.ok && plain.ok && marker.ok) << shown.log;
  EXPECT_FALSE(Has(shown.log, notFound)) << shown.log;
  EXPECT_FALSE(Has(shown.debugLog, std::string("Model package \"") + kBoxImage)) << shown.debugLog;
  EXPECT_TRUE(Has(plain.log, notFound)) << plain.log;

  // Drawn: the box's pixels, against the same game without it, cover a
  // toy the host draws at the same place.
  const Change box = Compare(shown.at.at(30), plain.at.at(30), 24);
  const Change place = Compare(marker.at.at(30), plain.at.at(30), 24);
  ASSERT_GT(place.count, 20) << Show(place);
  EXPECT_GT(box.count, 200) << Show(box);
  EXPECT_TRUE(box.Contains(place.cx(), place.cy())) << Show(box) << " marker " << Show(place);
}

}  // namespace
