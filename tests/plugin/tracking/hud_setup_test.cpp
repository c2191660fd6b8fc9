// The tracking set-up HUD: page kinds through the page history, the scene's
// highlight sets and screen slopes, the fit and the view transition on a
// fake clock, dimension arrows, the board and three-point step machines with
// their texts, the capture callbacks, and the wireframe and the camera views
// drawn on Mesa and read back.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "hud/host_links.h"
#include "hud/hud_draw.h"
#include "hud/markup.h"
#include "hud/menu.h"
#include "hud/navigation.h"
#include "tracking/setup_hud.h"
#include "tracking/config_files.h"
#include "settings/host_player_settings.h"
#include "settings_fixture.h"
#include "stereo_rig.h"
#include "tracking/camera_dots.h"
#include "tracking/debug_points.h"
#include "tracking/player.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"
#include "tracking/view.h"
#include "tracking/wiimote_cams.h"
#include "wiimote.h"

namespace {

using namespace trackhud;

// ---------------------------------------------------------------------------
// Pages: a title whose view mode is the page's kind, then the terminator.

struct TestPage {
  hud::CMenuInfo title{"page"};
  hud::CMenuInfo line{"line"};
  hud::CMenuLast last;
  hud::CMenuBase* items[3] = {&title, &line, &last};
  explicit TestPage(int kind) { title.viewMode = kind; }
  hud::MenuPage page() { return items; }
};

// Opens `pages` in order, each from the one before (index 0 is the root).
void OpenChain(std::vector<std::unique_ptr<TestPage>>& pages) {
  hud::menuStack = nullptr;
  hud::currentPage = pages[0]->page();
  hud::currentIndex = 0;
  for (std::size_t i = 1; i < pages.size(); ++i) {
    hud::currentIndex = 1;
    hud::PushMenu(&pages[i - 1]->line);
    hud::currentPage = pages[i]->page();
  }
}

struct KindCase {
  const char* name;
  std::vector<int> chain;  // root first, the open page last
  int want;
};

TEST(SetupHudPages, PageKindLooksBackThroughSetupPagesOnly) {
  const KindCase cases[] = {
      {"camera page alone", {2}, 2},
      {"board geometry from the WiiMote root", {2, 3}, 2},
      {"camera page opened from a plain page", {0, 2}, 0},
      {"kind 1 whatever lies before", {2, 1}, 1},
      {"plug-in camera page from its root", {5, 4}, 5},
      {"plain page", {3, 0}, 0},
      // Eight set-up pages before the plain root: seven steps end on a 4.
      {"seven steps at most", {0, 4, 3, 4, 3, 4, 3, 4, 3, 2}, 3},
      {"seven steps reach the root", {0, 4, 3, 4, 3, 4, 3, 2}, 0},
  };
  for (const KindCase& c : cases) {
    std::vector<std::unique_ptr<TestPage>> pages;
    for (int k : c.chain) pages.push_back(std::make_unique<TestPage>(k));
    OpenChain(pages);
    EXPECT_EQ(GetPageKind(), c.want) << c.name;
  }
  hud::menuStack = nullptr;
  hud::currentPage = nullptr;
}

// The overlay's matrix stack holds one 3 x 3 identity from the library's
// load; a push adds another on top and leaves the first alone.
TEST(SetupHudOverlay, MatrixStackStartsWithOneIdentity) {
  const trackhud::OverlayMatrix identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<trackhud::OverlayMatrix>& stack = trackhud::OverlayMatrices();
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(stack[0], identity);
  trackhud::PushMatrix();
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_EQ(stack[0], identity);
  EXPECT_EQ(stack[1], identity);
}

TEST(SetupHudPages, FirstFrameMarksTheSetupPages) {
  TestPage board(0), geometry(0), three(0), mode0(0), mode1(0), mode2(0), wiiMote(0);
  hud::calibrationPageLink = board.page();
  hud::calibrationBoardPageLink = geometry.page();
  hud::threePointsPageLink = three.page();
  hud::rootPages = {mode0.page(), mode1.page(), mode2.page(), wiiMote.page()};
  RealitySettings reality;
  Settings settings = LoadTimeSettings();
  hud::hostLinks.reality = &reality;
  hud::hostLinks.settings = &settings;
  hud::InitMenu();
  EXPECT_EQ(board.title.viewMode, 2);
  EXPECT_EQ(geometry.title.viewMode, 3);
  EXPECT_EQ(three.title.viewMode, 2);
  EXPECT_EQ(wiiMote.title.viewMode, 2);
  EXPECT_EQ(mode2.title.viewMode, 0);
  hud::rootPages.clear();
  hud::calibrationPageLink = hud::calibrationBoardPageLink = hud::threePointsPageLink = nullptr;
  hud::hostLinks = hud::HostLinks{};
  hud::currentPage = nullptr;
}

// ---------------------------------------------------------------------------
// The scene.

SceneInputs Cabinet() {
  SceneInputs in;
  in.screenDiagonalIn = 42;
  in.viewWidth = 1080, in.viewHeight = 810;  // 4:3, the screen 25.2 x 33.6 inches
  in.frontGlassPos = 20, in.rearGlassPos = 35;
  in.frontCabHeight = in.rearCabHeight = 42;
  in.tableWidth = 500, in.tableLength = 1000, in.heightA = 0, in.heightB = 60;
  in.unitsPerInch = 20;
  in.mainLight[0] = 0, in.mainLight[1] = 1500, in.mainLight[2] = 0;
  in.staticCam = {0, 400, 500};
  in.live = in.staticCam;
  return in;
}

struct HighlightCase {
  int set;
  double shiftY;
  int discs, arrows, arrowFlags;
};

TEST(SetupHudScene, HighlightSetsPickTheObjects) {
  const HighlightCase cases[] = {
      {0, 0, 2, 0, 0},   // light and player
      {1, 0, 0, 0, 0},   // table box only
      {2, 0, 3, 0, 0},   // markers on the glass
      {2, 3, 6, 3, 2},   // raised markers, their discs and arrows
      {3, 0, 1, 1, 5},   // Cam Z
      {4, 0, 1, 1, 9},   // Cam Y
      {5, 0, 1, 1, 5},   // Cam X
  };
  Scene s;
  for (const HighlightCase& c : cases) {
    SceneInputs in = Cabinet();
    in.highlight = c.set;
    in.shiftY = c.shiftY;
    ASSERT_TRUE(BuildScene(in, s)) << c.set;
    EXPECT_EQ(int(s.discs.size()), c.discs) << "set " << c.set << " shift " << c.shiftY;
    ASSERT_EQ(int(s.arrows.size()), c.arrows) << "set " << c.set;
    for (const Arrow& a : s.arrows) EXPECT_EQ(a.flags, c.arrowFlags) << "set " << c.set;
    // The table box: 12 edges, 12 face triangles, always.
    int boxEdges = 0;
    for (const Line& l : s.lines) boxEdges += l.colour[1] == 23 && l.colour[2] == 31;
    EXPECT_EQ(boxEdges, 12) << c.set;
    // The raised markers' plane is a single edge: its two end lines, the line
    // along x at its first point and two triangles, each drawn once.
    int planeLines = 0, planeTriangles = 0;
    for (const Line& l : s.lines) planeLines += l.colour[0] == 0 && l.colour[1] == 0 && l.colour[2] == 63;
    for (const Triangle& t : s.triangles) planeTriangles += t.colour[0] == 0 && t.colour[1] == 0 && t.colour[2] == 95;
    EXPECT_EQ(planeLines, c.shiftY != 0 ? 3 : 0) << c.set;
    EXPECT_EQ(planeTriangles, c.shiftY != 0 ? 2 : 0) << c.set;
  }
  // Cam X measures from the middle of the screen; Cam Z from under the player.
  SceneInputs in = Cabinet();
  in.staticCam = {100, 400, 500};
  in.live = in.staticCam;
  in.highlight = 5;
  ASSERT_TRUE(BuildScene(in, s));
  EXPECT_EQ(s.arrows[0].a[0], 0.0f);
  EXPECT_FLOAT_EQ(s.arrows[0].b[0], -100.0f);
  in.highlight = 3;
  ASSERT_TRUE(BuildScene(in, s));
  EXPECT_FLOAT_EQ(s.arrows[0].a[0], -100.0f);
  // A live position away from the static one adds its own disc.
  in.highlight = 0;
  in.live = {100, 420, 500};
  ASSERT_TRUE(BuildScene(in, s));
  EXPECT_EQ(s.discs.size(), 3u);
}

TEST(SetupHudScene, TagsOutsideTheTablesReadAsZero) {
  const struct {
    const char* tag;
    int direction, highlight;
  } cases[] = {{"00", 0, 0}, {"25", 2, 5}, {"12", 1, 2}, {"39", 0, 0}, {"x4", 0, 4}, {"16", 1, 0}};
  for (const auto& c : cases) {
    int d = -1, h = -1;
    ReadTag(c.tag, d, h);
    EXPECT_EQ(d, c.direction) << c.tag;
    EXPECT_EQ(h, c.highlight) << c.tag;
  }
}

// The screen slab's front edge (P0 to P1) is the first line recorded.
TEST(SetupHudScene, DesktopMonitorStandsAtZeroAndLiesFlatAtNinety) {
  SceneInputs in = Cabinet();
  in.cabinetMode = 1;
  Scene s;
  in.screenAngleDeg = 0;
  ASSERT_TRUE(BuildScene(in, s));
  const Line& up = s.lines[0];
  EXPECT_NEAR(up.a[2], up.b[2], 1e-3);  // same z: vertical in the side view
  EXPECT_NEAR(std::fabs(up.a[1] - up.b[1]), 25.2 * 20, 1e-2);
  in.screenAngleDeg = 90;
  ASSERT_TRUE(BuildScene(in, s));
  const Line& flat = s.lines[0];
  EXPECT_NEAR(flat.a[1], flat.b[1], 1e-3);
  EXPECT_NEAR(std::fabs(flat.a[2] - flat.b[2]), 25.2 * 20, 1e-2);
}

TEST(SetupHudScene, ImpossibleSlopeOrNoScreenDrawsNothing) {
  Scene s;
  SceneInputs in = Cabinet();
  ASSERT_TRUE(BuildScene(in, s));
  ASSERT_FALSE(s.lines.empty());
  in.rearGlassPos = 80;  // 60 inches of rise on a 25-inch screen
  EXPECT_FALSE(BuildScene(in, s));
  EXPECT_TRUE(s.lines.empty() && s.triangles.empty() && s.discs.empty() && s.arrows.empty());
  in = Cabinet();
  in.screenDiagonalIn = 0;  // the slope would be 0 / 0
  EXPECT_FALSE(BuildScene(in, s));
  in.frontGlassPos = in.rearGlassPos = 0;  // 0 / 0
  EXPECT_FALSE(BuildScene(in, s));
  in = Cabinet();
  in.rearGlassPos = std::nan("");  // a damaged cabinet record
  EXPECT_FALSE(BuildScene(in, s));
  in = Cabinet();
  in.viewHeight = 0;
  EXPECT_FALSE(BuildScene(in, s));
}

TEST(SetupHudScene, SpokesOfTheMarkersAndTheLight) {
  Scene s;
  SceneInputs in = Cabinet();
  in.highlight = 2;
  ASSERT_TRUE(BuildScene(in, s));
  float seg[65][4];
  ASSERT_EQ(s.discs[0].spokes, 0);
  EXPECT_EQ(SpokeSegments(s.discs[0], 20, 100, 100, seg, 65), 0);  // markers have none
  in.highlight = 0;
  in.rayAngle = 0.5;
  ASSERT_TRUE(BuildScene(in, s));
  const Disc& light = s.discs[0];
  ASSERT_EQ(light.spokes, 12);
  // 13 lines, the last over the first, from 0.35 to 0.5 inches out.
  ASSERT_EQ(SpokeSegments(light, 20, 100, 100, seg, 65), 13);
  for (int i = 0; i < 13; ++i) {
    const double a = 0.5 + i * M_PI / 6;
    EXPECT_NEAR(seg[i][0], 100 + 7 * std::cos(a), 1e-3) << i;
    EXPECT_NEAR(seg[i][3], 100 + 10 * std::sin(a), 1e-3) << i;
  }
}

// Every projected point of the scene, through m.
template <typename Fn>
void EachPoint(const Scene& s, const float m[16], Fn fn) {
  auto at = [&](const float* p) {
    fn(m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]);
  };
  for (const Line& l : s.lines) at(l.a), at(l.b);
  for (const Triangle& t : s.triangles) at(t.a), at(t.b), at(t.c);
}

