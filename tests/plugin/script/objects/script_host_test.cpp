// The demo table in pinball-host with JIX loaded: the table script's texture
// calls through xJIX reach JIX's wrappers of the host's elements, its mistakes
// come back on the host's debug text as "**ERR: " lines, and a probe loaded
// after JIX has it describe every wrapper (type, texture slots, light values)
// while the game runs. One host run serves every test here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

// Pressing a key makes the texture calls, after the host made its textures;
// it also swaps the lit states of Light1 and Light2.
const char kScript[] =
    "Option Explicit\r\n"
    "FuturePinball.AddDebugText \"script up\"\r\n"
    "Sub FuturePinball_KeyPressed(ByVal KeyCode)\r\n"
    "  xJIX.SetTexture \"LeftFlipper\", \"checker\", 0\r\n"
    "  xJIX.SetTexture \"LeftFlipper\", \"Checker\", 1\r\n"
    "  xJIX.SetTexture \"NoSuchElement\", \"Checker\", 0\r\n"
    "  xJIX.SetTexture \"RightFlipper\", \"NoSuchImage\", 0\r\n"
    "  xJIX.SetSideTexture \"WallLeft\", \"Checker\"\r\n"
    "  xJIX.SetPlayfieldTexture \"Checker\"\r\n"
    "  xJIX.SetPosterTexture \"Checker\"\r\n"
    "  xJIX.SetTopTexture \"WallTop\", \"Checker\"\r\n"
    "  xJIX.SetEnamelTexture \"WallRight\", \"Checker\"\r\n"
    "  xJIX.SetTexture \"ChromePost\", \"Checker\", -1\r\n"
    "  xJIX.SetTexture \"Light3\", \"Checker\", 2\r\n"
    "  Light1.State = 0\r\n"
    "  Light2.State = 1\r\n"
    "  FuturePinball.AddDebugText \"textures asked for\"\r\n"
    "End Sub\r\n";

struct Wrapper {
  int type = 0;
  std::string typeName;
  int slotCount = -1;
  std::string slots, colour, level, info;
};

struct HostRun {
  bool ok = false;
  std::string log;
  std::map<std::string, Wrapper> wrappers;  // by JIX's lower-case key
};

HostRun* g_run = nullptr;

class InHost : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_run = new HostRun;
    const fs::path dir = host_runner::FreshDir("script_host", "wrappers");
    const host_runner::RemoveAtEnd cleanup{dir};
    // JIX's test copy, whose diagnostic entries the probe finds.
    const fs::path jix = dir / "libJIX.so";
    fs::copy_file(JIX_HOOKS_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);
    tablebuilder::TableSpec spec = tablebuilder::DemoTable();
    spec.script = kScript;
    const fs::path table = host_runner::WriteTable(dir, spec, "demo.fpt");

    std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
    const fs::path record = dir / "wrappers.txt";
    env["JIX_HOST_OBJECTS_RECORD"] = record.string();
    env["JIX_HOST_OBJECTS_FRAME"] = "30";
    const std::string log = (dir / "log.txt").string();
    const host_runner::Exit exit = host_runner::Spawn(
        {PINBALL_HOST_PATH, "--table", table.string(), "--frames", "40", "--key", "10:lshift:down", "--key",
         "12:lshift:up", "--load", jix.string(), "--load", HOST_OBJECTS_PROBE_PATH},
        env, log);
    g_run->log = host_runner::ReadText(log);
    g_run->ok = exit.spawned && exit.exited && exit.code == 0;
    for (const std::vector<std::string>& f : host_runner::ReadFields(record)) {
      if (f.size() != 8) {
        ADD_FAILURE() << "line of " << f.size() << " fields";
        continue;
      }
      Wrapper w;
      w.type = std::atoi(f[1].c_str());
      w.typeName = f[2];
      w.slotCount = std::atoi(f[3].c_str());
      w.slots = f[4];
      w.colour = f[5];
      w.level = f[6];
      w.info = f[7];
      g_run->wrappers[f[0]] = w;
    }
  }
  static void TearDownTestSuite() {
    delete g_run;
    g_run = nullptr;
  }
  const HostRun& run() const { return *g_run; }
};

TEST_F(InHost, TheRunEndsCleanly) {
  EXPECT_TRUE(run().ok) << run().log;
  EXPECT_NE(run().log.find("AddDebugText: textures asked for\n"), std::string::npos) << run().log;
}

TEST_F(InHost, TableAuthorMistakesReachTheHostDebugText) {
  const std::string& log = run().log;
  // Each in the order the script made the calls; the lines are the host's.
  const std::vector<std::string> expected = {
      "AddDebugText: **ERR: No 1 texture in Flipper.\n",
      "AddDebugText: **ERR: \"NoSuchElement\" not found.\n",
      "AddDebugText: **ERR: Texture \"NoSuchImage\" not found.\n",
      "AddDebugText: **ERR: \"NoSuchImage\" not found.\n",
      "AddDebugText: **ERR: No 2 texture in Wall.\n",
      "AddDebugText: **ERR: No -1 texture in Toy.\n",
      "AddDebugText: **ERR: No 2 texture in Bulb.\n",
      "AddDebugText: textures asked for\n",
  };
  std::size_t at = 0;
  for (const std::string& line : expected) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << log;
    at = found + line.size();
  }
  // The calls that were right reported nothing.
  std::size_t errors = 0;
  for (std::size_t p = log.find("**ERR: "); p != std::string::npos; p = log.find("**ERR: ", p + 1)) ++errors;
  EXPECT_EQ(errors, 7u) << log;
}

