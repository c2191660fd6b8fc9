// Light, display, trail and camera script objects driven by a table script in
// pinball-host with JIX loaded: the script reads its objects back through
// real dispatch and writes what it saw on the host's debug text; the frames
// the host saves show a light dimmed, the DMD tinted and the camera moved
// only once the player allowed it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 60, kEvery = 10;

// Run from the demo table's key handler: the checks on Enter, the camera move
// on "1" (the host presses them at fixed frames).
const char kChecks[] =
    "\r\n"
    "Sub Say(ByVal What, ByVal Value)\r\n"
    "  FuturePinball.AddDebugText \"CHK \" & What & \"=\" & Value\r\n"
    "End Sub\r\n"
    "Sub ScriptObjectChecks()\r\n"
    "  Dim L, D, D2, U, T, C\r\n"
    "  xJIX.CreateAllExt\r\n"
    "  Set L = Light1Ext\r\n"
    "  Say \"radius.unset\", L.GlowRadius\r\n"
    "  L.GlowRadius = 7\r\n"
    "  Say \"radius\", L.GlowRadius\r\n"
    "  Say \"glowbrightness.locked\", L.GlowBrightness\r\n"
    "  L.DetachLight = False\r\n"
    "  L.SetPosition 100, 200, 30\r\n"
    "  Say \"xyz\", L.X & \",\" & L.Y & \",\" & L.Z\r\n"
    "  L.DetachLight = True\r\n"
    "  L.SetPosition 120, 220, 40\r\n"
    "  Say \"xyz.detached\", L.X & \",\" & L.Y & \",\" & L.Z\r\n"
    "  Say \"backbox\", L.isOnBackbox\r\n"
    "  Say \"same.light\", (L Is Light1Ext)\r\n"
    "  If Tinted Then Light3Ext.brightness = 0\r\n"
    "  Say \"brightness\", Light3Ext.brightness\r\n"
    "  Set U = xJIX.Lights\r\n"
    "  U.Backup\r\n"
    "  U.BallShininess = 12.5\r\n"
    "  U.MainLightLock = Not U.MainLightLock\r\n"
    "  Say \"lock.before\", Not U.MainLightLock\r\n"
    "  Say \"shininess.changed\", U.BallShininess\r\n"
    "  U.Restore\r\n"
    "  Say \"shininess.restored\", U.BallShininess\r\n"
    "  Say \"lock.restored\", U.MainLightLock\r\n"
    "  U.EnablePostprocessing = True\r\n"
    "  Say \"postprocessing.on\", U.EnablePostprocessing\r\n"
    "  U.EnablePostprocessing = False\r\n"
    "  U.GlowBrightness = 0.25\r\n"
    "  Say \"lights.glow\", U.GlowBrightness\r\n"
    "  U.GlowBrightness = 1\r\n"
    "  Set D = xJIX.DispDMD(\"Display\")\r\n"
    "  Set D2 = xJIX.DispDMD(\"DISPLAY\")\r\n"
    "  Say \"same.dmd\", (D Is D2)\r\n"
    "  Say \"same.unknown\", (xJIX.DispDMD(\"NoSuch\") Is xJIX.DispDMD(\"Other\"))\r\n"
    "  Say \"same.wrong.type\", (xJIX.DispDMD(\"Light1\") Is xJIX.DispDMD(\"light1\"))\r\n"
    "  Say \"unknown.visible\", xJIX.DispDMD(\"NoSuch\").Visible\r\n"
    "  If Not Tinted Then\r\n"
    "    D.FullColorBackground = True\r\n"
    "    Say \"fullcolour\", D.FullColorBackground\r\n"
    "    D.SetBackgroundMatrixColor 0, 0, 40\r\n"
    "    Say \"fullcolour.after.background\", D.FullColorBackground\r\n"
    "  End If\r\n"
    "  D.Visible = False\r\n"
    "  Say \"dmd.hidden\", D.Visible\r\n"
    "  D.Visible = True\r\n"
    "  If Tinted Then D.SetMatrixColor 0, 0, 255\r\n"
    "  Say \"reels.visible\", BackboxReelsExt.Visible\r\n"
    "  Set T = xJIX.Trails\r\n"
    "  T.Level = 0\r\n"
    "  Say \"trails.level0\", T.Enabled\r\n"
    "  T.Enabled = True\r\n"
    "  Say \"trails.enabled\", T.Enabled & \",\" & T.Level\r\n"
    "  T.Enabled = False\r\n"
    "  On Error Resume Next\r\n"
    "  D.SetMatrixColor \"red\", 1, 2\r\n"
    "  Say \"wrong.type\", Err.Number\r\n"
    "  Err.Clear\r\n"
    "  On Error Goto 0\r\n"
    "  Set C = xJIX.Camera\r\n"
    "  Say \"camera.mode\", C.Mode\r\n"
    "  Say \"camera.aspect\", C.AspectRatio\r\n"
    "  Say \"camera.control\", C.ScriptControl\r\n"
    "End Sub\r\n"
    "Sub CameraMove()\r\n"
    "  Dim C\r\n"
    "  Set C = xJIX.Camera\r\n"
    "  Say \"camera.control.at.move\", C.ScriptControl\r\n"
    "  C.DesktopSet 100, 200, 900, 265, 600, 0, 30, 1\r\n"
    "  C.DesktopSequenceBegin 5\r\n"
    "  C.DesktopSequenceAddEntry 100, 200, 900, 265, 600, 0, 30, 1\r\n"
    "  C.DesktopSequenceAddEntry 100, 200, 900, 265, 600, 0, 30, 1\r\n"
    "  C.DesktopSequenceAddEntry 100, 200, 900, 265, 600, 0, 30, 600000\r\n"
    "  C.DesktopSequenceEnd\r\n"
    "  C.DesktopSequencePlay 5\r\n"
    "End Sub\r\n";