TEST(SetupHudView, FitFillsTheRectangleFromEachDirection) {
  Scene s;
  SceneInputs in = Cabinet();
  in.highlight = 1;
  ASSERT_TRUE(BuildScene(in, s));
  for (int digit = 0; digit < 3; ++digit) {
    double d[3];
    Direction(digit, d);
    float look[16], fit[16];
    LookFrom(d, look);
    FitView(s, look, 400, 100, 640, 530, fit);
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    EachPoint(s, fit, [&](double x, double y) {
      lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
      lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
    });
    EXPECT_GE(lo[0], 400 - 0.01) << digit;
    EXPECT_LE(hi[0], 1040 + 0.01) << digit;
    EXPECT_GE(lo[1], 100 - 0.01) << digit;
    EXPECT_LE(hi[1], 630 + 0.01) << digit;
    // Touches both sides along one axis, centred along the other.
    const bool wide = std::fabs(hi[0] - lo[0] - 640) < 0.05, tall = std::fabs(hi[1] - lo[1] - 530) < 0.05;
    EXPECT_TRUE(wide || tall) << digit << ": " << hi[0] - lo[0] << " x " << hi[1] - lo[1];
    EXPECT_NEAR((lo[0] + hi[0]) / 2, 720, 0.05) << digit;
    EXPECT_NEAR((lo[1] + hi[1]) / 2, 365, 0.05) << digit;
  }
}