// What each element of the demo table is to the wrappers: the host type and
// its class name, and how many texture slots the class has.
struct Expected {
  const char* key;
  int type;
  const char* typeName;
  int slotCount;
  const char* slots;  // texture names after the script's calls
};
const Expected kDemoElements[] = {
    {"<TABLE>", 1, "Table", 4, "Checker;-;-;Checker"},
    {"wallleft", 37, "Wall", 2, "-;Checker"},
    {"wallright", 37, "Wall", 2, "-;-"},
    {"walltop", 37, "Wall", 2, "Checker;-"},
    {"guideleft", 37, "Wall", 2, "-;-"},
    {"guideright", 37, "Wall", 2, "-;-"},
    {"leftflipper", 7, "Flipper", 1, "Checker"},
    {"rightflipper", 7, "Flipper", 1, "-"},
    {"ballstart", 23, "Kicker", 1, "-"},
    {"light1", 29, "Bulb", 1, "-"},
    {"light2", 29, "Bulb", 1, "-"},
    {"light3", 29, "Bulb", 1, "-"},
    {"light4", 29, "Bulb", 1, "-"},
    {"logo", 18, "Toy", 1, "Checker"},
    {"chromepost", 18, "Toy", 1, "-"},
    {"chromechecker", 18, "Toy", 1, "Checker"},
    {"wornchecker", 18, "Toy", 1, "Checker"},
    {"display", 40, "DispDMD", 0, ""},
    {"ledge", 2, "Surface", 3, "-;-;-"},
    {"flasher1", 38, "Flasher", 0, ""},
    {"insert1", 30, "Light", 1, "-"},
    {"arrowlight", 31, "ShapeableLight", 1, "-"},
    {"checkerlight", 46, "ImageLight", 0, ""},
    {"scorecard", 41, "Overlay", 0, ""},
    {"scoredigits", 42, "HudSeg", 0, ""},
    {"creditreels", 43, "HudReel", 0, ""},
    {"backboxdigits", 45, "DispSeg", 0, ""},
    {"backboxreels", 44, "DispReel", 0, ""},
    {"stoneblock", 18, "Toy", 1, "Stone-ColorMap"},
    {"stonelight", 29, "Bulb", 1, "-"},
    {"plainblock", 18, "Toy", 1, "StonePlain"},
    {"plainlight", 29, "Bulb", 1, "-"},
};

TEST_F(InHost, EveryDemoElementIsWrappedWithItsTextureSlots) {
  ASSERT_FALSE(run().wrappers.empty()) << run().log;
  EXPECT_EQ(run().wrappers.size(), std::size(kDemoElements));
  for (const Expected& e : kDemoElements) {
    const auto it = run().wrappers.find(e.key);
    ASSERT_NE(it, run().wrappers.end()) << e.key;
    const Wrapper& w = it->second;
    EXPECT_EQ(w.type, e.type) << e.key;
    EXPECT_EQ(w.typeName, e.typeName) << e.key;
    EXPECT_EQ(w.slotCount, e.slotCount) << e.key;
    EXPECT_EQ(w.slots, e.slots) << e.key;
    // Only bulbs answer the light reads.
    if (e.type != 29) {
      EXPECT_EQ(w.colour + w.level, "--") << e.key;
    }
  }
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> out;
  for (const std::string& n : host_runner::Split(text, ',')) out.push_back(std::atof(n.c_str()));
  return out;
}

TEST_F(InHost, LightsAreReadThroughTheWrapper) {
  // Colour words 0x00BBGGRR of the demo's lights; the script turned Light1 off
  // and Light2 on, the host mixed their colours since.
  const struct {
    const char* key;
    double r, g, b;
    const char* level;
    double x, depth;  // table order, centred: x - 265, y - 550
  } lights[] = {
      {"light1", 1, 0, 0, "0.000", 165 - 265, 600 - 550},
      {"light2", 0, 1, 0, "1.000", 365 - 265, 600 - 550},
      {"light3", 0, 0, 1, "1.000", 265 - 265, 450 - 550},
      {"light4", 1, 1, 0, "0.000", 265 - 265, 750 - 550},
  };
  double list = -1;
  for (const auto& l : lights) {
    const auto it = run().wrappers.find(l.key);
    ASSERT_NE(it, run().wrappers.end()) << l.key << run().log;
    const Wrapper& w = it->second;
    const std::vector<double> colour = Numbers(w.colour);
    ASSERT_EQ(colour.size(), 4u) << l.key << " " << w.colour;
    EXPECT_NEAR(colour[0], l.r, 1e-3) << l.key;
    EXPECT_NEAR(colour[1], l.g, 1e-3) << l.key;
    EXPECT_NEAR(colour[2], l.b, 1e-3) << l.key;
    EXPECT_NEAR(colour[3], 1.0, 1e-3) << l.key << " intensity";
    EXPECT_EQ(w.level, l.level) << l.key;
    const std::vector<double> info = Numbers(w.info);
    ASSERT_EQ(info.size(), 4u) << l.key << " " << w.info;
    // The bulbs share one model: the same display list through each chain.
    EXPECT_GT(info[0], 0) << l.key;
    if (list < 0) list = info[0];
    EXPECT_EQ(info[0], list) << l.key;
    EXPECT_NEAR(info[1], l.x, 0.01) << l.key;
    EXPECT_NEAR(info[2], 15, 0.01) << l.key << " height";
    EXPECT_NEAR(info[3], l.depth, 0.01) << l.key;
  }
}

}  // namespace
