// JIX's exports from a plug-in written in C, inside pinball-host with JIX
// loaded for real frames: the plug-in draws into a framebuffer of its own
// with JIX's viewport, font and shader calls and reads the pixels back, and
// records what the table, unit, time, NVRAM, host and interception calls
// answered (see plugins/exports_plugin.c).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"
#include "settings/reality_settings.h"

namespace {

namespace fs = std::filesystem;
using Fields = std::vector<std::string>;

struct HostRun {
  bool ok = false;
  std::string log;
  std::vector<Fields> record;
  fs::path table;

  // The record line whose leading fields are `key`; empty when none.
  Fields Line(const Fields& key) const {
    for (const Fields& f : record)
      if (f.size() >= key.size() && std::equal(key.begin(), key.end(), f.begin())) return f;
    ADD_FAILURE() << "no record line for " << key[0] << (key.size() > 1 ? "|" + key[1] : "");
    return Fields(16);
  }
  int Int(const Fields& key, std::size_t field) const { return std::stoi(Line(key).at(field)); }
  double Num(const Fields& key, std::size_t field) const { return std::stod(Line(key).at(field)); }
};

tablebuilder::TableSpec Spec() {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.mac = std::array<uint32_t, 4>{0x11111111u, 0x2222AAAAu, 0x3333BBBBu, 0x4444CCCCu};
  spec.script =
      "Sub FuturePinball_NameEntryComplete(a, b)\r\n"
      "  FuturePinball.AddDebugText \"name entry \" & a & \" \" & b\r\n"
      "End Sub\r\n";
  return spec;
}

HostRun RunHost(const std::string& name, const std::vector<std::string>& extra) {
  HostRun r;
  const fs::path dir = host_runner::FreshDir("exports_host", name);
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "plugins");
  fs::copy_file(EXPORTS_PLUGIN, dir / "plugins" / "exports.dll");
  // The advanced menu: on the desktop its root is the option list, whose
  // Plugins page shows the plug-in's list.
  RealitySettings reality;
  reality.basicMenu = 0;
  std::ofstream(dir / "Reality.dat", std::ios::binary).write(reinterpret_cast<const char*>(&reality), sizeof reality);
  r.table = host_runner::WriteTable(dir, Spec(), "exports.fpt");

  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["JIX_PLUGIN_RECORD"] = (dir / "record.txt").string();
  env["JIX_TEST_FONT_IMAGE"] = FONT_IMAGE;
  env["JIX_TEST_FONT_DESCRIPTION"] = FONT_DESCRIPTION;
  std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", r.table.string(), "--frames", "60",
                                   "--load",          jix.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const std::string log = (dir / "host.txt").string();
  const host_runner::Exit exit = host_runner::Spawn(argv, env, log);
  r.log = host_runner::ReadText(log);
  r.ok = exit.spawned && exit.exited && exit.code == 0;
  r.record = host_runner::ReadFields(dir / "record.txt");
  // The table file is needed for its size; the rest goes.
  const fs::path kept = fs::path(testing::TempDir()) / ("exports_host_" + name + ".fpt");
  fs::copy_file(r.table, kept, fs::copy_options::overwrite_existing);
  r.table = kept;
  fs::remove_all(dir);
  return r;
}

// The id JIX derives from the table file: each MAC word XOR the file size.
std::string ExpectedId(const fs::path& table) {
  const uint32_t size = uint32_t(fs::file_size(table));
  const tablebuilder::TableSpec spec = Spec();
  std::string id;
  for (const uint32_t w : spec.mac.value()) {
    char part[9];
    std::snprintf(part, sizeof part, "%08X", w ^ size);
    id += part;
  }
  return id;
}

class ExportsInHost : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // After the plug-in's checks: JIX's menu opened on the desktop option
    // list, down to its Plugins line and in; down to the plug-in line (the
    // plug-in's list inline), its "Links" line chosen and entered, and the
    // cursor moved down that submenu's links.
    std::vector<std::string> keys = {"--key", "2:a:down"};
    const int taps[][2] = {{20, kMenuKey}, {23, kDown}, {26, kDown}, {29, kDown}, {32, kDown}, {35, kEnter},
                           {38, kDown},    {41, kDown}, {44, kEnter}, {47, kDown}, {50, kDown}};
    for (const auto& [frame, key] : taps) {
      keys.insert(keys.end(), {"--key", std::to_string(frame) + ":" + std::to_string(key) + ":down"});
      keys.insert(keys.end(), {"--key", std::to_string(frame + 1) + ":" + std::to_string(key) + ":up"});
    }
    run_ = new HostRun(RunHost("plain", keys));
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static constexpr int kMenuKey = 192, kDown = 40, kEnter = 13;
  static HostRun* run_;
};
HostRun* ExportsInHost::run_ = nullptr;

