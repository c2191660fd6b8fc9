// Addons, Config Ball, Kick and Trails driven by keys: the lines as drawn,
// what each row reaches (the ball shadows' quads, the trail ring and colour,
// the ball look's clamp) and the files kept for the next start.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/config_path.h"
#include "core/interceptions.h"  // NewtonFrameCount
#include "files/fpt_file_reader/table_info.h"
#include "jix_folder.h"  // files beside a library of the process's own
#include "loader/plugin_menus.h"
#include "loader/plugins.h"
#include "menu_driver.h"
#include "menus/ball_pages.h"
#include "render/shadows/ball_shadows.h"
#include "render/balls/ball_trails.h"
#include "tracking/config_files.h"

namespace {

class BallPages : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    savedShadows_ = ballshadows::LiveSettings;
    LiveSettings.kickState = LiveSettings.trailsState = 1;
    LiveSettings.ballBrightness = kDefaultBallBrightness;
    LiveSettings.ballReflection = 1.0f;
    LiveSettings.ballShininess = 80.0f;
    LiveSettings.ballSpecular = 1.0f;
    ballshadows::LiveSettings = ballshadows::Settings{};
    ballshadows::LiveSettings.darkLevel = 0.65f;
    ballshadows::LiveSettings.radiusSoft = 1.2f;
    ballshadows::LiveSettings.radiusHard = 0.5f;
    RE::ScriptTrails = RE::ScriptTrailState{};
    RE::BallTrail.Clear();
  }
  void TearDown() override {
    ballshadows::LiveSettings = savedShadows_;
    RE::BallTrail.Clear();
    for (plugins::Plugin& p : plugins::All()) p.menu.Clear();
    plugins::All().clear();
    MenuDriver::TearDown();
  }

 private:
  ballshadows::Settings savedShadows_;
};

// Addons as first drawn: the repeated Options lines, the shadows' live
// values, the kick and trails states and the host switches; the VR line
// stays hidden without a tracker that supplies the view.
TEST_F(BallPages, AddonsDrawsItsLines) {
  LiveReality.kickDefault = 1;
  LiveSettings.frameLimiterMode = 1;
  LiveReality.hideOverlays = 2;
  Open(hud::addonsPage);
  Frame();
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Addons#m350#",
                         "back to previous menu#m350#",
                         "\\-7\\#-Menu type:#r165##+ #cfff#< Advanced",
                         "#-Force Arcade Mode:#r165##+ #cfff##cf22#No >",
                         "#-New Renderer state:#r165##+ #cfff##c2f2#< allowed",
                         "\\-7#2\\#cfff#Config Ball#m350#",
                         "\\-7#2\\#caaa##-\"Ball&Flipper Shadows\"#m350#",
                         "#-Dark level:#r165##+ #cfff#0.650#-",
                         "#-Radius soft:#r165##+ #cfff#1.200#-",
                         "#-Radius hard:#r165##+ #cfff#0.500#-",
                         "\\-7#2\\#caaa##-\"Kick\"#m350#",
                         "#-Default:#r165##+ #cfff##c2f2#< on",
                         "#-State:#r165##+ #cfff##cff2#< Use global >",
                         "#cfff#Config \"Kick\"#m350#",
                         "\\-7#2\\#caaa##-\"Trails\"#m350#",
                         "#-Default:#r165##+ #cfff##cf22#off >",
                         "#-State:#r165##+ #cfff##cff2#< Use global >",
                         "#cfff#Config \"Trails\"#m350#",
                         "\\-7#2\\#caaa##-\"Other\"#m350#",
                         "#-DMD Bulb size:#r165##+ #cfff#1.00#-",
                         "#-Hide FP logo:#r165##+ #cfff##cf22#off >",
                         "#-Hide overlays:#r165##+ #cfff##c2f2#< allways",
                         "#-Framerate limiter mode:#r165##+ #cfff#< 144 fps >",
                         "\\-7\\back to previous menu#m350#",
                     }));
  // Help texts, shown while their line is selected.
  struct Help {
    int row;
    const char* text;
  } helps[] = {
      {3, "In Future Pinabll menu \"Video \\ Rendering Options\" you can enable Arcade Mode\nIf you don't Enable "
          "it in FP, JIX can force own Arcade Mode."},
      {4, "To use New Renderer this option must be set to #cfff#allowed#c777#\n ... and #cfff#New Renederer#c777# "
          "must be selected as #cfff#Light System#cfff#."},
      {5, "Configure \"Ball\" look"},
      {11, "#-Help:\n#-Default state of \"Kicked\" effect used when #ceee#State#caaa# is set to #ceee#use "
           "global#caaa#."},
      {13, "Configure \"Kick\" effect"},
      {15, "#-Help:\n#-Default state of \"Trails\" effect used when #ceee#State#caaa# is set to #ceee#use "
           "global#caaa#."},
      {17, "Configure \"Trails\" effect"},
      {21, "Try to hide overlays."},
  };
  for (const Help& h : helps) {
    Select(h.row);
    const char* help = hud::GetSelectedItem()->GetHelp();
    EXPECT_STREQ(help ? help : "", h.text) << h.row;
  }
  Select(7);
  const char* none = hud::GetSelectedItem()->GetHelp();
  EXPECT_TRUE(none == nullptr || *none == 0) << "the shadow rows have no help";
}