TEST(SetupHudView, FitOfNothingOrOnePointStaysFinite) {
  Scene s;
  const double d[3] = {1, 0, 0};
  float look[16], fit[16];
  LookFrom(d, look);
  FitView(s, look, 400, 100, 640, 530, fit);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(fit[i], look[i]) << i;  // nothing to fit
  const float p[3] = {0, 0, 0};
  const uint8_t c[4] = {1, 2, 3, 4};
  s.Add(p, p, c);  // a box without size
  FitView(s, look, 400, 100, 640, 530, fit);
  const float o[3] = {0, 0, 0};
  double x = fit[0] * o[0] + fit[12], y = fit[1] * o[0] + fit[13];
  EXPECT_NEAR(x, 720, 1e-3);
  EXPECT_NEAR(y, 365, 1e-3);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(fit[i])) << i;
}

void Blend(const float a[16], const float b[16], double t, float out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = float(a[i] * (1 - t) + b[i] * t);
}

void ExpectMatrix(const float got[16], const float want[16], const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " element " << i;
}

TEST(SetupHudView, TransitionMovesFromTheShownViewToTheNewFitIn500ms) {
  Scene s;
  SceneInputs in = Cabinet();
  ASSERT_TRUE(BuildScene(in, s));
  Transition t;
  double side[3], top[3];
  Direction(0, side);
  Direction(2, top);
  float look[16], sideFit[16], topFit[16], identity[16];
  LookFrom(side, look);
  FitView(s, look, 400, 100, 640, 530, sideFit);
  LookFrom(top, look);
  FitView(s, look, 400, 100, 640, 530, topFit);
  for (int i = 0; i < 16; ++i) identity[i] = i % 5 == 0;

  // The first frame starts from the identity.
  float want[16];
  StepTransition(t, side, 10000, s);
  Blend(identity, sideFit, 0.032, want);
  ExpectMatrix(t.shown, want, "first frame");
  StepTransition(t, side, 10250, s);
  Blend(identity, sideFit, 0.5, want);
  ExpectMatrix(t.shown, want, "half way");
  StepTransition(t, side, 10600, s);
  ExpectMatrix(t.shown, sideFit, "arrived");

  // A new tag: the direction is taken, fitted on the next frame, which
  // starts the move from the view then shown.
  StepTransition(t, top, 20000, s);
  ExpectMatrix(t.shown, sideFit, "direction taken");
  StepTransition(t, top, 20016, s);
  StepTransition(t, top, 20266, s);
  Blend(sideFit, topFit, 0.5, want);
  ExpectMatrix(t.shown, want, "half way to the top view");
  StepTransition(t, top, 20516, s);
  ExpectMatrix(t.shown, topFit, "top view");

  // The scene's extent alone changing (the live disc far away) moves too.
  in.live = {0, 400, 2500};
  ASSERT_TRUE(BuildScene(in, s));
  StepTransition(t, top, 30000, s);
  LookFrom(top, look);
  float wider[16];
  FitView(s, look, 400, 100, 640, 530, wider);
  EXPECT_FALSE(SameMatrix(wider, topFit));
  Blend(topFit, wider, 0.032, want);
  ExpectMatrix(t.shown, want, "extent change");
}

struct ArrowCase {
  const char* name;
  double a[2], b[2];
  int flags;
  std::vector<std::array<float, 4>> want;
};

