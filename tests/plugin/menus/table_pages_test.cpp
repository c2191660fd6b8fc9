// Table & Lighting (both variants) and Backbox driven by keys: the lines as
// drawn, the steps of each placement row, the links, the reset line, the
// Backbox page's use-setting clamp and line swaps, and the backbox layout
// and Reality.dat its choices reach.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/config_path.h"
#include "jix_folder.h"  // files beside a library of the process's own
#include "loader/view_glue.h"
#include "menu_driver.h"
#include "menus/table_pages.h"
#include "tracking/config_files.h"
#include "tracking/setup_hud.h"
#include "tracking/view.h"

namespace {

RealitySettings StoredReality() {
  std::ifstream in(win::ToLinuxPath(GetConfigPath("Reality", "dat")), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  RealitySettings r;
  r.backboxPreset = -1;
  if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}

class TablePages : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    view::BackboxPlacedFrame = -1;
    trackhud::ResetForTests();
    std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
    settings::ResetConfigFileState();
    savedDefaults_ = DefaultSettingsSet;
  }
  void TearDown() override {
    view::BackboxPlacedFrame = -1;
    DefaultSettingsSet = savedDefaults_;
    std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
    MenuDriver::TearDown();
  }
  // The host places its backbox every frame from now on.
  void BackboxDrawn() {
    beforeFrame_ = [] { view::BackboxPlacedFrame = SwapBufferCount; };
  }

  SettingsFile savedDefaults_;
};

const std::vector<std::string> kTableLightingLines = {
    "Table & Lighting#m350#",
    "back to previous menu#m350#",
    "\\-7#2\\#caaa##-Table translation#m350#",
    "#-X:#r165##+ #cfff#1.5",
    "#-Y:#r165##+ #cfff#-2.0",
    "#-Z:#r165##+ #cfff#30.0",
    "\\-7#2\\#caaa##-Table scale#m350#",
    "#-X:#r165##+ #cfff#1.000",
    "#-Y:#r165##+ #cfff#1.250",
    "#-Z:#r165##+ #cfff#0.900",
    "\\-7#2\\#caaa##-Table rotation#m350#",
    "#-Angle:#r165##+ #cfff#-3.25#r55# #-deg.",
    "\\-7#2\\#caaa##-Other options#m350#",
    "#cfff#Lights#m350#",
    "#cfff#Postprocess#m350#",
    "#cfff#BackBox#m350#",
    "\\-7#-7\\back to previous menu#m350#",
    "reset to DEFAULT#m350#",
};

const std::vector<std::string> kTableLightingFpLines = {
    "Table & Lighting#m350#",
    "back to previous menu#m350#",
    "\\-7#2\\#caaa##-Table translation is space#m350#",
    "#-X:#r165##+ #cfff#1.5",
    "#-Y:#r165##+ #cfff#-2.0",
    "\\-7#2\\#caaa##-Table scale#m350#",
    "#-X:#r165##+ #cfff#1.000",
    "#-Y:#r165##+ #cfff#1.250",
    "\\-7#2\\#caaa##-Other options#m350#",
    "#cfff#Lights#m350#",
    "#cfff#Postprocess#m350#",
    "#cfff#BackBox#m350#",
    "\\-7#-7\\back to previous menu#m350#",
    "reset to DEFAULT#m350#",
};

// Both pages line for line with a backbox on screen; without one the BackBox
// link is left out (and the host camera mode's page has no depth and no
// rotation at all).
TEST_F(TablePages, PagesDrawTheirLinesAndTheBackboxLinkOnlyWithABackbox) {
  Settings& s = LiveSettings;
  s.tableTranslate[0] = 1.5, s.tableTranslate[1] = -2.0, s.tableTranslate[2] = 30.0;
  s.tableScale[0] = 1.0, s.tableScale[1] = 1.25, s.tableScale[2] = 0.9;
  s.tableAngle = -3.25;
  struct Case {
    const char* name;
    hud::CMenuBase** page;
    const std::vector<std::string>* lines;
  } cases[] = {{"tracking modes", hud::tableLightingPage, &kTableLightingLines},
               {"host camera mode", hud::tableLightingFpPage, &kTableLightingFpLines}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    beforeFrame_ = nullptr;
    view::BackboxPlacedFrame = -1;
    Open(c.page);
    Frame();
    std::vector<std::string> without = *c.lines;
    without.erase(std::find(without.begin(), without.end(), "#cfff#BackBox#m350#"));
    EXPECT_EQ(Texts(), without);
    EXPECT_FALSE(Select("#cfff#BackBox")) << "hidden lines cannot be selected";
    BackboxDrawn();
    Frame();
    EXPECT_EQ(Texts(), *c.lines);
    ASSERT_TRUE(Select("#cfff#BackBox"));
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, hud::backboxPage);
  }
}