// The limiter's choices carry the arrows of their place: auto only right,
// 144 fps both, off only left; the switch stops at both ends.
TEST_F(BallPages, FramerateLimiterStepsWithArrows) {
  LiveSettings.frameLimiterMode = 0;
  Open(hud::addonsPage);
  Frame();
  Select(22);
  const char* const shown[] = {"auto >", "< 144 fps >", "< off", "< off"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(At(22), std::string("#-Framerate limiter mode:#r165##+ #cfff#") + shown[i]);
    Press(VK_RIGHT);
  }
  EXPECT_EQ(LiveSettings.frameLimiterMode, 2);
  Press(VK_LEFT);
  Press(VK_LEFT);
  Press(VK_LEFT);
  EXPECT_EQ(LiveSettings.frameLimiterMode, 0);
  EXPECT_EQ(SettingsFrameLimiter, 0) << "the frame hub's limiter reads the same field";
}

// Screen shaking in VR shows only while the selected tracker plug-in
// supplies the view; Down skips it otherwise and its index stays.
TEST_F(BallPages, ScreenShakingLineNeedsAViewSupplyingTracker) {
  plugins::All().emplace_back();
  plugins::Plugin& p = plugins::All().back();
  p.hasId = true;
  p.id = 7;
  LiveSettings.trackingMode = plugins::BuiltInModes();  // the first tracker plug-in
  Open(hud::addonsPage);
  Frame();
  EXPECT_EQ(At(23), "") << "a tracker without its own view";
  Select(22);
  Press(VK_DOWN);
  EXPECT_EQ(hud::currentIndex, 24) << "past the hidden line onto the back line";

  p.updateVP = reinterpret_cast<plugins::PluginProc>(+[] {});
  Frame();
  EXPECT_EQ(At(23), "#-Screen shaking in VR:#r165##+ #cfff##c2f2#< on");
  Select(23);
  Press(VK_LEFT);
  EXPECT_EQ(LiveReality.vrScreenShake, 0);
  EXPECT_EQ(At(23), "#-Screen shaking in VR:#r165##+ #cfff##cf22#off >");
}