TEST(SetupHudView, DimensionArrowSegments) {
  const ArrowCase cases[] = {
      {"Cam Z: upright extension, head at B", {0, 0}, {100, 50}, 5,
       {{0, 0, 0, 60}, {0, 50, 100, 50}, {100, 50, 90, 40}, {100, 50, 90, 60}}},
      {"Cam Y: sideways extension, head at B", {0, 0}, {100, -50}, 9,
       {{0, 0, 110, 0}, {100, 0, 100, -50}, {100, -50, 90, -40}, {100, -50, 110, -40}}},
      {"extension downwards and leftwards", {0, 0}, {-100, -50}, 4,
       {{0, 0, 0, -60}, {0, -50, -100, -50}}},
      {"head at the start", {0, 0}, {0, 100}, 2, {{0, 0, 0, 100}, {0, 0, 10, 10}, {0, 0, -10, 10}}},
      {"no length points up", {5, 5}, {5, 5}, 2, {{5, 5, 5, 5}, {5, 5, 15, 15}, {5, 5, -5, 15}}},
  };
  for (const ArrowCase& c : cases) {
    float seg[7][4];
    const int n = ArrowSegments(c.a[0], c.a[1], c.b[0], c.b[1], c.flags, seg);
    ASSERT_EQ(n, int(c.want.size())) << c.name;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(seg[i][k], c.want[i][k], 1e-4) << c.name << " segment " << i;
  }
}

// ---------------------------------------------------------------------------
// On Mesa, in a library folder of its own (the steps save calibration files).

constexpr int kW = 1080, kH = 810;

struct Said {
  double x, y;
  float size;
  std::string text;
};
std::vector<Said> g_said;
void RecordText(double x, double y, float size, const uint8_t*, const char* text) {
  g_said.push_back({x, y, size, text});
}

