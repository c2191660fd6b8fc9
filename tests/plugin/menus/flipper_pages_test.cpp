// The Flippers Tweaks and Flippers Testing Tool pages driven by keys frame by
// frame, over the real Newton library: the rows reach the charts, the
// flipper's extension and the tester; Ctrl+C puts the set-up script on the
// clipboard; the graphs and both pages drawn on Mesa and read back.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/interceptions.h"
#include "files/fpt_file_reader/table_info.h"
#include "gl_fixture.h"
#include "hud/hud_draw.h"
#include "menu_driver.h"
#include "menus/flipper_pages.h"
#include "menus/later_pages.h"
#include "page_pixels.h"
#include "render/router/flipper_test_draw.h"
#include "render/router/mini_playfield_draw.h"
#include "tracking/view.h"
#include "physics/ball_storage.h"
#include "physics/flipper_ext.h"
#include "physics/flipper_tester.h"
#include "physics/physics_settings.h"
#include "physics_core_world.h"
#include "script/objects/flipper_ext_object.h"
#include "script/objects/script_objects.h"

namespace {

using namespace physics_test;

class FlipperPages : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
    ResetBallStorage();
    ResetFlipperTester();
    NewtonFrameCount = 100;
    LivePhysics.fps = 1000;
    LivePhysics.flipperOmega = LivePhysics.loadedFlipperOmega = 36;
    LivePhysics.flipperReleaseOmega = LivePhysics.loadedFlipperReleaseOmega = 18;
    LivePhysics.flipperMass = LivePhysics.loadedFlipperMass = 40;
    LivePhysics.flipperNewtonDamping = 0.1f;
    ParseRotationSpeedCharts("{0,50},{100,50}");
    menus::lastFlipperChoice = -1;
    menus::selectedFlipperName.clear();
    menus::flipperTweakRecord = {};
    TableInfo::Width = int32_t(kWidth);
    TableInfo::Length = int32_t(kLength);
    // The Flipper name lines as the library loads them: all 100 names.
    for (hud::CMenuBase** page : {hud::flippersTweaksPage, hud::flippersTestingPage})
      hud::WalkPage(page, [](int, hud::CMenuBase* item) {
        auto* sw = dynamic_cast<hud::CMenuSwitchMenu*>(item);
        if (sw && sw->value == &FlipperTest.flipperChoice) sw->maxIndex = kFlipperNameCount - 1;
        return item->GetText() != nullptr;
      });
  }
  void TearDown() override {
    DeleteScriptObjects();
    ResetBallStorage();
    ResetFlipperTester();
    ParseRotationSpeedCharts("");
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
    MenuDriver::TearDown();
  }
  // Right with Left Shift held: the row's large step.
  void ShiftRight(int times) {
    win::SetKeyDown(VK_LSHIFT, true);
    for (int i = 0; i < times; ++i) Press(VK_RIGHT);
    win::SetKeyDown(VK_LSHIFT, false);
  }
  static float OmegaAfterHostOn(NewtonBody* flipper) {
    const float w[3] = {0, 36, 0};
    NewtonBodySetOmega(flipper, w);  // the host's solenoid-on call
    float seen[3];
    NewtonBodyGetOmega(flipper, seen);
    return seen[1];
  }
};