TEST_F(ExportsInHost, HostRunsThePluginsChecks) {
  ASSERT_TRUE(run_->ok) << run_->log;
  EXPECT_EQ(run_->Int({"gl"}, 1), 1) << "GL entry points for the plug-in";
}

// The saved viewport: the whole window at first (the stereo output saves
// it at the end of every frame), then saved and set again; a saved x of -1
// never reaches GL.
TEST_F(ExportsInHost, ViewportIsSavedAndSetAgain) {
  struct Step {
    const char* name;
    const char* viewport;
  };
  for (const Step s : {Step{"first", "0,0,1024,768"}, Step{"set", "10,20,300,200"}, Step{"again", "10,20,300,200"},
                       Step{"x-1", "10,20,300,200"}, Step{"x-1-again", "10,20,300,200"}}) {
    const Fields f = run_->Line({"viewport", s.name});
    EXPECT_EQ(f.at(2), s.viewport) << s.name;
    EXPECT_EQ(f.at(3), "0") << s.name << ": a GL error";
  }
}

TEST_F(ExportsInHost, FramebufferIsBoundAndTheWindowsAgain) {
  const Fields bind = run_->Line({"framebuffer", "bind"});
  EXPECT_EQ(bind.at(2), "1") << "returns the framebuffer";
  EXPECT_EQ(bind.at(3), "1") << "bound at once";
  EXPECT_EQ(run_->Int({"framebuffer", "complete"}, 2), 1);
  const Fields window = run_->Line({"framebuffer", "window"});
  EXPECT_EQ(window.at(2), "0");
  EXPECT_EQ(window.at(3), "0");
}

// Text in the plug-in's font (the rendering library's atlas with only the
// glyphs of "HELLO") lands in its framebuffer as red pixels where
// the cursor put it, as wide as JIX_CalcWidth says, cut by the clip and by
// the ticker's window; nothing before JIX_Flush.
TEST_F(ExportsInHost, FontTextIsReadBackInPixels) {
  ASSERT_EQ(run_->Line({"font", "files"}).at(2), "1");
  EXPECT_EQ(run_->Num({"font", "before"}, 2), 0.0) << "no plug-in font yet";
  const double width = run_->Num({"font", "width"}, 2);
  EXPECT_EQ(run_->Num({"font", "width"}, 4), 0.0) << "the plug-in's font has no W";
  const double two = run_->Num({"font", "width"}, 3);
  EXPECT_GT(width, 60.0);
  EXPECT_GT(two, 0.0);
  EXPECT_LT(two, width) << "n limits the characters measured";

  EXPECT_EQ(run_->Int({"pixels", "queued"}, 2), 0) << "drawn before JIX_Flush";

  const int lit = run_->Int({"pixels", "text"}, 2);
  const int left = run_->Int({"pixels", "text"}, 3), right = run_->Int({"pixels", "text"}, 4);
  EXPECT_GT(lit, 300);
  EXPECT_GE(left, 18);
  EXPECT_LE(left, 30) << "the text starts at the cursor";
  EXPECT_GT(right - left, 0.75 * width);
  EXPECT_LE(right, 20 + width + 2);

  const int clippedLit = run_->Int({"pixels", "clipped"}, 2);
  const int clippedRight = run_->Int({"pixels", "clipped"}, 4);
  EXPECT_GT(clippedLit, 50);
  EXPECT_LT(clippedLit, lit);
  EXPECT_LE(clippedRight, 20 + width / 2 + 1);
  EXPECT_GE(clippedRight, 20 + width / 2 - 8) << "cut at the clip's right edge, not before";

  EXPECT_GT(run_->Int({"pixels", "ticker"}, 2), 300);
  EXPECT_GE(run_->Int({"pixels", "ticker"}, 3), 99);
  EXPECT_LE(run_->Int({"pixels", "ticker"}, 4), 100 + 150 + 1);
  EXPECT_GE(run_->Int({"pixels", "ticker"}, 4), 100 + 150 - 20) << "the ticker fills its window";
}