// Each number row steps its own field by its step, and by the larger one
// with Shift held; Left steps back.
TEST_F(TablePages, PlacementRowsStepTheirFields) {
  struct Case {
    hud::CMenuBase** page;
    const char* after;  // the heading the row follows
    int below;          // lines below the heading
    double* field;
    double step, shiftStep;
  };
  Settings& s = LiveSettings;
  const Case cases[] = {
      {hud::tableLightingPage, "\\-7#2\\#caaa##-Table translation", 1, &s.tableTranslate[0], 1.0, 10.0},
      {hud::tableLightingPage, "\\-7#2\\#caaa##-Table translation", 2, &s.tableTranslate[1], 1.0, 10.0},
      {hud::tableLightingPage, "\\-7#2\\#caaa##-Table translation", 3, &s.tableTranslate[2], 1.0, 10.0},
      {hud::tableLightingPage, "\\-7#2\\#caaa##-Table scale", 1, &s.tableScale[0], 0.005, 0.05},
      {hud::tableLightingPage, "\\-7#2\\#caaa##-Table scale", 2, &s.tableScale[1], 0.005, 0.05},
      {hud::tableLightingPage, "\\-7#2\\#caaa##-Table scale", 3, &s.tableScale[2], 0.005, 0.05},
      {hud::tableLightingPage, "\\-7#2\\#caaa##-Table rotation", 1, &s.tableAngle, 0.01, 0.5},
      {hud::tableLightingFpPage, "\\-7#2\\#caaa##-Table translation is space", 1, &s.tableTranslate[0], 1.0, 10.0},
      {hud::tableLightingFpPage, "\\-7#2\\#caaa##-Table translation is space", 2, &s.tableTranslate[1], 1.0, 10.0},
      {hud::tableLightingFpPage, "\\-7#2\\#caaa##-Table scale", 1, &s.tableScale[0], 0.005, 0.05},
      {hud::tableLightingFpPage, "\\-7#2\\#caaa##-Table scale", 2, &s.tableScale[1], 0.005, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.after << " +" << c.below);
    Open(c.page);
    Frame();
    int heading = -1;
    for (const menutest::ShownLine& l : lines_)
      if (l.text == std::string(c.after) + "#m350#") heading = l.index;
    ASSERT_GE(heading, 0);
    Select(heading + c.below);
    const Settings before = LiveSettings;
    const double start = *c.field;
    Press(VK_RIGHT);
    EXPECT_NEAR(*c.field, start + c.step, 1e-12);
    PressWith(VK_LSHIFT, VK_RIGHT);
    EXPECT_NEAR(*c.field, start + c.step + c.shiftStep, 1e-12);
    Press(VK_LEFT);
    EXPECT_NEAR(*c.field, start + c.shiftStep, 1e-12);
    // No other field of the record moved.
    Settings other = LiveSettings;
    const std::ptrdiff_t at = reinterpret_cast<char*>(c.field) - reinterpret_cast<char*>(&LiveSettings);
    std::memcpy(reinterpret_cast<char*>(&other) + at, reinterpret_cast<const char*>(&before) + at, sizeof(double));
    EXPECT_EQ(std::memcmp(&other, &before, sizeof other), 0);
  }
}