TEST_F(FlipperPages, TweaksPageShowsItsLinesInOrder) {
  World w;
  w.Flipper(10, 5, 80);
  Open(hud::flippersTweaksPage);
  Frame();
  const std::vector<std::string> want = {
      "Flippers Tweaks#m350#",
      "\\0#-7\\back to previous menu#m350#",
      "#c777##-All flippers#m350#",
      "#-Mass:#r165##+ #cfff#40.0#r65#",
      "#-Omega:#r165##+ #cfff#36.00#r65#",
      "#-Release Omega:#r165##+ #cfff#18.00#r65#",
      "#-Newton Damping:#r165##+ #cfff#0.100#r65#",
      "#c777##-Rotation Speed Chart#m350#",
      "#-idx:#r165##+ #cfff#1",
      "#-time:#r165##+ #cfff#0.0#r65# ms",
      "#-percent:#r165##+ #cfff#50.0#r65# %%",
      "\\-7\\Load Corvane default#m350#",
      "#c777##-Release Rotation Speed Chart#m350#",
      "#-idx:#r165##+ #cfff#1",
      "#-time:#r165##+ #cfff#0.0#r65# ms",
      "#-percent:#r165##+ #cfff#100.0#r65# %%",
      "#c777##-Selected flipper#m350#",
      "#-Flipper name:#r165##+ #cfff#1",
      "#-Mass:#r165##+ #cfff#40.0#r65#",
      "#-Omega:#r165##+ #cfff#36.00#r65#",
      "#-Release omega:#r165##+ #cfff#18.00#r65#",
  };
  const std::vector<std::string> got = Texts();
  ASSERT_GE(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_TRUE(ShowsLine("\\-7\\Flippers Testing Tool#m350#"));
  EXPECT_TRUE(ShowsLine("Reset#m350#"));
}

// A chart edit on the page changes the flipper's swing: the next solenoid-on
// turns the blade at the edited percent.
TEST_F(FlipperPages, ChartEditChangesTheFlippersSwing) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  flipperJoints.back().swing = -60;
  flipperJoints.back().swingKnown = true;
  EXPECT_NEAR(OmegaAfterHostOn(flipper), 18, 1e-4) << "50 % of 36";
  const float off[3] = {0, -18, 0};
  NewtonBodySetOmega(flipper, off);

  Open(hud::flippersTweaksPage);
  Frame();
  ASSERT_TRUE(Select("#-percent:#r165##+ #cfff#50.0"));
  ShiftRight(10);  // +1.0 each
  Frame();         // the chart's hook writes the edit into the point
  EXPECT_FLOAT_EQ(onChart.points[0].percent, 60);
  EXPECT_NEAR(OmegaAfterHostOn(flipper), 36 * 0.6f, 1e-4);
}

TEST_F(FlipperPages, ChartKeysActOncePerPressAndKeepTheChartWhole) {
  World w;
  w.Flipper(10, 5, 80);
  Open(hud::flippersTweaksPage);
  Frame();
  ASSERT_TRUE(Select("#-time:#r165##+ #cfff#0.0#r65# ms"));
  // Page Down on the last point stays there.
  Press(VK_NEXT);
  EXPECT_EQ(onChart.selected, 1);
  Press(VK_NEXT);
  EXPECT_EQ(onChart.selected, 1);
  EXPECT_FLOAT_EQ(onChart.editTime, 100);
  Press(VK_PRIOR);
  EXPECT_EQ(onChart.selected, 0);
  // Held down over several frames, Insert adds one point.
  win::SetKeyDown(VK_INSERT, true);
  for (int i = 0; i < 5; ++i) Frame();
  win::SetKeyDown(VK_INSERT, false);
  Frame();
  ASSERT_EQ(onChart.points.size(), 3u);
  EXPECT_FLOAT_EQ(onChart.points[1].time, 50);
  // Delete down to one point, then once more: the point stays.
  for (int i = 0; i < 4; ++i) Press(VK_DELETE);
  ASSERT_EQ(onChart.points.size(), 1u);
  EXPECT_EQ(releaseChart.points.size(), 1u) << "the release chart is not touched";
}

TEST_F(FlipperPages, LoadDefaultReplacesOnlyTheSolenoidOnChart) {
  ParseRotationSpeedCharts("{0,50},{100,50}[0,20],[5,40]");
  Open(hud::flippersTweaksPage);
  Frame();
  ASSERT_TRUE(Select("\\-7\\Load Corvane default"));
  Press(VK_RETURN);
  ASSERT_EQ(onChart.points.size(), 10u);
  EXPECT_FLOAT_EQ(onChart.points[9].time, 50);
  EXPECT_FLOAT_EQ(onChart.points[9].percent, 30);
  ASSERT_EQ(releaseChart.points.size(), 2u);
  EXPECT_FLOAT_EQ(releaseChart.points[1].percent, 40);
}