// A program from source text draws; one that does not link is 0; deleted,
// it is gone.
TEST_F(ExportsInHost, ShadersCompileDrawAndAreDeleted) {
  const Fields pixels = run_->Line({"pixels", "program"});
  const int lit = std::stoi(pixels.at(2));
  EXPECT_NEAR(lit, 256 * 256, 256 * 4) << "the right half is green";
  EXPECT_EQ(pixels.at(3), "256");
  EXPECT_EQ(pixels.at(4), "511");
  const Fields shader = run_->Line({"shader"});
  EXPECT_NE(shader.at(1), "0");
  EXPECT_EQ(shader.at(2), "1");
  EXPECT_EQ(shader.at(3), "0") << "deleted";
  EXPECT_EQ(shader.at(4), "0") << "a program that does not link";
}

TEST_F(ExportsInHost, HostTexturesAreFoundAndReplaced) {
  const Fields find = run_->Line({"texture", "find"});
  EXPECT_EQ(find.at(2), "1") << "the table's image by name";
  EXPECT_EQ(find.at(3), "1") << "a GL texture";
  EXPECT_EQ(find.at(4), "0") << "no such name";
  EXPECT_NE(run_->log.find("Texture \"NoSuchTexture\" not found."), std::string::npos) << run_->log;
  const Fields replace = run_->Line({"texture", "replace"});
  EXPECT_EQ(replace.at(2), "0") << "nothing replaced before";
  EXPECT_EQ(replace.at(3), "1") << "binding the host texture binds the replacement";
  EXPECT_EQ(replace.at(4), "1") << "the replacement is returned when it ends";
  EXPECT_EQ(replace.at(5), "1") << "after the end the host's own texture is bound";
  EXPECT_EQ(replace.at(6), "0");
  EXPECT_EQ(replace.at(7), "0");
}

// The table's name without a terminator, the buffer cleared when it does
// not fit, and the id JIX read from the file, or zeros while the host says
// the table has unsaved changes.
TEST_F(ExportsInHost, TableIdAndNameInEveryBufferCase) {
  EXPECT_EQ(run_->Line({"tableid", "id"}).at(2), ExpectedId(run_->table) + "#");
  const Fields name = run_->Line({"tableid", "name"});
  EXPECT_EQ(name.at(2), "7");
  EXPECT_EQ(name.at(3), "exports");
  EXPECT_EQ(name.at(4), "#") << "not terminated";
  const Fields small = run_->Line({"tableid", "small"});
  EXPECT_EQ(small.at(2), "7");
  EXPECT_EQ(small.at(3), "6") << "the buffer is cleared";
  EXPECT_EQ(small.at(4), "#") << "and no further";
  EXPECT_EQ(run_->Line({"tableid", "nosize"}).at(2), "########");
  EXPECT_EQ(run_->Line({"tableid", "onlysize"}).at(2), "7");
  // With a '*' in the title of the host's main window: zeros.
  const Fields changed = run_->Line({"tableid", "changed"});
  EXPECT_EQ(changed.at(2), std::string(32, '0') + "#");
  EXPECT_NE(changed.at(3).find("exports"), std::string::npos) << "the host's title: " << changed.at(3);
}

// Units: one inch, 2.54 cm and a length carried to the cabinet and back all
// agree; a point goes to the cabinet and back unchanged.
TEST_F(ExportsInHost, UnitsAgreeWithTheCabinetTransform) {
  const Fields units = run_->Line({"units"});
  const double inch = std::stod(units.at(1)), cm = std::stod(units.at(2)), length = std::stod(units.at(3));
  const double diagonal = std::stod(units.at(4));
  // The table's slanted length over the screen's height (1024 x 768).
  const tablebuilder::TableSpec spec = Spec();
  const double slanted = std::hypot(double(spec.length), double(spec.height_a - spec.height_b));
  const double screen = diagonal * 768.0 / std::hypot(1024.0, 768.0);
  EXPECT_NEAR(inch, slanted / screen, 1e-3);
  EXPECT_NEAR(cm, inch, 1e-6);
  EXPECT_NEAR(length, 100.0, 1e-2) << "100 table units to the cabinet and back in inches";

  const Fields convert = run_->Line({"convert"});
  EXPECT_NE(convert.at(1), "123.0000,-45.0000,67.0000") << "the cabinet frame is not the table's";
  const std::vector<std::string> back = host_runner::Split(convert.at(2), ',');
  ASSERT_EQ(back.size(), 3u);
  EXPECT_NEAR(std::stod(back[0]), 123.0, 1e-2);
  EXPECT_NEAR(std::stod(back[1]), -45.0, 1e-2);
  EXPECT_NEAR(std::stod(back[2]), 67.0, 1e-2);
}