// The rows of Addons each reach the field that JIX reads for them.
TEST_F(BallPages, AddonsRowsEditTheirSettings) {
  struct Case {
    int row;
    int key;
    std::function<double()> field;
    double before, after;
    const char* shown;
  } cases[] = {
      {11, VK_RIGHT, [] { return LiveReality.kickDefault; }, 0, 1, "#-Default:#r165##+ #cfff##c2f2#< on"},
      {12, VK_RIGHT, [] { return LiveSettings.kickState; }, 1, 2, "#-State:#r165##+ #cfff##c2f2#< On"},
      {15, VK_RIGHT, [] { return LiveReality.trailsDefault; }, 0, 1, "#-Default:#r165##+ #cfff##c2f2#< on"},
      {16, VK_LEFT, [] { return LiveSettings.trailsState; }, 1, 0, "#-State:#r165##+ #cfff##cf22#Off >"},
      {19, VK_RIGHT, [] { return LiveReality.dmdBulbSize; }, 1.0, 1.01, "#-DMD Bulb size:#r165##+ #cfff#1.01#-"},
      {20, VK_RIGHT, [] { return LiveReality.hideHostLogo; }, 0, 1, "#-Hide FP logo:#r165##+ #cfff##c2f2#< on"},
      {21, VK_RIGHT, [] { return LiveReality.hideOverlays; }, 0, 1,
       "#-Hide overlays:#r165##+ #cfff##c2f2#< on game start >"},
      {3, VK_RIGHT, [] { return LiveReality.forceArcadeMode; }, 0, 1,
       "#-Force Arcade Mode:#r165##+ #cfff##c2f2#< Yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Open(hud::addonsPage);
    Frame();
    ASSERT_DOUBLE_EQ(c.field(), c.before);
    Select(c.row);
    Press(c.key);
    EXPECT_NEAR(c.field(), c.after, 1e-9);
    EXPECT_EQ(At(c.row), c.shown);
  }
}

// Menu type and New Renderer state are the Options lines again: Basic
// turns the basic menu on; forbidding writes 0 and allowing keeps a stored 2.
TEST_F(BallPages, AddonsSharesMenuTypeAndRendererState) {
  LiveReality.rendererState = 2;
  Open(hud::addonsPage);
  Frame();
  Select(2);
  Press(VK_LEFT);
  EXPECT_EQ(LiveReality.basicMenu, 1);
  EXPECT_EQ(At(2), "\\-7\\#-Menu type:#r165##+ #cfff#Basic >");
  Select(4);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.rendererState, 2) << "already allowed: the stored state stays";
  Press(VK_LEFT);
  EXPECT_EQ(LiveReality.rendererState, 0);
  EXPECT_EQ(At(4), "#-New Renderer state:#r165##+ #cfff##cf22#forbidden >");
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.rendererState, 1);
}

// The shadow rows change the live values the next frame's quads are built
// from: a wider soft radius spreads the disc under a ball, a lower dark
// level lightens it.
TEST_F(BallPages, ShadowRowsReachTheBallShadowQuads) {
  ballshadows::Quad before{}, after{};
  ASSERT_TRUE(ballshadows::MakeBallQuad(100, 10, 200, 12.5f, nullptr, ballshadows::LiveSettings, &before));
  Open(hud::addonsPage);
  Frame();
  Select(8);  // Radius soft
  PressWith(VK_LSHIFT, VK_RIGHT);
  PressWith(VK_LSHIFT, VK_RIGHT);
  EXPECT_EQ(At(8), "#-Radius soft:#r165##+ #cfff#1.400#-");
  ASSERT_TRUE(ballshadows::MakeBallQuad(100, 10, 200, 12.5f, nullptr, ballshadows::LiveSettings, &after));
  // Corner 0 lies at (x - o h, z - o h) with o = 3 / 12.5 + soft and h = e.
  EXPECT_NEAR(before.corner[0].x, 100 - (0.24f + 1.2f) * 12.5f, 1e-3);
  EXPECT_NEAR(after.corner[0].x, 100 - (0.24f + 1.4f) * 12.5f, 1e-3);
  EXPECT_NEAR(after.corner[3].v, 0.24f + 1.4f, 1e-5);

  Select(7);  // Dark level
  Press(VK_LEFT);
  float params[3];
  ballshadows::ShadowParams(ballshadows::LiveSettings, params);
  EXPECT_NEAR(params[2], 0.64f, 1e-6);
  Select(9);  // Radius hard
  PressWith(VK_LSHIFT, VK_RIGHT);
  ballshadows::ShadowParams(ballshadows::LiveSettings, params);
  EXPECT_NEAR(params[0], 1.4f, 1e-6);
  EXPECT_NEAR(params[1], 0.6f, 1e-6);
}