// The all-flipper Mass row reaches every flipper body the next frame.
TEST_F(FlipperPages, AllFlippersMassRowReachesTheBodies) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  Open(hud::flippersTweaksPage);
  Frame();
  ASSERT_TRUE(Select("#-Mass:#r165##+ #cfff#40.0"));
  ShiftRight(2);  // +5.0 each
  Frame();
  float m = 0, ix = 0, iy = 0, iz = 0;
  NewtonBodyGetMassMatrix(flipper, &m, &ix, &iy, &iz);
  EXPECT_FLOAT_EQ(LivePhysics.flipperMass, 50);
  EXPECT_FLOAT_EQ(m, 50);
  EXPECT_FLOAT_EQ(ix, 1000 * 50.0f / 40.0f) << "the inertia scaled with it";
}

// A table without flippers: the name lines show the first name, the choice
// stays 0 and no flipper extension is made for a name no flipper has.
TEST_F(FlipperPages, WithoutFlippersNothingIsMadeOrApplied) {
  FlipperTest.flipperChoice = 5;
  Open(hud::flippersTweaksPage);
  Frame();
  Frame();
  EXPECT_EQ(FlipperTest.flipperChoice, 0);
  EXPECT_TRUE(ShowsLine("#-Flipper name:#r165##+ #cfff#1"));
  EXPECT_TRUE(ListFlipperExts().empty());
  ASSERT_TRUE(Select("Reset#m350#"));
  Press(VK_RETURN);
  EXPECT_TRUE(ListFlipperExts().empty());
}

// The ball rows: an edit moves the test ball to the typed place.
TEST_F(FlipperPages, BallRowEditMovesTheBall) {
  World w;
  w.Flipper(10, 5, 80);
  NewtonBody* ball = w.Ball({30, 200, 250});
  Open(hud::flippersTestingPage);
  Frame();
  ASSERT_TRUE(Select("#-Pos X:"));
  ShiftRight(2);  // 70 + 10
  Frame();
  EXPECT_FLOAT_EQ(FlipperTest.ballPosX, 80);
  const Vec p = Position(ball);
  EXPECT_NEAR(p[0], 80 - kWidth / 2, 1e-3);
  EXPECT_NEAR(p[1], 13.5, 1e-3);
  EXPECT_NEAR(p[2], 700 - kLength / 2, 1e-3);
}

// With three joints and the choice at 7, either page lowers it to 2.
TEST_F(FlipperPages, EitherPageKeepsTheChoiceInsideTheJoints) {
  World w;
  for (int i = 0; i < 3; ++i) w.Flipper(10, 5, 80, 3, float(i * 100));
  for (hud::CMenuBase** page : {hud::flippersTweaksPage, hud::flippersTestingPage}) {
    FlipperTest.flipperChoice = 7;
    Open(page);
    Frame();
    EXPECT_EQ(FlipperTest.flipperChoice, 2);
  }
}

TEST_F(FlipperPages, TestingPageSwapsTwinRowsByTestType) {
  Open(hud::flippersTestingPage);
  Frame();
  EXPECT_TRUE(ShowsLine("#-Iterations:#r165##+ #cfff#1"));
  EXPECT_TRUE(ShowsLine("#-SolenoidOn delay:#r165##+ #cfff#-"));
  EXPECT_TRUE(ShowsLine("#-Sim step:#r165##+ #cfff#3"));
  EXPECT_TRUE(ShowsLine("#-Test type:#r165##+ #cfff#Rain drops (auto) >"));
  ASSERT_TRUE(Select("#-Test type:"));
  Press(VK_RIGHT);
  Press(VK_RIGHT);  // Inlane
  Frame();
  EXPECT_EQ(FlipperTest.testType, kTestInlane);
  EXPECT_TRUE(ShowsLine("#-Iterations:#r165##+ #cfff#-"));
  EXPECT_TRUE(ShowsLine("#-Move ball right step:#r165##+ #cfff#-"));
  EXPECT_TRUE(ShowsLine("#-Sim step:#r165##+ #cfff#3"));
  Press(VK_LEFT);  // Rain drops (user)
  Frame();
  EXPECT_TRUE(ShowsLine("#-SolenoidOn delay:#r165##+ #cfff#0 frames"));
  EXPECT_TRUE(ShowsLine("#-Sim step:#r165##+ #cfff#-"));
}

