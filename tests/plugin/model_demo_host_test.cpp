// Custom models on the demo table in the stand-in host running JIX: the table
// script sends its commands through the "!JIX" file-name channel, JIX finds
// the model package among the table's images and makes the instance the
// commands name. The package is the demo table's own (the table builders
// made it) or one Meshwright saved from a model file another program wrote.
// Runs differ in one thing only (the package there, missing or damaged; JIX
// loaded or not), and the host's log and JIX's debug log show what became
// of the commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_runner.h"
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

TEST(ModelDemoInHost, APackageMeshwrightSavedIsFoundOnTheTable) {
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
  *spec.script += std::string("If JIX_VERSION > 0 Then JixCommand \"CREATE \" & \"Box ") + kBoxImage +
                  " 0 0 -260 0 0 0 40\"\r\n";
  const std::string notFound = std::string("**ERR: Model \"") + kBoxImage + "\" not found.";

  const HostRun run = Play("meshwright_box", spec, true, 30);
  ASSERT_TRUE(run.ok) << run.log;
  EXPECT_FALSE(Has(run.log, notFound)) << run.log;
  EXPECT_FALSE(Has(run.debugLog, std::string("Model package \"") + kBoxImage)) << run.debugLog;
  // The same table without the package: the command finds nothing.
  spec.images.pop_back();
  const HostRun without = Play("meshwright_none", spec, true, 30);
  ASSERT_TRUE(without.ok) << without.log;
  EXPECT_TRUE(Has(without.log, notFound)) << without.log;
}

}  // namespace