// Config Ball keeps reflection, shininess and specular in their ranges as
// soon as it is drawn; a specular of 0 from a file becomes 0.1 there and
// nowhere else.
TEST_F(BallPages, ConfigBallClampsTheBallLookWhenDrawn) {
  LiveSettings.ballSpecular = 0.0f;
  LiveSettings.ballReflection = 12.0f;
  LiveSettings.ballShininess = std::nanf("");
  Open(hud::addonsPage);
  Frame();
  EXPECT_EQ(LiveSettings.ballSpecular, 0.0f) << "Addons does not clamp";
  Open(hud::configBallPage);
  Frame();
  EXPECT_FLOAT_EQ(LiveSettings.ballSpecular, 0.1f);
  EXPECT_FLOAT_EQ(LiveSettings.ballReflection, 10.0f);
  EXPECT_FLOAT_EQ(LiveSettings.ballShininess, 0.1f) << "no number takes the lower bound";
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Config Ball#m350#",
                         "back to previous menu#m350#",
                         "#-Lock ball brightness:#r165##+ #cfff##cf22#off >",
                         "#-Ball brightness:#r165##+ #cfff#0.753#-",
                         "#-Ball reflection:#r165##+ #cfff#10.000#-",
                         "#-Ball shininess:#r165##+ #cfff#0.1#-",
                         "#-Ball specular:#r165##+ #cfff#0.100#-",
                         "back to previous menu#m350#",
                     }));
  // Stepping below a bound is taken back before the next draw.
  Select(6);
  PressWith(VK_LSHIFT, VK_LEFT);
  EXPECT_FLOAT_EQ(LiveSettings.ballSpecular, 0.1f);
  EXPECT_EQ(At(6), "#-Ball specular:#r165##+ #cfff#0.100#-");
  Select(3);
  Press(VK_RIGHT);
  EXPECT_NEAR(LiveSettings.ballBrightness, kDefaultBallBrightness + 0.005, 1e-9);
  Select(2);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveSettings.lockBallBrightness, 1);
}

// Kick's rows edit the global target and borders, at the page's steps.
TEST_F(BallPages, KickRowsEditTheTargetAndBorders) {
  Open(hud::kickPage);
  Frame();
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "\"Kick\"#m350#",
                         "back to previous menu#m350#",
                         "\\-7#2\\#caaa##-Target pos#m350#",
                         "#-Vertical Rotation:#r165##+ #cfff#2.0",
                         "#-Vertical Shift:#r165##+ #cfff#2.0",
                         "#-Horizontal Shift:#r165##+ #cfff#2.0",
                         "\\-7#2\\#caaa##-Ball borders - Vertical#m350#",
                         "#-Low:#r165##+ #cfff#1.0",
                         "#-High:#r165##+ #cfff#99.0",
                         "\\-7#2\\#caaa##-Ball borders - Horizontal#m350#",
                         "#-Low:#r165##+ #cfff#0.0",
                         "#-High:#r165##+ #cfff#100.0",
                         "\\-7\\back to previous menu#m350#",
                     }));
  struct Case {
    int row;
    double* field;
    double after;
  } cases[] = {{3, &LiveReality.kickVertRotation, 7.0}, {4, &LiveReality.kickVertShift, 7.0},
               {5, &LiveReality.kickHorizShift, 7.0},   {7, &LiveReality.kickLow, 6.0},
               {8, &LiveReality.kickHigh, 104.0},       {10, &LiveReality.kickHorizLow, 5.0},
               {11, &LiveReality.kickHorizHigh, 105.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Select(c.row);
    PressWith(VK_LSHIFT, VK_RIGHT);
    EXPECT_DOUBLE_EQ(*c.field, c.after);
  }
  Select(3);
  Press(VK_LEFT);
  EXPECT_DOUBLE_EQ(LiveReality.kickVertRotation, 6.5);
}

// Records `steps` physics steps of one fast ball and counts the trail
// snapshots drawn behind it at the last step, at the level now in force.
int TrailSteps(int steps) {
  static int body;  // any address stands for the ball's body
  const auto* ball = reinterpret_cast<const NewtonBody*>(&body);
  RE::BallTrail.Clear();
  const int savedCount = NewtonFrameCount;
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float v[3] = {2000, 0, 0};
  for (int t = 1; t <= steps; ++t) {
    NewtonFrameCount = t;
    RE::ExpireBallTrail();
    m[12] = float(t);
    RE::RecordBallTrail(ball, m, v);
  }
  int n = 0;
  if (RE::BallTrail.FindBall(m + 12)) {
    float alpha = 0;
    while (RE::BallTrail.NextStep(RE::TrailLevel(), uint32_t(steps), &alpha, nullptr)) ++n;
  }
  NewtonFrameCount = savedCount;
  return n;
}