// Run Test starts the tester and gives way to Abort Test, which stops it.
TEST_F(FlipperPages, RunAndAbortDriveTheTester) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  Open(hud::flippersTestingPage);
  Frame();
  EXPECT_TRUE(ShowsLine("Run Test#m350#"));
  EXPECT_FALSE(ShowsLine("Abort Test#m350#"));
  ASSERT_TRUE(Select("Run Test"));
  Press(VK_RETURN);
  EXPECT_TRUE(IsFlipperTestRunning());
  EXPECT_EQ(TestTargetState.testFlipperBody, flipper);
  Frame();
  EXPECT_FALSE(ShowsLine("Run Test#m350#"));
  ASSERT_TRUE(Select("Abort Test"));
  Press(VK_RETURN);
  EXPECT_TRUE(IsFlipperTestIdle());
}

// The hold key's line captures the next key for the tester alone: the key
// file is not rewritten.
TEST_F(FlipperPages, HoldKeyLineCapturesWithoutWritingTheKeyFile) {
  Open(hud::flippersTestingPage);
  Frame();
  Frame();
  const std::string file = win::ToLinuxPath(KeyConfigPath());
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  std::filesystem::remove(file);
  ASSERT_TRUE(Select("#-Ball set pos key:"));
  Press(VK_RETURN);
  Press('H');
  Frame();
  EXPECT_EQ(FlipperTest.ballSetPosKey, 'H');
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Ctrl+C on the selected flipper's rows: the set-up script of every flipper
// extension on the clipboard, and the message.
TEST_F(FlipperPages, CtrlCCopiesTheSetupScript) {
  World w;
  w.Flipper(10, 5, 80);
  Open(hud::flippersTweaksPage);
  Frame();
  ASSERT_TRUE(Select("#-Flipper name:"));
  Select(hud::currentIndex + 1);  // the selected flipper's Mass row
  Frame();
  win::SetKeyDown(VK_LCONTROL, true);
  win::SetKeyDown(VK_CONTROL, true);
  Press('C');
  win::SetKeyDown(VK_CONTROL, false);
  win::SetKeyDown(VK_LCONTROL, false);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  const std::string text = static_cast<const char*>(GlobalLock(data));
  GlobalUnlock(data);
  CloseClipboard();
  const std::string golden =
      "Dim F1Ext\n"
      "Sub JIX_Init()\n"
      "\tSet F1Ext                = xJIX.Flipper(\"1\")\n"
      "End Sub\n"
      "\n"
      "Sub F1_prehit()\n"
      "\tOnPreHitFlipperSettings F1Ext\n"
      "End Sub\n"
      "\n"
      "' === Dynamic Flipper Settings ===\n"
      "Sub OnPreHitFlipperSettings(FlipperExt)\n"
      "\t' Add flipper params moddifications here\n"
      "End Sub\n";
  EXPECT_EQ(text, golden);
  bool shown = false;
  for (const hud::HudMessage& m : hud::QueuedMessages())
    shown = shown || std::string(m.text).find("#c0f0#CLIPBOARD: Flippers Setup.#m0#") != std::string::npos;
  EXPECT_TRUE(shown);
}

// ---- drawn on Mesa ----------------------------------------------------------------

constexpr int kW = menutest::PagePixels::kW, kH = menutest::PagePixels::kH;

class FlipperPagesGl : public FlipperPages {
 protected:
  void SetUp() override {
    FlipperPages::SetUp();
    pixels_ = std::make_unique<menutest::PagePixels>();
  }
  void TearDown() override {
    pixels_.reset();
    FlipperPages::TearDown();
  }
  // The open page as the end-of-frame pass draws it over a black frame.
  void Draw() { px_ = pixels_->Draw(); }
  // A pixel at HUD coordinates (y up, as the HUD draws).
  gltest::Rgba At(int x, int y) const {
    const std::size_t i = (std::size_t(y) * kW + std::size_t(x)) * 4;
    return {px_[i], px_[i + 1], px_[i + 2], px_[i + 3]};
  }
  // The rows (HUD y) in a column span where a colour test holds.
  template <typename Test>
  std::vector<int> Rows(int x0, int x1, Test test) const {
    std::vector<int> rows;
    for (int y = 0; y < kH; ++y)
      for (int x = x0; x < x1; ++x)
        if (test(At(x, y))) {
          rows.push_back(y);
          break;
        }
    return rows;
  }
  // Where the graph's panel went: the page's texts keep it off them. Its
  // dark blue's extent, in pixels, and its scale from its own units (570 x
  // 420 from 440, 90); false without one. The texts drawn with it, in
  // HUD units, to `drawn`.
  bool DrawWithPanel(std::vector<hud::DrawnText>* drawn = nullptr) {
    hud::drawnTexts = drawn;
    Draw();
    hud::drawnTexts = nullptr;
    // The panel (0, 0, 20) at 200 of 255 over the menu's own (0, 0, 80) at
    // 120: (0, 0, 24) in runs of 20 pixels or more (a text's edges have
    // that colour in ones and twos).
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
    for (int y = 0; y < kH; ++y)
      for (int x = 0, run = 0; x < kW; ++x) {
        const gltest::Rgba p = At(x, y);
        run = p[0] == 0 && p[1] == 0 && p[2] >= 22 && p[2] <= 26 ? run + 1 : 0;
        if (run >= 20) x0 = std::min(x0, x - run + 1), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    if (x1 < 0) return false;
    panelX_ = x0, panelY_ = y0, panelScale_ = (x1 + 1 - x0) / 570.0;
    return true;
  }
  // A point of the panel's own units in the window's pixels.
  int PX(double u) const { return int(std::lround(panelX_ + (u - 440) * panelScale_)); }
  int PY(double v) const { return int(std::lround(panelY_ + (v - 90) * panelScale_)); }
  double panelX_ = 440, panelY_ = 90, panelScale_ = 1;
  static bool Green(const gltest::Rgba& p) { return p[1] > 100 && p[0] < 40 && p[2] < 60; }
  static bool Red(const gltest::Rgba& p) { return p[0] > 100 && p[1] < 40 && p[2] < 60; }
  static bool Yellow(const gltest::Rgba& p) { return p[0] > 100 && p[1] > 100 && p[2] < 60; }
  std::vector<uint8_t> px_;

 private:
  std::unique_ptr<menutest::PagePixels> pixels_;
};

// The on chart's graph while its row is selected: the dark panel, the green
// curve between the two points (50 % is half way up the 0-100 range), and
// an edit of the first point moves the curve's left end.
TEST_F(FlipperPagesGl, ChartGraphFollowsThePointsInPixels) {
  Open(hud::flippersTweaksPage);
  Frame();
  ASSERT_TRUE(Select("#-percent:#r165##+ #cfff#50.0"));
  Frame();
  std::vector<hud::DrawnText> drawn;
  ASSERT_TRUE(DrawWithPanel(&drawn)) << "the panel's dark blue";
  EXPECT_GT(panelScale_, 0.9) << "the page leaves it room";
  // No text of the page under it (pixels are HUD units here).
  for (const hud::DrawnText& d : drawn)
    EXPECT_FALSE(d.x0 < PX(1010) && PX(440) < d.x1 && d.y0 < PY(510) && PY(90) < d.y1) << d.text << " under the graph";
  // Left end: x 450, the curve's y 100 + 0.5 x 400 = 300.
  std::vector<int> left = Rows(PX(452), PX(460), Green);
  ASSERT_FALSE(left.empty());
  EXPECT_NEAR(left.front(), PY(300), 5);
  EXPECT_NEAR(left.back(), PY(300), 5);
  ShiftRight(40);  // 90 %
  Frame();
  ASSERT_TRUE(DrawWithPanel());
  left = Rows(PX(452), PX(460), Green);
  ASSERT_FALSE(left.empty());
  EXPECT_NEAR(left.back(), PY(100 + 0.9 * 400), 5);
  // Outside the graph's panel nothing green.
  EXPECT_TRUE(Rows(0, PX(430), Green).empty());
}

// The swing graph of the chosen flipper: angle (red) and omega (yellow)
// against time; a history whose values never change draws along the bottom
// rather than dividing by its zero range.
TEST_F(FlipperPagesGl, SwingGraphDrawsTheOnHistoryInPixels) {
  World w;
  w.Flipper(10, 5, 80);
  flipperHistories.resize(1);
  for (int k = 0; k < 10; ++k) {
    FlipperSample s;
    s.tick = 100 + k;
    s.angle = float(k * k);  // reaches its top at the right
    s.omega[1] = 5;          // constant
    flipperHistories[0].on.push_back(s);
  }
  Open(hud::flippersTweaksPage);
  Frame();
  ASSERT_TRUE(Select("#-Flipper name:"));
  Select(hud::currentIndex + 2);  // the selected flipper's Omega row (swing graph)
  Frame();
  // The first swing graph after a chart graph (an earlier test's) is left out.
  Draw();
  ASSERT_TRUE(DrawWithPanel());
  // The angle's curve: bottom at the left, top at the right.
  const std::vector<int> leftRed = Rows(PX(452), PX(458), Red), rightRed = Rows(PX(992), PX(998), Red);
  ASSERT_FALSE(leftRed.empty());
  ASSERT_FALSE(rightRed.empty());
  EXPECT_NEAR(leftRed.front(), PY(100), 5);
  EXPECT_NEAR(rightRed.back(), PY(500), 5);
  // The constant omega: along the bottom, drawn.
  const std::vector<int> yellow = Rows(PX(600), PX(700), Yellow);
  ASSERT_FALSE(yellow.empty());
  EXPECT_NEAR(yellow.back(), PY(100), 5);
}

// The release graph on the Release omega row, and the test's results on the
// swing graph in green (ball speed against the firing step).
TEST_F(FlipperPagesGl, ReleaseGraphAndResultsInPixels) {
  World w;
  w.Flipper(10, 5, 80);
  flipperHistories.resize(1);
  for (int k = 0; k < 6; ++k) {
    FlipperSample s;
    s.tick = 200 + k;
    s.angle = float(60 - 10 * k);  // falling back: highest at the left
    s.omega[1] = float(-k);
    flipperHistories[0].release.push_back(s);
    s.angle = float(10 * k);
    flipperHistories[0].on.push_back(s);
  }
  TestResults = {{0.5f, 100, 1}, {0.5f, 300, 5}, {0.5f, 200, 9}};
  Open(hud::flippersTweaksPage);
  Frame();
  ASSERT_TRUE(Select("#-Flipper name:"));
  Select(hud::currentIndex + 3);  // Release omega
  Frame();
  ASSERT_TRUE(DrawWithPanel());
  const std::vector<int> leftRed = Rows(PX(452), PX(458), Red);
  ASSERT_FALSE(leftRed.empty());
  EXPECT_NEAR(leftRed.back(), PY(500), 5) << "the release starts at its highest angle";
  EXPECT_TRUE(Rows(PX(440), PX(1010), Green).empty()) << "no results on the release graph";
  Select(hud::currentIndex - 1);  // Omega: the swing graph with the results
  Frame();
  ASSERT_TRUE(DrawWithPanel());
  // Results: speed 300 (the top) at step 5, the middle of steps 1 to 9.
  const std::vector<int> middle = Rows(PX(723), PX(727), Green);
  ASSERT_FALSE(middle.empty());
  EXPECT_NEAR(middle.back(), PY(500), 5);
  const std::vector<int> left = Rows(PX(452), PX(456), Green);
  ASSERT_FALSE(left.empty());
  EXPECT_NEAR(left.front(), PY(100), 5);
}

// The recorded paths over the table: red lines through the points, a grey
// mark of ten segments that moves on by one point each frame.
TEST_F(FlipperPagesGl, TrajectoriesDrawRedWithAMovingGreyMark) {
  float savedProjection[16], savedScene[16], savedView[16];
  std::copy(SceneProjection, SceneProjection + 16, savedProjection);
  std::copy(SceneMatrix, SceneMatrix + 16, savedScene);
  std::copy(view::HostMatrix, view::HostMatrix + 16, savedView);
  // Physics units to the frame: x and height over -500..500.
  const float scale[16] = {1.0f / 500, 0, 0, 0, 0, 1.0f / 500, 0, 0, 0, 0, 1.0f / 500, 0, 0, 0, 0, 1};
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(scale, scale + 16, SceneProjection);
  std::copy(identity, identity + 16, SceneMatrix);
  std::copy(identity, identity + 16, view::HostMatrix);
  // 30 points from x -250 to 250, 100 high: frame row (100 / 500 + 1) / 2 x 810.
  Trajectory t;
  for (int k = 0; k < 30; ++k) t.points.push_back({-250.0f + k * 500.0f / 29, 100, 0, 0});
  TestTrajectories = {{t}};
  const int row = int((100.0 / 500 + 1) / 2 * kH);
  auto grey = [](const gltest::Rgba& p) { return p[0] > 90 && p[0] < 200 && std::abs(p[0] - p[1]) < 10; };
  auto red = [](const gltest::Rgba& p) { return p[0] > 90 && p[1] < 30; };
  // The grey run's first pixel in the path's row, -1 without one.
  auto drawFrame = [&](int& greyStart, int& redCount) {
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawFlipperTestResults();
    px_ = menutest::PagePixels::Read();
    greyStart = -1;
    redCount = 0;
    for (int x = 0; x < kW; ++x) {
      bool g = false, r = false;
      for (int y = row - 2; y <= row + 2; ++y) {
        g = g || grey(At(x, y));
        r = r || red(At(x, y));
      }
      if (g && greyStart < 0) greyStart = x;
      redCount += r;
    }
  };
  const double perPoint = 500.0 / 29 / 1000 * kW;  // pixels between points
  int start = -1, reds = 0;
  for (int n = 0; n < 40 && !(start >= 0 && start < int(kW * 0.25 + perPoint / 2)); ++n) drawFrame(start, reds);
  ASSERT_GE(start, 0) << "the mark at the path's start";
  EXPECT_NEAR(start, kW * 0.25, 3);
  EXPECT_GT(reds, int(kW * 0.25)) << "the rest of the path red";
  int next = -1;
  GLint depthBefore[2] = {0, 0}, depthAfter[2] = {0, 0};
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore[0]);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depthBefore[1]);
  drawFrame(next, reds);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter[0]);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depthAfter[1]);
  EXPECT_EQ(depthAfter[0], depthBefore[0]) << "both matrices popped";
  EXPECT_EQ(depthAfter[1], depthBefore[1]) << "both matrices popped";
  EXPECT_NEAR(next - start, perPoint, 3) << "one point on";
  // Nothing drawn outside the path's row.
  EXPECT_TRUE(Rows(0, kW, red).size() <= 6u);
  std::copy(savedProjection, savedProjection + 16, SceneProjection);
  std::copy(savedScene, savedScene + 16, SceneMatrix);
  std::copy(savedView, savedView + 16, view::HostMatrix);
}

// A frame of the testing page: its title and rows are drawn (light text in
// the menu's column), and no graph panel.
TEST_F(FlipperPagesGl, TestingPageFrameInPixels) {
  Open(hud::flippersTestingPage);
  Frame();
  Draw();
  int lit = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < 430; ++x) {
      const gltest::Rgba p = At(x, y);
      lit += p[0] > 150 && p[1] > 150 && p[2] > 150;
    }
  EXPECT_GT(lit, 500) << "the page's lines";
  EXPECT_TRUE(Rows(440, 1010, Green).empty()) << "no graph on this page";
  EXPECT_TRUE(Rows(440, 1010, Red).empty()) << "no graph on this page";
}

}  // namespace