// The demo table with its DMD on the playfield's lower half, where it fills
// part of the view.
tablebuilder::TableSpec DemoWithDmdInView() {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  for (hostformat::Element& e : *spec.elements)
    if (e.name == "Display") {
      e.y = 820;
      e.z = 40;
    }
  return spec;
}

tablebuilder::TableSpec ScriptTable(bool tinted, bool request) {
  tablebuilder::TableSpec spec = DemoWithDmdInView();
  std::string script = *spec.script;
  // The demo's own display colour stays out of these runs.
  const std::string demoTint = "  If Ticks = 1 Then TintDisplay\r\n";
  const std::size_t tint = script.find(demoTint);
  EXPECT_NE(tint, std::string::npos);
  if (tint != std::string::npos) script.erase(tint, demoTint.size());
  const std::string key = "  KeyCount = KeyCount + 1\r\n";
  const std::size_t at = script.find(key);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return spec;
  script.insert(at + key.size(), "  If KeyCode = 13 Then ScriptObjectChecks\r\n  If KeyCode = 49 Then CameraMove\r\n");
  script += std::string("\r\nConst Tinted = ") + (tinted ? "True" : "False") + "\r\n";
  if (request) script += "xJIX.Camera.RequestForControl\r\n";
  script += kChecks;
  spec.script = script;
  return spec;
}

struct ScriptRun {
  host_runner::JixRun jix;
  std::map<std::string, std::string> said;  // what the script said, by name
};