class SetupHudGl : public LibraryFolderTest {
 protected:
  void SetUp() override {
    LibraryFolderTest::SetUp();
    win::SetClock(&clock_);
    window_ = std::make_unique<gltest::GlWindow>(kW, kH);
    HostScreenWidth = kW;
    HostScreenHeight = kH;
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1080, 0, 810, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    trackhud::ResetForTests();
    tracking::ResetCameraDots();
    calib::BoardData = calib::DefaultBoardData();
    g_said.clear();
    Text = RecordText;
    hud::drawLinks = hud::DrawLinks{};
    hud::menuStack = nullptr;
    hud::ResetNavigationState();  // no root choice cached by an earlier suite
    root_ = std::make_unique<TestPage>(2);  // the WiiMote mode's root
    plain_ = std::make_unique<TestPage>(0);
    board_ = std::make_unique<TestPage>(2);
    three_ = std::make_unique<TestPage>(2);
    hud::calibrationPageLink = board_->page();
    hud::threePointsPageLink = three_->page();
    hud::currentPage = plain_->page();
    // The scene's records.
    LiveReality.frontGlassPos = 20;
    LiveReality.rearGlassPos = 35;
    TableInfo::Width = 500, TableInfo::Length = 1000, TableInfo::HeightA = 0, TableInfo::HeightB = 60;
    Reality::SetGeometry({double(kW), double(kH), 1000, 0, 60});
    const double pose[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
    std::memcpy(view::TablePose, pose, sizeof pose);
    LiveSettings.staticCam[0] = 0, LiveSettings.staticCam[1] = 400, LiveSettings.staticCam[2] = 500;
    tracking::Inputs = tracking::PlayerInputs{};
    tracking::Inputs.staticCam = {0, 400, 500};
    tracking::ResetPlayerPositionState();
  }
  void TearDown() override {
    trackhud::ResetForTests();
    Text = savedText_;
    hud::calibrationPageLink = hud::threePointsPageLink = nullptr;
    hud::currentPage = nullptr;
    hud::menuStack = nullptr;
    CameraTexture = nullptr;
    window_.reset();
    win::SetClock(nullptr);
    LibraryFolderTest::TearDown();
  }
  // Opens the board or three-point page from the root (or another page).
  void Open(TestPage& page, TestPage* from = nullptr) {
    if (!from) from = root_.get();
    hud::menuStack = nullptr;
    hud::currentPage = from->page();
    hud::currentIndex = 1;
    hud::PushMenu(&from->line);
    hud::currentPage = page.page();
  }
  std::vector<std::string> Frame() {
    g_said.clear();
    Draw();
    std::vector<std::string> out;
    for (const Said& s : g_said)
      if (s.x == 740) out.push_back(s.text);
    return out;
  }
  void Advance(int ms) { clock_.AdvanceMilliseconds(ms); }
  // A few wireframe frames: a direction is taken, fitted, then moved to.
  void Settle(const char* tag) {
    for (int f = 0; f < 3; ++f) {
      if (tag) std::memcpy(hud::menuTag, tag, 2), hud::menuTagSeen = true;
      glClear(GL_COLOR_BUFFER_BIT);
      Frame();
      Advance(600);
    }
  }
  std::vector<uint8_t> ReadFrame() {
    std::vector<uint8_t> px(std::size_t(kW) * kH * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  static const uint8_t* At(const std::vector<uint8_t>& px, int x, int y) {
    return &px[(std::size_t(y) * kW + x) * 4];
  }

  win::FakeClock clock_;
  std::unique_ptr<gltest::GlWindow> window_;
  std::unique_ptr<TestPage> root_, plain_, board_, three_;
  void (*savedText_)(double, double, float, const uint8_t*, const char*) = Text;
};

// Four board LEDs seen by both cameras, moved a little per sample.
void ShowBoard(double shift) {
  const tracking::Dot left[4] = {{300 + shift, 200}, {600 + shift, 210}, {310 + shift, 500}, {620 + shift, 480}};
  const tracking::Dot right[4] = {{200 + shift, 220}, {500 + shift, 200}, {190 + shift, 510}, {520 + shift, 500}};
  tracking::OnCamDots(left, 4, right, 4);
}

using Texts = std::vector<std::string>;

TEST_F(SetupHudGl, BoardPageCountsCapturesCalibratesAndOpensTheThreePointPage) {
  Open(*board_);
  EXPECT_EQ(Frame(), Texts{"Show me Calibration Board#m0#"});
  EXPECT_EQ(Step, 0);
  ShowBoard(0);  // in view: one sample taken already, dropped at the start
  EXPECT_EQ(Frame(), Texts{"Show me Calibration Board#m0#"});
  EXPECT_EQ(calib::Board.count, 0);
  Advance(1000);
  EXPECT_EQ(Frame(), Texts{"Frames capture start in 2.0#m0#"});
  Advance(2000);
  EXPECT_EQ(Frame(), Texts{"Frames captured: 0 / 20#m0#"});
  for (int i = 1; i <= 20; ++i) {
    Advance(400);
    ShowBoard(i * 3);
    EXPECT_EQ(Frame(), Texts{"Frames captured: " + std::to_string(i) + " / 20#m0#"});
  }
  EXPECT_EQ(Step, 3);
  Advance(1500);
  EXPECT_EQ(Frame(), Texts{"Calculations start in 1.5#m0#"});
  Advance(1500);
  EXPECT_EQ(Frame(), (Texts{"Calculations in progress#m0#", "Please wait#m0#"}));
  EXPECT_EQ(Frame(), Texts{"Saving results#m0#"});
  hud::CMenuBase* const history = hud::menuStack;
  EXPECT_EQ(Frame(), (Texts{"Calibration completed#m0#", "Now switching to \"3 Points setup\"#m0#"}));
  EXPECT_EQ(hud::currentPage, three_->page());
  EXPECT_EQ(hud::menuStack, history);  // nothing pushed
  EXPECT_EQ(Step, 0);
  EXPECT_TRUE(fs::exists(dir_ / "CalibrationBoardData.cfg") || fs::exists(dir_ / "stereoCalibrationData.cfg"));
  EXPECT_EQ(g_said.back().size, 3.0f);
  EXPECT_EQ(g_said.back().y, 200);
}

TEST_F(SetupHudGl, LeavingTheBoardPageStartsTheCaptureAgain) {
  Open(*board_);
  Frame();
  ShowBoard(0);
  Frame();
  Advance(500);
  EXPECT_EQ(Frame(), Texts{"Frames capture start in 2.5#m0#"});
  hud::currentPage = root_->page();
  Frame();
  EXPECT_EQ(Step, 0);
  hud::currentPage = board_->page();
  ShowBoard(0);
  EXPECT_EQ(Frame(), Texts{"Show me Calibration Board#m0#"});
  // The menu closing resets it as well.
  Advance(100);
  Frame();
  ASSERT_EQ(Step, 1);
  ResetCapture();
  EXPECT_EQ(Step, 0);
}

// A calibrated camera pair (a synthetic rig) and the view size the screen
// targets come from.
class SetupHudRig : public SetupHudGl {
 protected:
  void SetUp() override {
    SetupHudGl::SetUp();
    savedHost_ = HostPlayerSettings;
    HostPlayerSettings.Width = kW, HostPlayerSettings.Height = kH, HostPlayerSettings.RotateDegrees = 0;
    using namespace stereo_rig;
    const std::vector<Vec3> board = {{0, 0, 0}, {178.5, 0, 0}, {0, 122, 0}, {177, 122, 0}};
    // Other views for every test: the calibration file is written only when
    // it differs from the one written last, which may lie in another
    // test's folder.
    static unsigned seed = 5;
    const Views v = MakeViews(rig_, board, 20, {89, 61, 0}, 1000.0, 0.0, seed++);
    std::vector<PlayerPosition> object;
    for (Vec3 p : board) object.push_back(P(p));
    ASSERT_TRUE(StereoCalibration::Calibrate(v.left.data(), v.right.data(), 20, object.data(), 4));
  }
  void TearDown() override {
    StereoCalibration::SetData(nullptr, 0);
    HostPlayerSettings = savedHost_;
    SetupHudGl::TearDown();
  }
  // The LED at `at` (millimetres before the left camera) seen by both cameras.
  void ShowLed(stereo_rig::Vec3 at) {
    const tracking::Dot l[4] = {rig_.left.Project(at), {-1, -1}, {-1, -1}, {-1, -1}};
    const tracking::Dot r[4] = {rig_.right.Project(at), {-1, -1}, {-1, -1}, {-1, -1}};
    tracking::OnCamDots(l, 1, r, 1);
  }
  const stereo_rig::Rig rig_ = stereo_rig::HorizontalRig(200.0);
  HostPlayerSettingsRecord savedHost_{};
};

TEST_F(SetupHudRig, ThreePointPageNeedsOneDotPerCameraAndClosesAfter1001ms) {
  Open(*three_);
  EXPECT_EQ(Frame(), (Texts{"Put IR LED on first point.#m0#", "and press Enter#m0#", "(bottom left corner)#m0#"}));
  EXPECT_EQ(g_said.back().size, 2.5f);
  EXPECT_EQ(g_said.back().y, 170);
  // The camera blocks are always four dots, unused ones (-1, -1).
  const tracking::Dot one[4] = {{100, 200}, {-1, -1}, {-1, -1}, {-1, -1}},
                      two[4] = {{100, 200}, {300, 400}, {-1, -1}, {-1, -1}};
  tracking::OnCamDots(two, 2, one, 1);
  OnCapturePoint();
  EXPECT_EQ(Step, 0);  // two dots on the left: nothing
  const char* const where[3] = {"(bottom left corner)#m0#", "(bottom right corner)#m0#", "(center of screen)#m0#"};
  const stereo_rig::Vec3 leds[3] = {{-150, 100, 1000}, {150, 100, 1000}, {0, -100, 900}};
  double captured[3][4];
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Frame()[2], where[k]);
    ShowLed(leds[k]);
    {
      std::lock_guard<std::mutex> lock(tracking::DotsMutex);
      const tracking::Dot l = tracking::LeftDots.dots[0], r = tracking::RightDots.dots[0];
      captured[k][0] = l.x, captured[k][1] = l.y, captured[k][2] = r.x, captured[k][3] = r.y;
    }
    OnCapturePoint();
    EXPECT_EQ(Step, k + 1);
  }
  // The three pairs went into the record together and are in force.
  EXPECT_EQ(std::memcmp(calib::BoardData.dotPair, captured, sizeof captured), 0);
  EXPECT_EQ(calib::BoardData.calibrationInForce, 1);
  EXPECT_TRUE(StereoCalibration::IsTransformValid());
  OnCapturePoint();  // after the third: ignored
  EXPECT_EQ(Step, 3);
  EXPECT_EQ(Frame(), Texts{"Setup complete.#m0#"});
  Advance(1000);
  Frame();
  EXPECT_EQ(hud::currentPage, three_->page());
  Advance(1);
  Frame();
  EXPECT_EQ(hud::currentPage, root_->page());
  EXPECT_EQ(hud::menuStack, nullptr);
}

// Three captures at one spot give no transform: the page says so and starts
// over, nothing is saved, and the calibration in force (and at the next
// start) is the one measured before. Camera dots and a plug-in tracker.
TEST_F(SetupHudRig, CapturesAtOneSpotAreRefusedAndTheCalibrationKept) {
  const fs::path saved = dir_ / "CalibrationBoardData.cfg";
  for (const bool cameras : {true, false}) {
    SCOPED_TRACE(cameras ? "camera dots" : "plug-in tracker");
    three_->title.viewMode = cameras ? 2 : 4;
    auto capture = [&](const stereo_rig::Vec3 (&at)[3]) {
      // A plug-in tracker's page shows its camera view when opened alone.
      if (cameras) Open(*three_);
      else hud::menuStack = nullptr, hud::currentPage = three_->page();
      Step = 0;
      for (const stereo_rig::Vec3& p : at) {
        if (cameras) ShowLed(p);
        else tracking::RawMid.Store({p.x, p.y, p.z});
        OnCapturePoint();
      }
    };
    capture({{-150, 100, 1000}, {150, 100, 1000}, {0, -100, 900}});
    ASSERT_EQ(Step, 3);
    const CalibrationBoardData good = calib::BoardData;
    ASSERT_EQ(good.calibrationInForce, cameras ? 1 : 2);
    const std::vector<uint8_t> file = ReadAll(saved);
    ASSERT_EQ(file.size(), sizeof good);
    const PlayerPosition probe{30, -40, 950};
    PlayerPosition before, after;
    StereoCalibration::TransformToTable(probe, before);

    capture({{20, 30, 1000}, {20, 30, 1000}, {20, 30, 1000}});
    EXPECT_EQ(Step, 0) << "measuring starts over";
    EXPECT_EQ(Frame(), (Texts{"Put IR LED on first point.#m0#", "and press Enter#m0#", "(bottom left corner)#m0#",
                              std::string(calib::kPointsRefused) + "#m0#"}));
    EXPECT_EQ(std::memcmp(&calib::BoardData, &good, sizeof good), 0);
    EXPECT_EQ(ReadAll(saved), file) << "nothing saved";
    StereoCalibration::TransformToTable(probe, after);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.z, before.z);
    // The next capture clears the notice.
    if (cameras) ShowLed({-150, 100, 1000});
    OnCapturePoint();
    EXPECT_EQ(Frame().size(), 3u);

    // The next start: the files read back, both calibrations applied unforced.
    LoadConfigFiles();
    calib::ApplyBoardCalibration(false);
    calib::ApplyThreePoints(false);
    ASSERT_TRUE(StereoCalibration::IsTransformValid());
    StereoCalibration::TransformToTable(probe, after);
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);
    EXPECT_NEAR(after.z, before.z, 1e-9);
  }
}