// Trails: the state rows switch the effect, the level row lengthens the
// trail drawn behind a ball, the colour row picks its colour.
TEST_F(BallPages, TrailsRowsSwitchLengthenAndColourTheTrail) {
  Open(hud::addonsPage);
  Frame();
  EXPECT_FALSE(RE::TrailsOn()) << "use global, global off";
  Select(15);
  Press(VK_RIGHT);
  EXPECT_TRUE(RE::TrailsOn()) << "use global, global on";
  Select(16);
  Press(VK_LEFT);
  EXPECT_FALSE(RE::TrailsOn()) << "off for this table";
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_TRUE(RE::TrailsOn());

  Open(hud::trailsPage);
  Frame();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"\"Trails\"#m350#", "\\0#-7\\back to previous menu#m350#",
                                               "#-Level:#r165##+ #cfff#0.150", "#-Colors:#r165##+ #cfff#FFFFFF >",
                                               "\\-7\\back to previous menu#m350#"}));
  const int shortTrail = TrailSteps(200);
  EXPECT_EQ(shortTrail, 30) << "200 x 0.15 ticks";
  Select(2);
  PressWith(VK_LSHIFT, VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_EQ(At(2), "#-Level:#r165##+ #cfff#0.251");
  EXPECT_EQ(TrailSteps(200), 50) << "the trail lengthened to 200 x 0.251 ticks";

  const float* white = RE::TrailColour();
  EXPECT_FLOAT_EQ(white[2], 1.0f);
  Select(3);
  Press(VK_RIGHT);
  EXPECT_EQ(At(3), "#-Colors:#r165##+ #cfff#< FFFF7f >");
  const float* yellow = RE::TrailColour();
  EXPECT_FLOAT_EQ(yellow[0], 1.0f);
  EXPECT_FLOAT_EQ(yellow[2], 127.0f / 255.0f);
  for (int i = 0; i < 20; ++i) Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.trailsColors, 15);
  EXPECT_EQ(At(3), "#-Colors:#r165##+ #cfff#< FF006C");
  EXPECT_FLOAT_EQ(RE::TrailColour()[2], float(0x6C) / 255.0f);
}

// A damaged colour index from a file: the trail is drawn white until the
// page is drawn, which shows the nearest end of the list and takes it; a
// negative one shows and draws the first colour.
TEST_F(BallPages, DamagedTrailColourStaysInsideTheList) {
  LiveReality.trailsColors = 40;
  EXPECT_FLOAT_EQ(RE::TrailColour()[1], 1.0f);
  EXPECT_FLOAT_EQ(RE::TrailColour()[2], 1.0f);
  Open(hud::trailsPage);
  Frame();
  EXPECT_EQ(At(3), "#-Colors:#r165##+ #cfff#< FF006C");
  EXPECT_EQ(LiveReality.trailsColors, 15);
  EXPECT_FLOAT_EQ(RE::TrailColour()[2], float(0x6C) / 255.0f);
  LiveReality.trailsColors = -3;
  Frame();
  EXPECT_EQ(At(3), "#-Colors:#r165##+ #cfff#FFFFFF >");
  EXPECT_FLOAT_EQ(RE::TrailColour()[2], 1.0f);
}

// Links: Addons opens Config Ball, Kick and Trails, each leads back; Addons
// itself is reached from Configuration and the desktop list.
TEST_F(BallPages, AddonsLinksOpenTheirPagesAndLeadBack) {
  struct Case {
    int row;
    hud::CMenuBase** page;
    int back;
  } cases[] = {{5, hud::configBallPage, 1}, {13, hud::kickPage, 12}, {17, hud::trailsPage, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Open(hud::addonsPage);
    Frame();
    Select(c.row);
    Press(VK_RETURN);
    ASSERT_EQ(hud::currentPage, c.page);
    Select(c.back);
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, hud::addonsPage);
    EXPECT_EQ(hud::currentIndex, c.row);
  }
  for (hud::CMenuBase** from : {hud::configurationPage, hud::desktopMenuPage}) {
    bool linked = false;
    hud::WalkPage(from, [&](int, hud::CMenuBase* item) {
      if (auto* link = dynamic_cast<hud::CMenuSubMenu*>(item); link && link->childPage == hud::addonsPage)
        linked = true;
      return true;
    });
    EXPECT_TRUE(linked);
  }
}