ScriptRun Play(const std::string& name, const tablebuilder::TableSpec& spec, const std::vector<std::string>& keys) {
  ScriptRun r;
  r.jix = host_runner::PrepareJix("light_display_camera", name, false, 640, 480);
  const fs::path table = host_runner::WriteTable(r.jix.dir, spec, "table.fpt");
  host_runner::PlayJix(r.jix, table, kFrames, kEvery, host_runner::HostEnvironment(r.jix.dir), keys);
  const std::string marker = "AddDebugText: CHK ";
  for (std::size_t p = r.jix.log.find(marker); p != std::string::npos; p = r.jix.log.find(marker, p + 1)) {
    const std::size_t start = p + marker.size(), end = r.jix.log.find('\n', start);
    const std::string line = r.jix.log.substr(start, end - start);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) r.said[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return r;
}

// Four runs: the objects set to tint the DMD and dim a bulb, the same script
// with neither, one whose player allows the camera request with the right
// flipper key, and the demo table as it is.
struct Runs {
  ScriptRun tinted, plain, allowed, demo;
};
Runs* g_runs = nullptr;

class ScriptObjectsInHost : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Frame 3: the checks; 8: the player's answer; 30: the camera move.
    auto keys = [](const char* answer) {
      return std::vector<std::string>{"--key", "3:enter:down", "--key", "4:enter:up",
                                      "--key", std::string("8:") + answer + ":down", "--key", std::string("9:") + answer + ":up",
                                      "--key", "30:1:down", "--key", "31:1:up"};
    };
    g_runs = new Runs{Play("tinted", ScriptTable(true, true), keys("lshift")),
                      Play("plain", ScriptTable(false, true), keys("lshift")),
                      Play("allowed", ScriptTable(false, true), keys("rshift")), Play("demo", DemoWithDmdInView(), {})};
  }
  static void TearDownTestSuite() {
    for (ScriptRun* r : {&g_runs->tinted, &g_runs->plain, &g_runs->allowed, &g_runs->demo}) {
      const host_runner::RemoveAtEnd cleanup{r->jix.dir};
    }
    delete g_runs;
    g_runs = nullptr;
  }
  const ScriptRun& tinted() const { return g_runs->tinted; }
  const ScriptRun& plain() const { return g_runs->plain; }
  const ScriptRun& allowed() const { return g_runs->allowed; }
  const ScriptRun& demo() const { return g_runs->demo; }
};

std::string Said(const ScriptRun& r, const std::string& what) {
  const auto it = r.said.find(what);
  return it == r.said.end() ? "(not said)" : it->second;
}

TEST_F(ScriptObjectsInHost, RunsEndCleanly) {
  for (const ScriptRun* r : {&tinted(), &plain(), &allowed(), &demo()}) EXPECT_TRUE(r->jix.ok) << r->jix.log;
}

TEST_F(ScriptObjectsInHost, MembersReadBackWhatTheScriptSet) {
  const struct {
    const char* what;
    const char* value;
  } kExpected[] = {
      {"radius.unset", "1"},
      {"radius", "7"},
      {"glowbrightness.locked", "1"},
      {"xyz", "100,200,30"},
      {"xyz.detached", "100,200,30"},  // a detached bulb stays put
      {"backbox", "False"},
      {"same.light", "True"},
      {"brightness", "0"},
      {"shininess.changed", "12.5"},
      {"shininess.restored", "80"},
      {"postprocessing.on", "True"},
      {"lights.glow", "0.25"},
      {"same.dmd", "True"},
      {"same.unknown", "True"},
      {"same.wrong.type", "True"},  // a light's name does not make a new object per call
      {"unknown.visible", "True"},
      {"dmd.hidden", "False"},
      {"reels.visible", "True"},
      {"trails.level0", "False"},
      {"trails.enabled", "True,0"},
      {"wrong.type", "13"},
      {"camera.mode", "0"},
      {"camera.aspect", "0.75"},
      {"camera.control", "False"},
  };
  for (const auto& e : kExpected) EXPECT_EQ(Said(tinted(), e.what), e.value) << e.what << "\n" << tinted().jix.log;
  EXPECT_EQ(Said(plain(), "brightness"), "1");
  // A background colour turns the full-colour background off again.
  EXPECT_EQ(Said(plain(), "fullcolour"), "True");
  EXPECT_EQ(Said(plain(), "fullcolour.after.background"), "False");
  // Restore brought back what Backup saw.
  EXPECT_EQ(Said(tinted(), "lock.restored"), Said(tinted(), "lock.before"));
  EXPECT_NE(Said(tinted(), "lock.before"), "(not said)");
}