TEST_F(SetupHudGl, TrackerReportingXOnlyGetsHeightsFromTheScreenWidth) {
  three_->title.viewMode = 4;  // a plug-in tracker's page
  Open(*three_, plain_.get());
  const double xs[3] = {10, 30, 20};
  for (int k = 0; k < 3; ++k) {
    tracking::RawMid.Store({xs[k], 0, 0});
    OnCapturePoint();
  }
  // 42 inches at 4:3: 33.6 inches wide.
  const double y = 20 * 25 / 33.6;
  EXPECT_NEAR(calib::BoardData.screenPoint[0][1], y, 1e-9);
  EXPECT_NEAR(calib::BoardData.screenPoint[1][1], y, 1e-9);
  // The three-point calibration ran (forced): with one depth for all three
  // it puts the third point between the first two, 1000 units deeper.
  EXPECT_EQ(calib::BoardData.calibrationInForce, 2);
  EXPECT_EQ(calib::BoardData.screenPoint[2][2], -1000.0);
  // A tracker with heights keeps them.
  trackhud::Step = 0;
  const double pts[3][3] = {{10, 5, 1}, {30, 5, 2}, {20, 9, 3}};
  for (const auto& p : pts) {
    tracking::RawMid.Store({p[0], p[1], p[2]});
    OnCapturePoint();
  }
  EXPECT_EQ(calib::BoardData.screenPoint[0][1], 5.0);
  EXPECT_EQ(calib::BoardData.screenPoint[2][1], 9.0);
}