// The table's own rows go to its settings file and the global ones to
// Reality.dat; the next start reads both back as they were left.
TEST_F(BallPages, ChangesSurviveTheNextStart) {
  const SettingsFile savedTable = TableSettingsSet, savedDefault = DefaultSettingsSet,
                     savedSession = SessionSettingsSet;
  char savedName[sizeof TableInfo::TableName];
  std::memcpy(savedName, TableInfo::TableName, sizeof savedName);
  std::snprintf(TableInfo::TableName, sizeof TableInfo::TableName, "%s", "menus_ball_table");
  std::filesystem::remove(win::ToLinuxPath(GetTableConfigPath()));
  settings::ResetLoadState();
  LoadSettings();
  LiveSettings.kickState = LiveSettings.trailsState = 1;
  LiveSettings.frameLimiterMode = 0;
  LiveSettings.ballShininess = 80.0f;
  SyncSettings();

  Open(hud::addonsPage);
  Frame();
  Select(12);
  Press(VK_RIGHT);  // kick on
  ASSERT_EQ(LiveSettings.kickState, 2);
  Select(16);
  Press(VK_LEFT);  // trails off
  Select(22);
  Press(VK_RIGHT);  // 144 fps
  Select(21);
  Press(VK_RIGHT);  // hide overlays on game start
  Select(19);
  PressWith(VK_LSHIFT, VK_RIGHT);  // DMD bulbs 1.1
  Open(hud::configBallPage);
  Frame();
  Select(2);
  Press(VK_RIGHT);  // brightness locked
  Select(5);
  PressWith(VK_LSHIFT, VK_RIGHT);  // shininess 82
  Open(hud::kickPage);
  Frame();
  Select(4);
  PressWith(VK_LSHIFT, VK_RIGHT);  // vertical shift 7
  Open(hud::trailsPage);
  Frame();
  Select(3);
  Press(VK_RIGHT);
  Press(VK_RIGHT);  // FF0000
  Select(2);
  PressWith(VK_LSHIFT, VK_RIGHT);  // level 0.25
  SyncSettings();
  ClearSettingsWritten();
  SaveCalibrationFiles();
  const Settings table = LiveSettings;
  const RealitySettings global = LiveReality;

  LiveSettings = LoadTimeSettings();
  TableSettingsSet = SettingsFile();
  LiveReality = RealitySettings();
  settings::ResetLoadState();
  settings::ResetConfigFileState();
  LoadConfigFiles();
  EXPECT_EQ(LiveSettings.kickState, 2);
  EXPECT_EQ(LiveSettings.trailsState, 0);
  EXPECT_EQ(LiveSettings.frameLimiterMode, 1);
  EXPECT_EQ(LiveSettings.lockBallBrightness, 1);
  EXPECT_FLOAT_EQ(LiveSettings.ballShininess, 82.0f);
  EXPECT_EQ(std::memcmp(&LiveSettings.kickState, &table.kickState, 8), 0);
  EXPECT_EQ(std::memcmp(&LiveSettings.lockBallBrightness, &table.lockBallBrightness, 16), 0);
  EXPECT_EQ(std::memcmp(&LiveSettings.frameLimiterMode, &table.frameLimiterMode, 16), 0);
  EXPECT_EQ(LiveReality.hideOverlays, 1);
  EXPECT_DOUBLE_EQ(LiveReality.dmdBulbSize, 1.1);
  EXPECT_DOUBLE_EQ(LiveReality.kickVertShift, 7.0);
  EXPECT_EQ(LiveReality.trailsColors, 2);
  EXPECT_DOUBLE_EQ(LiveReality.trailsLevel, 0.25);
  RealitySettings expected = global;
  expected.loadedFromFile = LiveReality.loadedFromFile;  // the loader's own mark
  EXPECT_EQ(std::memcmp(&LiveReality, &expected, sizeof expected), 0) << "Reality.dat read back whole";

  std::filesystem::remove(win::ToLinuxPath(GetTableConfigPath()));
  std::filesystem::remove(win::ToLinuxPath(GetConfigPath("default", "cfg")));
  std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
  std::memcpy(TableInfo::TableName, savedName, sizeof savedName);
  settings::ResetLoadState();
  settings::ResetConfigFileState();
  TableSettingsSet = savedTable;
  DefaultSettingsSet = savedDefault;
  SessionSettingsSet = savedSession;
}

}  // namespace
