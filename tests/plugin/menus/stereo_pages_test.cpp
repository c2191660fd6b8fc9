// Stereo View - REAL 3D driven by keys: the 3D mode's list replaces the
// lines below it, the passive modes share their fields, the eye separation
// is typed in the shown unit, the colour rows keep their ranges, and every
// change reaches Reality.dat at once.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/config_path.h"
#include "jix_folder.h"  // files beside a library of the process's own
#include "menu_driver.h"
#include "menus/stereo_pages.h"
#include "tracking/config_files.h"
#include "tracking/stereo_output.h"

namespace {

constexpr int kSeparation = 2, kSwap = 3, kOnStart = 4, kMode = 5;

RealitySettings StoredReality() {
  std::ifstream in(win::ToLinuxPath(GetConfigPath("Reality", "dat")), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  RealitySettings r;
  r.stereoMode = -1;
  if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}

class StereoPage : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    LiveReality.stereoMode = 0;
    LiveReality.anaglyphMode = 0;
    LiveReality.displayUnits = 1;
    std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
    JIX::s3d_ResetSavedBlocks();
  }
  void TearDown() override {
    std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
    MenuDriver::TearDown();
  }
};

// Each 3D mode shows its own lines below the mode line; anaglyph's own
// choice shows its lists; shutter glasses show Sequence and hide the
// anaglyph lines.
TEST_F(StereoPage, ModeSwitchReplacesTheLinesBelow) {
  Open(hud::stereoPage);
  Frame();
  EXPECT_EQ(At(kMode), "\\-7#-7\\#-3D mode:#r165##+ #cfff#disable >");
  EXPECT_EQ(At(6), "\\-7\\back to previous menu#m350#");
  struct Case {
    int mode;
    int line;
    const char* text;
  } cases[] = {{1, 6, "#-Split:#r165##+ #cfff#vertical >"},
               {2, 7, "#-Direction:#r165##+ #cfff#< -"},
               {3, 6, "#-AnaglyphMode:#r165##+ #cfff#Half-Color >"},
               {4, 6, "#-Sequence:#r165##+ #cfff#normal >"}};
  Select(kMode);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Press(VK_RIGHT);
    EXPECT_EQ(LiveReality.stereoMode, c.mode);
    EXPECT_EQ(At(c.line), c.text);
  }
  EXPECT_FALSE(Shows("#-AnaglyphMode:#r165##+ #cfff#Half-Color >"));
  EXPECT_EQ(At(7), "\\-7\\back to previous menu#m350#");

  LiveReality.stereoMode = 3;
  Frame();
  Select(6);
  const char* const expected[6] = {"#-Gamma:#r165##+ #cfff#1.00",    "#-Gamma:#r165##+ #cfff#1.00",
                                   "#-Contrast:#r165##+ #cfff#0.50", "#-Contrast:#r165##+ #cfff#0.50",
                                   "#-Contrast:#r165##+ #cfff#0.50", "#-Contrast:#r165##+ #cfff#0.50"};
  LiveReality.anaglyphGamma = 1.0;
  LiveReality.anaglyphContrast = 0.5;
  for (int m = 0; m < 6; ++m) {
    SCOPED_TRACE(m);
    if (m) Press(VK_RIGHT);
    Frame();
    EXPECT_EQ(LiveReality.anaglyphMode, m);
    EXPECT_EQ(At(7), expected[m]);
  }
  EXPECT_EQ(At(9), "\\0#2\\#caaa##-Left eye#m350#");
  EXPECT_EQ(At(21), "#-Gamma:#r165##+ #cfff#1.00");
}

// Split and interlaced show the same fields: a change in one is seen in the
// other.
TEST_F(StereoPage, PassiveModesShareSplitAndDirection) {
  LiveReality.stereoMode = 1;
  LiveReality.stereoSplit = 0;
  Open(hud::stereoPage);
  Select(6);
  Frame();
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.stereoSplit, 1);
  LiveReality.stereoMode = 2;
  Frame();
  EXPECT_EQ(At(6), "#-Split:#r165##+ #cfff#< horizontal");
}