TEST_F(SetupHudGl, BackboxPlacementSwitchesToManualOnlyOnARepeatedChange) {
  LiveSettings.backboxMode = 0;
  LiveSettings.backboxPlacement[0] = 5;
  OnViewSettingsChanged(0);
  EXPECT_EQ(LiveSettings.backboxMode, 0);  // the first call only looks
  OnViewSettingsChanged(0);
  EXPECT_EQ(LiveSettings.backboxMode, 0);  // unchanged values
  LiveSettings.backboxPlacement[0] = 6;
  OnViewSettingsChanged(2);
  EXPECT_EQ(LiveSettings.backboxMode, 0);  // code 2 never switches
  LiveSettings.backboxPlacement[0] = 7;
  OnViewSettingsChanged(3);
  EXPECT_EQ(LiveSettings.backboxMode, 0);  // a new code
  LiveSettings.backboxPlacement[1] = 7;
  OnViewSettingsChanged(3);
  EXPECT_EQ(LiveSettings.backboxMode, 1);
  // Values a layout placed the backbox with (the view's own, taken back)
  // are no edit: the Mode line stepped twice keeps the layout chosen.
  LiveSettings.backboxMode = 2;
  const double placed[4] = {320, 294.5, 0.939, 0.939};
  std::copy(placed, placed + 4, view::Cfg.backboxPlacement);
  std::copy(placed, placed + 4, LiveSettings.backboxPlacement);
  OnViewSettingsChanged(3);
  EXPECT_EQ(LiveSettings.backboxMode, 2);
  LiveSettings.backboxPlacement[0] = 321;  // an edit differs from them
  OnViewSettingsChanged(3);
  EXPECT_EQ(LiveSettings.backboxMode, 1);
  std::fill(view::Cfg.backboxPlacement, view::Cfg.backboxPlacement + 4, 0.0);
}

// Two simulated WiiMotes: the swap stores the other one as the left camera
// and writes WiiMoteCams.dat; the camera view names the left one first.
TEST_F(SetupHudGl, SwapCamsStoresTheOtherWiiMoteAndSaves) {
  win::SetClock(nullptr);  // the kit's reader threads keep real time
  wiimote_sim::Reset();
  WiiMoteCams::ResetForTests();
  WiiMoteCams::Pause = [](uint32_t) {};
  wiimote_sim::DeviceSpec a, b;
  a.id = 0xA1, b.id = 0xB2;
  wiimote_sim::SetScene({{a, b}, {}, 10.0});
  WiiMoteCams::Data = {0xFFFFFFFFu, 0xFFFFFFFFu, 3, 0};
  WiiMoteCams::Start();
  for (int i = 0; i < 5000 && !WiiMoteCams::BothConnected(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(WiiMoteCams::BothConnected());
  const uint64_t first = WiiMoteCams::CameraA().UniqueID, second = WiiMoteCams::CameraB().UniqueID;
  ASSERT_NE(first, second);
  auto stored = [] { return uint64_t(WiiMoteCams::Data.leftIdHigh) << 32 | WiiMoteCams::Data.leftIdLow; };
  auto ids = [&] {
    LiveSettings.trackingMode = kTrackingWiiMote;
    g_said.clear();
    DrawWiiMoteViews();
    std::vector<std::string> out;
    for (const Said& s : g_said)
      if (s.text.rfind("CamID: ", 0) == 0) out.push_back(s.text);
    return out;
  };
  char firstText[32], secondText[32];
  std::snprintf(firstText, sizeof firstText, "CamID: %llx", (unsigned long long)first);
  std::snprintf(secondText, sizeof secondText, "CamID: %llx", (unsigned long long)second);
  WiiMoteCams::Data.leftIdLow = uint32_t(first), WiiMoteCams::Data.leftIdHigh = uint32_t(first >> 32);
  EXPECT_EQ(ids(), (Texts{firstText, secondText}));
  OnToggleCams();
  EXPECT_EQ(stored(), second);
  EXPECT_EQ(ids(), (Texts{secondText, firstText}));
  EXPECT_TRUE(fs::exists(dir_ / "WiiMoteCams.dat"));
  OnToggleCams();
  EXPECT_EQ(stored(), first);
  LiveSettings.trackingMode = 0;
  WiiMoteCams::ResetForTests();
  wiimote_sim::Reset();
}

// Pixels that are not the black background, and their box.
struct Drawn {
  int count = 0, x0 = kW, y0 = kH, x1 = -1, y1 = -1;
};
template <typename Pred>
Drawn Find(const std::vector<uint8_t>& px, Pred pred) {
  Drawn d;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = &px[(std::size_t(y) * kW + x) * 4];
      if (!pred(p)) continue;
      ++d.count;
      d.x0 = std::min(d.x0, x), d.x1 = std::max(d.x1, x);
      d.y0 = std::min(d.y0, y), d.y1 = std::max(d.y1, y);
    }
  return d;
}
auto Lit = [](const uint8_t* p) { return p[0] + p[1] + p[2] > 0; };
auto Cyan = [](const uint8_t* p) { return p[0] < 40 && p[1] > 200 && p[2] > 200; };
auto ScreenRed = [](const uint8_t* p) { return p[0] >= 25 && p[1] < 8 && p[2] < 8; };

TEST_F(SetupHudGl, WireframeFromEachDirectionFillsItsRectangle) {
  const char* const tags[3] = {"00", "10", "20"};
  std::vector<uint8_t> pictures[3];
  for (int i = 0; i < 3; ++i) {
    Settle(tags[i]);
    EXPECT_FALSE(hud::menuTagSeen);
    pictures[i] = ReadFrame();
    const Drawn all = Find(pictures[i], Lit);
    ASSERT_GT(all.count, 1000) << tags[i];
    // Inside the rectangle (discs and line ends may spill a few units).
    EXPECT_GE(all.x0, 400 - 12) << tags[i];
    EXPECT_LE(all.x1, 1040 + 12) << tags[i];
    EXPECT_GE(all.y0, 100 - 12) << tags[i];
    EXPECT_LE(all.y1, 630 + 12) << tags[i];
    EXPECT_TRUE(all.x1 - all.x0 >= 630 || all.y1 - all.y0 >= 520)
        << tags[i] << ": " << all.x1 - all.x0 << " x " << all.y1 - all.y0;
    // The player's cyan spokes and the screen's red outline are there.
    EXPECT_GT(Find(pictures[i], Cyan).count, 5) << tags[i];
    EXPECT_GT(Find(pictures[i], ScreenRed).count, 20) << tags[i];
  }
  // The player's disc is drawn where the shown view puts its centre.
  const Disc* player = nullptr;
  for (const Disc& d : Lists.discs)
    if (d.spokes == 4) player = &d;
  ASSERT_NE(player, nullptr);
  const float* m = View.shown;
  const double px = m[0] * player->centre[0] + m[4] * player->centre[1] + m[8] * player->centre[2] + m[12];
  const double py = m[1] * player->centre[0] + m[5] * player->centre[1] + m[9] * player->centre[2] + m[13];
  const Drawn cyan = Find(pictures[2], Cyan);
  EXPECT_NEAR((cyan.x0 + cyan.x1) / 2.0, px, 2.0);
  EXPECT_NEAR((cyan.y0 + cyan.y1) / 2.0, py, 2.0);
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) {
      int differ = 0;
      for (std::size_t k = 0; k < pictures[a].size(); k += 4) differ += pictures[a][k + 1] != pictures[b][k + 1];
      EXPECT_GT(differ, 2000) << tags[a] << " vs " << tags[b];
    }
}