TEST_F(ExportsInHost, ViewValuesAndTheCpuSpeedAlias) {
  const Fields cam = run_->Line({"staticcam"});
  EXPECT_EQ(cam.at(1), "1") << "returns its argument";
  EXPECT_EQ(cam.at(2), cam.at(3)) << "the static camera the menus edit";
  EXPECT_NE(cam.at(2), "0.000,0.000,0.000");
  const Fields cpu = run_->Line({"cpuspeed"});
  EXPECT_EQ(cpu, (Fields{"cpuspeed", "1", "1234", "1"}));
  // No plug-in view: the host's screen.
  EXPECT_EQ(run_->Line({"size"}), (Fields{"size", "1024", "768"}));
}

TEST_F(ExportsInHost, NvRamFromC) {
  EXPECT_EQ(run_->Line({"nvram", "missing"}), (Fields{"nvram", "missing", "-1", "12345"}));
  EXPECT_EQ(run_->Line({"nvram", "roundtrip"}), (Fields{"nvram", "roundtrip", "0", "0", "4321"}));
  // A string by index, read back by name; a variable the host has not: -1.
  EXPECT_EQ(run_->Line({"nvram", "string"}), (Fields{"nvram", "string", "0", "0", "TITLE", "-1"}));
}

// A plug-in that is not the running tracker: each push form is refused as
// the plain push is, answered with the running tracker's id, never the
// caller's; the frame rate is taken from any plug-in.
TEST_F(ExportsInHost, TrackerPushesFromAnotherPlugin) {
  const Fields push = run_->Line({"push"});
  ASSERT_EQ(push.size(), 6u);
  EXPECT_NE(push[1], "20002");
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(push[i], push[1]) << "push form " << i;
  EXPECT_EQ(push[5], "60");
}

// HUD text at a point in the current colour, nothing for a null text.
TEST_F(ExportsInHost, Printf2DrawsTheTextGiven) {
  EXPECT_EQ(run_->Int({"pixels", "printf2-null"}, 2), 0);
  const Fields text = run_->Line({"pixels", "printf2"});
  EXPECT_GT(std::stoi(text.at(2)), 30) << "red text pixels";
  EXPECT_GE(std::stoi(text.at(3)), 20) << "from x = 20 on";
}

// The variadic-list forms: the message box reaches the host's dialog with
// the arguments formatted.
TEST_F(ExportsInHost, VariadicListForms) {
  EXPECT_NE(run_->log.find("dbg::MessageBox: box text 43|from C"), std::string::npos) << run_->log;
}

// A submenu made with its open callback and value, holding the three links
// to JIX's pages: entered from the plug-in's line, its callback gets the
// value, and the cursor moves down to the last of the three links (index 2,
// where a further step down leaves it).
TEST_F(ExportsInHost, SubmenuWithCallbackAndLinks) {
  EXPECT_EQ(run_->Line({"menu", "new"}).size(), 3u);
  EXPECT_EQ(run_->Line({"menu", "opened"}), (Fields{"menu", "opened", "77"}));
  Fields last;
  for (const Fields& f : run_->record)
    if (f.size() == 6 && f[0] == "menu" && f[1] == "position") last = f;
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last[3], last[5]) << "on the submenu's page";
  EXPECT_EQ(last[4], "2") << "on its third link";
}

// The host's key codes, the table script's name-entry Sub with its two
// arguments in order, and a key the host holds down.
TEST_F(ExportsInHost, HostAndScriptCalls) {
  EXPECT_EQ(run_->Line({"host", "keycodes"}), (Fields{"host", "keycodes", "160", "161", "13", "49", "0"}));
  EXPECT_EQ(run_->Line({"host", "nameentry"}).at(2), "1");
  EXPECT_NE(run_->log.find("AddDebugText: name entry 7 9\n"), std::string::npos) << run_->log;
  EXPECT_EQ(run_->Line({"host", "buttons"}), (Fields{"host", "buttons", "32768", "0"}));
}

// The swap hook added in JIX's transaction saw frames and came off again; a
// function that cannot be intercepted is refused with the message box.
TEST_F(ExportsInHost, DetoursAttachAndDetach) {
  EXPECT_EQ(run_->Line({"detour", "detach"}), (Fields{"detour", "detach", "1", "0", "9"}));
  EXPECT_NE(run_->log.find("detour err: 9"), std::string::npos) << run_->log;
}

// JIX's clock runs in milliseconds with the real one.
TEST_F(ExportsInHost, TimeRunsInMilliseconds) {
  const double jix = run_->Num({"time"}, 1), real = run_->Num({"time"}, 2);
  EXPECT_GE(real, 60.0) << "the plug-in paused between the readings";
  EXPECT_NEAR(jix, real, 0.1 * real + 5.0);
}

}  // namespace
