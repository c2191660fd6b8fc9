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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  std::string log, debugLog;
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
  const host_runner::Exit e = host_runner::Spawn(argv, host_runner::HostEnvironment(dir), (dir / "log.txt").string());
  r.ok = e.exited && e.code == 0;
  r.log = host_runner::ReadText(dir / "log.txt");
  r.debugLog = host_runner::ReadText(dir / "JIX_debug.log");
  return r;
}

tb::TableImage* ModelImage(tb::TableSpec& spec) {
  for (tb::TableImage& image : spec.images)
    if (image.name == tb::kDemoModelImage) return &image;
  return nullptr;
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(ModelDemoInHost, TheScriptMakesTheModelFromThePackageTheTableCarries) {
  const std::string notFound = std::string("**ERR: Model \"") + tb::kDemoModelImage + "\" not found.";
  const std::string refused = std::string("Model package \"") + tb::kDemoModelImage + "\"";
  enum class Package { Whole, Missing, Cut, Scrambled };
  const struct Case {
    const char* name;
    Package package;
    bool jix;
    bool notFound;  // the script's CREATE found no package of that name
    int reported;   // the package's refusal in JIX's debug log (-1: either)
  } cases[] = {
      {"whole", Package::Whole, true, false, 0},
      {"missing", Package::Missing, true, true, 0},
      {"cut", Package::Cut, true, true, 1},
      // Damaged members may be refused, or read as a package of no models.
      {"scrambled", Package::Scrambled, true, true, -1},
      // The host alone: the script leaves the channel alone.
      {"host alone", Package::Whole, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tb::TableSpec spec = tb::DemoTable();
    tb::TableImage* image = ModelImage(spec);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t>& bytes = image->data;
    switch (c.package) {
      case Package::Whole: break;
      case Package::Missing: spec.images.erase(spec.images.begin() + (image - spec.images.data())); break;
      case Package::Cut: bytes.resize(bytes.size() / 2); break;
      case Package::Scrambled:
        // The prefix and the first member's header stay: it is still taken
        // for a package, and its members are damaged.
        for (size_t i = 23 + 64; i + 64 < bytes.size(); i += 29) bytes[i] ^= 0x5A;
        break;
    }
    const HostRun run = Play(c.name, spec, c.jix, 30);
    ASSERT_TRUE(run.ok) << run.log;
    EXPECT_TRUE(Has(run.log, "Demo table ready")) << run.log;
    EXPECT_EQ(Has(run.log, notFound), c.notFound) << run.log;
    if (c.reported >= 0) {
      EXPECT_EQ(Has(run.debugLog, refused), c.reported == 1) << run.debugLog;
    }
  }
}

// ---- pixels ----------------------------------------------------------------

struct Frames {
  bool ok = false;
  std::string log;
  std::map<int, host::Image> at;  // by frame number
};

// The demo table played with JIX, frames `list` written and read back.
Frames PlayFrames(const std::string& name, const tb::TableSpec& spec, const std::vector<int>& list) {
  Frames r;
  const fs::path dir = host_runner::FreshDir("model_demo_pixels", name);
  const host_runner::RemoveAtEnd cleanup{dir};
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
  if (!r.ok) return r;
  for (int f : list) {
    char file[32];
    std::snprintf(file, sizeof file, "frame_%05d.png", f);
    r.at[f] = host_runner::LoadPng(dir / "out" / file);
    if (const char* keep = std::getenv("MODEL_DEMO_FRAMES")) {
      fs::create_directories(keep);
      fs::copy_file(dir / "out" / file, fs::path(keep) / (name + "_" + file), fs::copy_options::overwrite_existing);
    }
  }
  return r;
}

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

// Where a and b differ, leaving out the pixels where c and d differ (when given).
Change Compare(const host::Image& a, const host::Image& b, int threshold, const host::Image* c = nullptr,
               const host::Image* d = nullptr) {
  Change ch;
  if (a.width != b.width || a.height != b.height) {
    ADD_FAILURE() << "frames of different sizes";
    return ch;
  }
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!Differs(a, b, x, y, threshold)) continue;
      if (c && d && Differs(*c, *d, x, y, threshold)) continue;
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
tb::TableSpec WithMarker(tb::TableSpec spec, float x, float y) {
  hostformat::Element toy;
  toy.kind = hostformat::ElementKind::Toy;
  toy.name = "PlaceMarker";
  toy.x = x;
  toy.y = y;
  toy.width = toy.length = 30;
  toy.height = 5;
  toy.colour = 0x00FFFFFF;
  spec.elements->push_back(toy);
  return spec;
}

TEST(ModelDemoPixels, TheScriptsModelStandsWhereItsCommandsPutItMovesAndSwings) {
  // Frames at the first place (the arm at three times) and at the second.
  const std::vector<int> list = {40, 60, 80, 40 + tb::kDemoModelMoveTicks};
  const int second = list.back();
  tb::TableSpec spec = tb::DemoTable(tb::DemoPlay::Keys);
  tb::TableSpec bare = spec;
  bare.images.erase(bare.images.begin() + (ModelImage(bare) - bare.images.data()));
  const Frames with = PlayFrames("with", spec, list);
  const Frames without = PlayFrames("without", bare, list);
  const Frames marker0 = PlayFrames("marker0", WithMarker(bare, tb::kDemoModelPlaces[0][0], tb::kDemoModelPlaces[0][1]), list);
  const Frames marker1 = PlayFrames("marker1", WithMarker(bare, tb::kDemoModelPlaces[1][0], tb::kDemoModelPlaces[1][1]), list);
  ASSERT_TRUE(with.ok && without.ok && marker0.ok && marker1.ok) << with.log << without.log;

  // The model: what the package adds to the same frame of the same game.
  const Change model0 = Compare(with.at.at(80), without.at.at(80), 24);
  const Change model1 = Compare(with.at.at(second), without.at.at(second), 24);
  const Change place0 = Compare(marker0.at.at(80), without.at.at(80), 24);
  const Change place1 = Compare(marker1.at.at(second), without.at.at(second), 24);
  ASSERT_GT(place0.count, 20) << Show(place0);
  ASSERT_GT(place1.count, 20) << Show(place1);
  EXPECT_GT(model0.count, 400) << Show(model0);
  EXPECT_GT(model1.count, 400) << Show(model1);
  // Each place's marker lies inside the model's pixels while it stands
  // there, and outside them while it stands at the other place.
  EXPECT_TRUE(model0.Contains(place0.cx(), place0.cy())) << Show(model0) << " marker " << Show(place0);
  EXPECT_TRUE(model1.Contains(place1.cx(), place1.cy())) << Show(model1) << " marker " << Show(place1);
  EXPECT_FALSE(model0.Contains(place1.cx(), place1.cy())) << Show(model0) << " marker " << Show(place1);
  EXPECT_FALSE(model1.Contains(place0.cx(), place0.cy())) << Show(model1) << " marker " << Show(place0);
  // Moved across by the places' distance on the screen.
  EXPECT_NEAR(model1.cx() - model0.cx(), place1.cx() - place0.cx(), 0.25 * (place1.cx() - place0.cx()));

  // The arm swings: between frames at the same place the model's pixels
  // change (beyond what changes without it), inside the boxes the model
  // covers in the two frames.
  int swinging = 0;
  for (size_t i = 0; i + 2 < list.size(); ++i) {
    const int a = list[i], b = list[i + 1];
    const Change arm = Compare(with.at.at(a), with.at.at(b), 24, &without.at.at(a), &without.at.at(b));
    const Change inA = Compare(with.at.at(a), without.at.at(a), 24), inB = Compare(with.at.at(b), without.at.at(b), 24);
    SCOPED_TRACE("frames " + std::to_string(a) + " and " + std::to_string(b) + ": " + Show(arm) + "; model " +
                 Show(inA) + " and " + Show(inB));
    if (arm.count < 20) continue;
    ++swinging;
    EXPECT_GE(arm.x0, std::min(inA.x0, inB.x0) - 2);
    EXPECT_LE(arm.x1, std::max(inA.x1, inB.x1) + 2);
    EXPECT_GE(arm.y0, std::min(inA.y0, inB.y0) - 2);
    EXPECT_LE(arm.y1, std::max(inA.y1, inB.y1) + 2);
  }
  EXPECT_GE(swinging, 1) << "the arm stood still";
}

// A textured box of assimp-testmodels, written by another program.
const fs::path kBox = "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf";
constexpr const char* kBoxImage = "MeshwrightBox";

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
  // Mesa's lasting allocations are unloaded with X before the leak report
  // could tell them from Meshwright's (its own tests check its leaks).
  env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + ":detect_leaks=0";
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

  // The demo table with the package as one more image, and a line of
  // script that makes an instance of it at load time.
  tb::TableSpec spec = tb::DemoTable();
  tb::TableImage image;
  image.stream_name = "Image Meshwright Box";
  image.name = kBoxImage;
  image.import_path = "C:\\Tables\\Demo\\box.tga";
  image.data = package;
  spec.images.push_back(image);
  // At table (265, 290): world x 265 - 530 / 2, z 290 - 1100 / 2.
  *spec.script += std::string("If JIX_VERSION > 0 Then JixCommand \"CREATE \" & \"Box ") + kBoxImage +
                  " 0 0 -260 0 0 0 40\"\r\n";
  const std::string notFound = std::string("**ERR: Model \"") + kBoxImage + "\" not found.";

  const HostRun run = Play("meshwright_box", spec, true, 30);
  ASSERT_TRUE(run.ok) << run.log;
  EXPECT_FALSE(Has(run.log, notFound)) << run.log;
  EXPECT_FALSE(Has(run.debugLog, std::string("Model package \"") + kBoxImage)) << run.debugLog;
  // The same table without the package: the command finds nothing.
  tb::TableSpec bare = spec;
  bare.images.pop_back();
  const HostRun without = Play("meshwright_none", bare, true, 30);
  ASSERT_TRUE(without.ok) << without.log;
  EXPECT_TRUE(Has(without.log, notFound)) << without.log;

  // Drawn: the box's pixels, against the same game without it, cover a
  // toy the host draws at the same place.
  const Frames shown = PlayFrames("meshwright_shown", spec, {30});
  const Frames plain = PlayFrames("meshwright_plain", bare, {30});
  const Frames marker = PlayFrames("meshwright_marker", WithMarker(bare, 265, 290), {30});
  ASSERT_TRUE(shown.ok && plain.ok && marker.ok) << shown.log;
  const Change box = Compare(shown.at.at(30), plain.at.at(30), 24);
  const Change place = Compare(marker.at.at(30), plain.at.at(30), 24);
  ASSERT_GT(place.count, 20) << Show(place);
  EXPECT_GT(box.count, 200) << Show(box);
  EXPECT_TRUE(box.Contains(place.cx(), place.cy())) << Show(box) << " marker " << Show(place);
}

}  // namespace