TEST_F(SetupHudGl, PageKindZeroNeedsAScreenSize) {
  LiveReality.frontGlassPos = LiveReality.rearGlassPos = 0;  // a flat glass fits any screen
  LiveReality.screenDiagonalIn = 1.0;
  Settle(nullptr);
  EXPECT_EQ(Find(ReadFrame(), Lit).count, 0);
  LiveReality.screenDiagonalIn = 1.5;
  Settle(nullptr);
  EXPECT_GT(Find(ReadFrame(), Lit).count, 1000);
  // A plug-in drawing the view itself hides it.
  hud::drawLinks.pluginViewActive = [] { return true; };
  Settle(nullptr);
  EXPECT_EQ(Find(ReadFrame(), Lit).count, 0);
}

// A 2 x 1 camera picture: red on the left, blue on the right.
GLuint TwoColourTexture() {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  const uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}
GLuint g_texture = 0;

TEST_F(SetupHudGl, CameraViewsShowMirroredPicturesFramesAndDots) {
  g_texture = TwoColourTexture();
  CameraTexture = [](int image) { return image < 2 ? unsigned(g_texture) : 0u; };
  Open(*board_);
  const tracking::Dot left[4] = {{100, 100}, {900, 600}, {-1, -1}, {-1, -1}},
                      right[4] = {{508, 380}, {-1, -1}, {-1, -1}, {-1, -1}};
  tracking::OnCamDots(left, 2, right, 1);
  Frame();
  const auto px = ReadFrame();
  // Camera 0 spans HUD x 427.6 .. 732.4 and y 396 .. 624; mirrored, its left
  // half shows the picture's right (blue) half.
  const uint8_t* l = At(px, 460, 430);
  const uint8_t* r = At(px, 700, 430);
  EXPECT_TRUE(l[2] > 200 && l[0] < 60) << int(l[0]) << "," << int(l[1]) << "," << int(l[2]);
  EXPECT_TRUE(r[0] > 200 && r[2] < 60) << int(r[0]) << "," << int(r[1]) << "," << int(r[2]);
  // Camera 1 from 738.4 on.
  EXPECT_GT(At(px, 760, 500)[2], 200);
  // Dots: (x + x0 - 508, 580 - y) camera pixels, 0.3 around (850, 450);
  // the yellow diamond blends into the picture.
  auto hud = [](double cx, double cy, int cam) {
    const double x0 = 1036.0 * cam - 900.0;
    return std::array<int, 2>{int(std::lround(850 + 0.3 * (cx + x0 - 508))), int(std::lround(450 + 0.3 * (580 - cy)))};
  };
  for (auto [pos, cam] : {std::pair{hud(100, 100, 0), 0}, std::pair{hud(900, 600, 0), 0}, std::pair{hud(508, 380, 1), 1}}) {
    const uint8_t* p = At(px, pos[0], pos[1]);
    EXPECT_GT(p[1], 60) << "dot of camera " << cam << " at " << pos[0] << "," << pos[1];
  }
  // The frame: cyan-ish lines at the picture's edges (camera 0's left edge at
  // 850 + 0.3 x (-900 - 509) = 427.3).
  bool frame = false;
  for (int x = 425; x <= 429; ++x) frame = frame || (At(px, x, 510)[1] > 100 && At(px, x, 510)[0] < 60);
  EXPECT_TRUE(frame);
  // The calibration quality line is always there.
  bool quality = false;
  for (const Said& s : g_said) quality = quality || s.text.rfind("Calibration Quality: ", 0) == 0;
  EXPECT_TRUE(quality);
  glDeleteTextures(1, &g_texture);
}

TEST_F(SetupHudGl, MarkerAndDebugPoints) {
  DrawMarker(100, 100);
  tracking::ShowDots = true;
  AddDebugPoint(0, 0, 0, 0xFF00FF00u);  // green, at the HUD's centre line
  DrawDebugPoints();
  EXPECT_EQ(DebugPointCount(), 0);
  tracking::ShowDots = false;
  const auto px = ReadFrame();
  EXPECT_EQ(At(px, 100, 100)[0], 255);
  EXPECT_EQ(At(px, 100, 112)[0], 255);
  EXPECT_EQ(At(px, 100, 118)[0], 0);  // the diamond reaches 15 units
  EXPECT_EQ(At(px, 540, 405)[1], 255);
}

}  // namespace