// The Lights and Postprocess links open their pages, and their back line
// returns to Table & Lighting.
TEST_F(TablePages, LinksOpenTheLightPages) {
  for (hud::CMenuBase** page : {hud::tableLightingPage, hud::tableLightingFpPage}) {
    hud::menuOpen = true;
    hud::currentPage = page;
    hud::currentIndex = 0;
    Frame();
    ASSERT_TRUE(Select("#cfff#Lights"));
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, hud::lightsPage);
    Select(1);
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, page);
    ASSERT_TRUE(Select("#cfff#Postprocess"));
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, hud::postPrePage);
  }
}

// "reset to DEFAULT" takes the table placement, the static camera, the main
// light, the light system and the backbox mode from the default record of
// the slot in use, and nothing else; the page stays.
TEST_F(TablePages, ResetTakesThePlacementAndLightFromTheDefaults) {
  HostPlayerSettings.ArcadeMode = 1;  // slot 0
  Settings& d = DefaultSettingsSet.Slot(0);
  d.tableTranslate[0] = 7, d.tableTranslate[1] = 8, d.tableTranslate[2] = 9;
  d.tableScale[0] = 1.1, d.tableScale[1] = 1.2, d.tableScale[2] = 1.3;
  d.tableAngle = 4.5;
  d.staticCam[0] = 11, d.staticCam[1] = 12, d.staticCam[2] = 13;
  d.mainLightPos[0] = 21, d.mainLightPos[1] = 22, d.mainLightPos[2] = 23;
  d.lightSize = 0.7, d.lightDiffuse = 0.8, d.lightSpecular = 0.9;
  d.lightSystem = 1;
  d.backboxMode = 4;
  d.ambient = 0.6;
  DefaultSettingsSet.Slot(1).tableAngle = -8.0;  // the desktop slot's: not this one
  LiveSettings.ambient = 0.25;
  for (hud::CMenuBase** page : {hud::tableLightingPage, hud::tableLightingFpPage}) {
    LiveSettings.tableAngle = 1.0;
    LiveSettings.tableTranslate[2] = -5.0;
    LiveSettings.backboxMode = 0;
    Open(page);
    Frame();
    ASSERT_TRUE(Select("reset to DEFAULT"));
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, page) << "the reset line stays";
    const Settings& s = LiveSettings;
    EXPECT_EQ(s.tableTranslate[0], 7);
    EXPECT_EQ(s.tableTranslate[2], 9);
    EXPECT_EQ(s.tableScale[1], 1.2);
    EXPECT_EQ(s.tableAngle, 4.5);
    EXPECT_EQ(s.staticCam[2], 13);
    EXPECT_EQ(s.mainLightPos[1], 22);
    EXPECT_EQ(s.lightSize, 0.7);
    EXPECT_EQ(s.lightDiffuse, 0.8);
    EXPECT_EQ(s.lightSpecular, 0.9);
    EXPECT_EQ(s.lightSystem, 1);
    EXPECT_EQ(s.backboxMode, 4);
    EXPECT_EQ(s.ambient, 0.25) << "the ambient level is not a placement value";
  }
}

// The help panel's text of each line that has one.
TEST_F(TablePages, LinesCarryTheirHelpTexts) {
  const char* faster = "LEFT/RIGHT change value, SHIFT+LEFT/RIGTH - faster";
  const std::string useHelp =
      "#-#-#caaa#Help:\n#-#caaa#Options description:\n"
      "#-#ceee#from table.cfg#r140##caaa# - JIX will use settings stored in \"tableName.cfg\"\n"
      "#-#ceee#global#r140##caaa# - JIX will use glabal setting, one of presets, \"tableName.cfg\" stay unchanged";
  const std::string modeHelp =
      "#-#-#caaa#Help:\n#-#caaa#Select one of Backbox presets:\n"
      "#-#ceee#import from FP#r140##caaa# - JIX will copy settings stored in .FPT\n"
      "#-#ceee#manual#r140##caaa# - Scale and Translation from \"tableName.cfg\"\n"
      "#-#ceee#...#r140##caaa# - one of build-in presets\n ";
  struct Case {
    hud::CMenuBase** page;
    int32_t use;
    const char* line;
    std::string help;
  } cases[] = {
      {hud::tableLightingPage, 0, "#-Z:", faster},
      {hud::tableLightingPage, 0, "#-Angle:", faster},
      {hud::tableLightingPage, 0, "#cfff#Lights", "Light position & parameters"},
      {hud::tableLightingFpPage, 0, "#cfff#Postprocess", "contrast, brightness, gamma"},
      {hud::tableLightingFpPage, 0, "#cfff#BackBox", "Set backbox position and scale."},
      {hud::tableLightingFpPage, 0, "#-Y:", faster},
      {hud::backboxPage, 1, "#-Use setting:", useHelp},
      {hud::backboxPage, 1, "#-Presets:", "Select one of Backbox presets."},
      {hud::backboxPage, 0, "#c444##-Mode:", modeHelp},
      {hud::backboxPage, 0, "#-Scale Y:", faster},
  };
  BackboxDrawn();
  LiveSettings.backboxMode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LiveReality.backboxUseSetting = c.use;
    Open(c.page);
    Frame();
    ASSERT_TRUE(Select(c.line));
    const char* help = hud::GetSelectedItem()->help;
    EXPECT_EQ(help ? help : "", c.help);
  }
}