// A typed eye separation is taken in the shown unit and stored in cm.
TEST_F(StereoPage, TypedEyeSeparationIsInTheShownUnit) {
  struct Case {
    int metric;
    double stored;
    const char* shown;
  } cases[] = {{0, 6.35, "#-Eyes separation:#r165##+ #cfff#2.50 #r65##-inch"},
               {1, 2.5, "#-Eyes separation:#r165##+ #cfff#2.50 #r65##-cm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metric);
    LiveReality.displayUnits = c.metric;
    Open(hud::stereoPage);
    Select(kSeparation);
    Frame();
    Press('2');
    Press(VK_DECIMAL);
    Press('5');
    EXPECT_NEAR(LiveReality.eyeSeparationCm, c.stored, 1e-9);
    EXPECT_EQ(At(kSeparation), c.shown);
    Press(VK_DOWN);  // ends the typed number
  }
}

// The left eye's brightness columns stay within -0.9 .. 0.9 by keys and by
// typed numbers; the combined saturation within 0.2 .. 3.
TEST_F(StereoPage, ColourColumnsKeepTheirRanges) {
  LiveReality.stereoMode = 3;
  LiveReality.anaglyphMode = 5;
  for (auto& row : LiveReality.anaglyphBrightness) row[0] = row[1] = row[2] = 0.85f;
  Open(hud::stereoPage);
  Select(12);
  Frame();
  hud::selectedColumn4F = 1;
  win::SetKeyDown(VK_LCONTROL, true);
  Press(VK_RIGHT);
  EXPECT_FLOAT_EQ(LiveReality.anaglyphBrightness[0][1], 0.86f) << "Ctrl+Right: one step";
  win::SetKeyDown(VK_LSHIFT, true);
  Press(VK_RIGHT);
  win::SetKeyDown(VK_LSHIFT, false);
  win::SetKeyDown(VK_LCONTROL, false);
  EXPECT_FLOAT_EQ(LiveReality.anaglyphBrightness[0][1], 0.9f);
  EXPECT_FLOAT_EQ(LiveReality.anaglyphBrightness[0][0], 0.85f) << "only the chosen column";
  Press(VK_SUBTRACT);
  Press('5');
  EXPECT_FLOAT_EQ(LiveReality.anaglyphBrightness[0][1], -0.9f);
  Press(VK_DOWN);
  Select(18);
  hud::selectedColumn4F = 2;
  Press('9');
  EXPECT_FLOAT_EQ(LiveReality.anaglyphSaturation[2][2], 3.0f);
}

// Every change on the page reaches Reality.dat at once: the eye lines above
// the list, On start, the shutter sequence and the colour rows (which lie
// outside the stereo block) included; the next start reads them back.
TEST_F(StereoPage, EveryChangeIsWrittenAtOnce) {
  Open(hud::stereoPage);
  Frame();
  struct Step {
    int line, key;
  } steps[] = {{kSwap, VK_RIGHT}, {kOnStart, VK_RIGHT}, {kMode, VK_RIGHT}, {kMode, VK_RIGHT}, {kMode, VK_RIGHT},
               {kMode, VK_RIGHT}, {6, VK_RIGHT}};
  for (const Step& s : steps) {
    Select(s.line);
    Press(s.key);
    const RealitySettings stored = StoredReality();
    EXPECT_EQ(stored.swapEyes, LiveReality.swapEyes);
    EXPECT_EQ(stored.stereoOnStart, LiveReality.stereoOnStart) << "outside the stereo block";
    EXPECT_EQ(stored.stereoMode, LiveReality.stereoMode);
    EXPECT_EQ(stored.eyeSequence, LiveReality.eyeSequence) << "outside the stereo block";
  }
  EXPECT_EQ(LiveReality.eyeSequence, 1);
  LiveReality.stereoMode = 3;
  LiveReality.anaglyphMode = 5;
  Frame();
  Select(10);
  hud::selectedColumn4F = 0;
  Press('2');
  EXPECT_FLOAT_EQ(StoredReality().anaglyphSaturation[0][0], 2.0f);
  LiveReality = RealitySettings();
  LoadConfigFiles();
  EXPECT_EQ(LiveReality.swapEyes, 1);
  EXPECT_EQ(LiveReality.stereoOnStart, 1);
  EXPECT_EQ(LiveReality.eyeSequence, 1);
  EXPECT_EQ(LiveReality.stereoMode, 3);
  EXPECT_FLOAT_EQ(LiveReality.anaglyphSaturation[0][0], 2.0f);
}

}  // namespace