// The share of pixels whose colour differs by more than `step` on some
// channel, below the top rows (the frame statistics) and above the bottom
// rows (the score card's animated GIF and the displays).
double ChangedShare(const host::Image& a, const host::Image& b, int step) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return -1;
  const int top = a.height * 3 / 10, bottom = a.height / 5;  // rows, y counting up
  int changed = 0;
  for (int y = bottom; y < a.height - top; ++y)
    for (int x = 0; x < a.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
      if (std::abs(p.r - q.r) > step || std::abs(p.g - q.g) > step || std::abs(p.b - q.b) > step) ++changed;
    }
  return double(changed) / (double(a.width) * (a.height - top - bottom));
}

// Counts the pixels of a box (image rows from the top) for which `changed`
// holds between the two frames.
template <class F>
int CountIn(const host::Image& a, const host::Image& b, int x0, int x1, int row0, int row1, F changed) {
  int n = 0;
  for (int row = row0; row <= row1; ++row)
    for (int x = x0; x <= x1; ++x) {
      const int y = a.height - 1 - row;
      if (changed(host_runner::PixelAt(a, x, y), host_runner::PixelAt(b, x, y))) ++n;
    }
  return n;
}

TEST_F(ScriptObjectsInHost, TheDmdIsTintedAndTheBulbIsDimmed) {
  const host::Image t = host_runner::SavedFrame(tinted().jix.dir, 20);
  const host::Image p = host_runner::SavedFrame(plain().jix.dir, 20);
  ASSERT_EQ(t.width, 640);
  ASSERT_EQ(p.width, 640);
  // The DMD across the lower playfield: its dots turn blue under a blue
  // matrix colour.
  const int dmd = CountIn(t, p, 215, 425, 272, 302, [](host_runner::Rgb a, host_runner::Rgb b) {
    return a.b > b.b + 40 && a.b > a.g + 40;
  });
  // The lit blue bulb in the upper middle loses its light.
  const int bulb = CountIn(t, p, 300, 340, 175, 200, [](host_runner::Rgb a, host_runner::Rgb b) {
    return b.b > b.r + 60 && a.b + 60 < b.b;
  });
  EXPECT_GT(dmd, 1000) << tinted().jix.dir;
  EXPECT_GT(bulb, 40) << tinted().jix.dir;
}

TEST_F(ScriptObjectsInHost, TheDemoTablesScriptColoursItsDisplay) {
  const host::Image d = host_runner::SavedFrame(demo().jix.dir, kFrames);
  const host::Image p = host_runner::SavedFrame(plain().jix.dir, kFrames);
  ASSERT_EQ(d.width, 640);
  ASSERT_EQ(p.width, 640);
  // Cyan dots where the host's own colour is orange: more green and blue.
  const int cyan = CountIn(d, p, 215, 425, 272, 302, [](host_runner::Rgb a, host_runner::Rgb b) {
    return a.b > b.b + 30 && a.g > b.g + 20;
  });
  EXPECT_GT(cyan, 1000) << demo().jix.dir;
}

TEST_F(ScriptObjectsInHost, TheCameraMovesOnlyWithThePlayersPermission) {
  EXPECT_EQ(Said(tinted(), "camera.control.at.move"), "False");
  EXPECT_EQ(Said(allowed(), "camera.control.at.move"), "True") << allowed().jix.log;
  // Frame 20 is before the move (tick 30), frame 60 after it.
  const double denied = ChangedShare(host_runner::SavedFrame(plain().jix.dir, 20),
                                     host_runner::SavedFrame(plain().jix.dir, 60), 40);
  const double moved = ChangedShare(host_runner::SavedFrame(allowed().jix.dir, 20),
                                    host_runner::SavedFrame(allowed().jix.dir, 60), 40);
  EXPECT_GE(denied, 0);
  EXPECT_LT(denied, 0.03) << plain().jix.dir;
  EXPECT_GT(moved, 0.3) << allowed().jix.dir;
}

}  // namespace