const std::vector<std::string> kBackboxHead = {
    "#caaa##-Backbox#m350#",
    "back to previous menu#m350#",
    "\\-7#2\\#caaa##-Global settings#m350#",
};

// The Backbox page for each use setting: global shows the preset and NOT
// USED for the table's lines; the table's file shows its mode and, only in
// manual mode, the four values. A damaged use setting is clamped (and kept
// clamped) the first time the page is drawn.
TEST_F(TablePages, BackboxPageShowsTheLinesOfTheUseSetting) {
  LiveSettings.backboxPlacement[0] = 12.5;
  LiveSettings.backboxPlacement[1] = -3.0;
  LiveSettings.backboxPlacement[2] = 1.25;
  LiveSettings.backboxPlacement[3] = 0.5;
  LiveReality.backboxPreset = 2;
  const std::vector<std::string> notUsedValues = {
      "#-Translate X:#r165##+ #cfff##c777#NOT USED", "#-Translate Y:#r165##+ #cfff##c777#NOT USED",
      "#-Scale X:#r165##+ #cfff##c777#NOT USED", "#-Scale Y:#r165##+ #cfff##c777#NOT USED"};
  struct Case {
    int32_t use, mode;
    int32_t useAfter;
    std::vector<std::string> body;
    bool notUsedValuesShown;
  } cases[] = {
      {5, 1, 1,
       {"#-Use setting:#r165##+ #cfff#< global", "#-Presets:#r165##+ #cfff#< Full width >",
        "\\-7#2\\#caaa##-For one table settings#m350#", "#c444##-Mode:#r165##+ #cfff##c777#NOT USED"},
       true},
      {-3, 1, 0,
       {"#-Use setting:#r165##+ #cfff#from table.cfg >", "#-Presets:#r165##+ #cfff##c777#NOT USED",
        "\\-7#2\\#caaa##-For one table settings#m350#", "#c444##-Mode:#r165##+ #cfff#< manual >",
        "#-Translate X:#r165##+ #cfff#12.50", "#-Translate Y:#r165##+ #cfff#-3.00", "#-Scale X:#r165##+ #cfff#1.250",
        "#-Scale Y:#r165##+ #cfff#0.500"},
       false},
      {0, 2, 0,
       {"#-Use setting:#r165##+ #cfff#from table.cfg >", "#-Presets:#r165##+ #cfff##c777#NOT USED",
        "\\-7#2\\#caaa##-For one table settings#m350#", "#c444##-Mode:#r165##+ #cfff#< Backglass >"},
       true},
      {0, 0, 0,
       {"#-Use setting:#r165##+ #cfff#from table.cfg >", "#-Presets:#r165##+ #cfff##c777#NOT USED",
        "\\-7#2\\#caaa##-For one table settings#m350#", "#c444##-Mode:#r165##+ #cfff#import from FP >"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "use " << c.use << " mode " << c.mode);
    LiveReality.backboxUseSetting = c.use;
    LiveSettings.backboxMode = c.mode;
    Open(hud::backboxPage);
    Frame();
    EXPECT_EQ(LiveReality.backboxUseSetting, c.useAfter);
    std::vector<std::string> want = kBackboxHead;
    want.insert(want.end(), c.body.begin(), c.body.end());
    if (c.notUsedValuesShown) want.insert(want.end(), notUsedValues.begin(), notUsedValues.end());
    want.push_back("\\-7\\back to previous menu#m350#");
    EXPECT_EQ(Texts(), want);
  }
}

// Each hook alone: the clamp, and what it answers.
TEST_F(TablePages, BackboxHooksClampTheUseSetting) {
  struct Case {
    bool (*hook)();
    int32_t use, mode;
    bool shown;
    int32_t useAfter;
  } cases[] = {
      {menus::BackboxGlobalHook, 5, 0, true, 1},        {menus::BackboxGlobalHook, -3, 0, false, 0},
      {menus::BackboxTableHook, 7, 0, false, 1},        {menus::BackboxTableHook, -1, 0, true, 0},
      {menus::BackboxTableManualHook, 0, 1, true, 0},   {menus::BackboxTableManualHook, 0, 2, false, 0},
      {menus::BackboxTableManualHook, 1, 1, false, 1},  {menus::BackboxTableManualHook, 4, 1, false, 1},
      {menus::BackboxTableManualHook, -4, 1, true, 0},  {menus::BackboxNotTableManualHook, -4, 1, false, 0},
      {menus::BackboxNotTableManualHook, 3, 1, true, 1}, {menus::BackboxNotTableManualHook, 0, 3, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.use << " " << c.mode);
    LiveReality.backboxUseSetting = c.use;
    LiveSettings.backboxMode = c.mode;
    EXPECT_EQ(c.hook(), c.shown);
    EXPECT_EQ(LiveReality.backboxUseSetting, c.useAfter);
  }
}

// The global preset chosen on the page becomes the backbox layout the view
// places the host's backbox objects with (Full width: centred, scaled to
// the box's width), and Reality.dat holds it at once; the table's manual
// values are placed as typed.
TEST_F(TablePages, BackboxChoicesReachTheLayoutAndReality) {
  LiveReality.backboxUseSetting = 0;
  LiveSettings.backboxMode = 1;
  Open(hud::backboxPage);
  Frame();
  ASSERT_TRUE(Select("#-Use setting:"));
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.backboxUseSetting, 1);
  EXPECT_EQ(StoredReality().backboxUseSetting, 1) << "written by the page's callback";
  ASSERT_TRUE(Select("#-Presets:"));
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_EQ(Selected(), "#-Presets:#r165##+ #cfff#< Full width >");
  EXPECT_EQ(StoredReality().backboxPreset, 2);

  SyncViewConfig();
  view::Cfg.backboxHeight = 500;
  view::Cfg.backboxWidth = 319;
  const double ortho[4] = {0, 1000, 0, 600};
  const int32_t layout = view::BackboxLayout(view::Cfg);
  const view::BackboxValues full = view::BackboxLayoutValues(view::Cfg, layout, ortho, 0, 0, 0, true);
  EXPECT_DOUBLE_EQ(full.tx, 500.0);
  EXPECT_DOUBLE_EQ(full.sx, 2.0) << "the 1000-wide box over a backbox 500 high";

  // Back to the table's file, manual: the values typed are the placement.
  ASSERT_TRUE(Select("#-Use setting:"));
  Press(VK_LEFT);
  ASSERT_TRUE(Select("#-Translate X:"));
  PressWith(VK_LSHIFT, VK_RIGHT);
  Press(VK_RIGHT);
  ASSERT_TRUE(Select("#-Scale Y:"));
  PressWith(VK_LSHIFT, VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveSettings.backboxMode, 1) << "still manual";
  EXPECT_EQ(StoredReality().backboxUseSetting, 0);
  SyncViewConfig();
  const view::BackboxValues manual =
      view::BackboxLayoutValues(view::Cfg, view::BackboxLayout(view::Cfg), ortho, 0, 0, 0, true);
  EXPECT_NEAR(manual.tx, 10.25, 1e-12);
  EXPECT_NEAR(manual.sy, 0.105, 1e-12);
}

}  // namespace
