// The view from the eye on real GL (Mesa): the off-axis projection against its
// closed form for many eyes, the screen matrix per rotation, a drawn marker
// read back, the host camera hand-over, the light capture and the backbox
// layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gl_fixture.h"
#include "tracking/player.h"
#include "tracking/samples.h"
#include "tracking/tracking_links.h"
#include "tracking/view.h"

// The renderer's ball values as this test sets them (the view reads them
// through the tracking links, which JIX's entry points at the renderer).
namespace {
double g_ballVertical = 1.0, g_ballHorizontal = 0.0;
}  // namespace

namespace {

constexpr int kW = 320, kH = 240;

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tracking::upwardLinks.ballVerticalValue = [] { return g_ballVertical; };
    tracking::upwardLinks.ballHorizontalValue = [] { return g_ballHorizontal; };
    view::ResetState();
    view::Real = view::GlEntries{};
    view::Cfg = view::Config{};
    view::Cfg.width = kW;
    view::Cfg.height = kH;
    view::Cfg.tableWidth = 200.0;
    view::Cfg.tableLength = 400.0;
    view::Cfg.trackingMode = kTrackingStaticCam;
    view::Cfg.kickState = 0;
    tracking::ResetPlayerPositionState();
    tracking::Inputs = tracking::PlayerInputs{};
    tracking::FilterConfig = tracking::FilterParams{};
    tracking::FilterConfig.filterManual = 1;
    tracking::FilterConfig.filterType = kFilterNone;
    tracking::FreezeMode = 0;
    glViewport(0, 0, kW, kH);
  }

  // The host's arcade camera set-up: pixels, depth on both sides of the
  // screen plane (as JIX's ortho interception makes it), then the view.
  void ApplyView(const PlayerPosition& eye) {
    ++tracking::Inputs.frame;
    view::Cfg.staticCam[0] = eye.x;
    view::Cfg.staticCam[1] = eye.y;
    view::Cfg.staticCam[2] = eye.z;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, 0, kH, -10000, 10000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    EXPECT_EQ(view::ApplyPlayerView(), 0);
  }

  // Window pixel of a world point through the current GL matrices.
  static void ToPixel(const PlayerPosition& v, double& px, double& py) {
    float p[16], m[16], pm[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    view::MultiplyMatrix(p, m, pm);
    double clip[4];
    for (int r = 0; r < 4; ++r) clip[r] = pm[r] * v.x + pm[4 + r] * v.y + pm[8 + r] * v.z + pm[12 + r];
    px = (clip[0] / clip[3] + 1.0) / 2.0 * kW;
    py = (clip[1] / clip[3] + 1.0) / 2.0 * kH;
  }

  gltest::GlWindow window{kW, kH};
};

// A point V seen from the eye lands where the line from the eye through V
// meets the table plane, whichever light system splits the matrices.
TEST_F(ViewTest, ProjectionMatchesClosedFormForManyEyes) {
  const PlayerPosition eyes[] = {{0, 50, 0},     {0, 650, 500},  {-120, 300, 800}, {80, 900, 200},
                                 {30, 6, -40},   {-300, 1500, 0}, {10, 400, -600}};
  const PlayerPosition points[] = {{0, 0, 0}, {50, 0, -100}, {-90, 0, 180}, {40, 3, 25}, {-20, 4.5, -60}};
  for (int lightSystem : {1, 2}) {
    view::Cfg.lightSystem = lightSystem;
    for (const PlayerPosition& e : eyes) {
      ApplyView(e);
      const double f = view::GetFitScale();
      for (PlayerPosition v : points) {
        if (v.y >= e.y) continue;
        // Independent of the matrices: similar triangles from the eye.
        const double t = e.y / (e.y - v.y);
        const double sx = e.x + (v.x - e.x) * t;
        const double sz = e.z + (v.z - e.z) * t;
        double px, py;
        ToPixel(v, px, py);
        SCOPED_TRACE(testing::Message() << "light system " << lightSystem << " eye " << e.x << "," << e.y << ","
                                        << e.z << " point " << v.x << "," << v.y << "," << v.z);
        EXPECT_NEAR(px, kW / 2.0 + f * sx, 0.05);
        EXPECT_NEAR(py, kH / 2.0 - f * sz, 0.05);
      }
    }
  }
}

TEST_F(ViewTest, PointsBelowTheEyeMeetTheScreenUnderIt) {
  double sx, sy;
  ASSERT_TRUE(view::ProjectOntoTable({0, 50, 0}, {12, 0, 7}, sx, sy));
  EXPECT_DOUBLE_EQ(sx, 12);
  EXPECT_DOUBLE_EQ(sy, -7);
  for (double h : {0.0, 10.0, 49.0}) {
    ASSERT_TRUE(view::ProjectOntoTable({0, 50, 0}, {0, h, 0}, sx, sy));
    EXPECT_DOUBLE_EQ(sx, 0);
    EXPECT_DOUBLE_EQ(sy, 0);
  }
  EXPECT_FALSE(view::ProjectOntoTable({0, 50, 0}, {0, 60, 0}, sx, sy));
}

// An eye on the screen plane must not put infinities into the view.
TEST_F(ViewTest, EyeOnTheScreenPlaneStaysFinite) {
  for (double y : {0.0, -5.0, std::nan("")}) {
    float m[16];
    view::OffAxisMatrix({10, y, 20}, 0.0, m);
    for (float v : m) EXPECT_TRUE(std::isfinite(v)) << "eye height " << y;
    ApplyView({10, y, 20});
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    for (float v : mv) EXPECT_TRUE(std::isfinite(v)) << "eye height " << y;
  }
}

// A marker drawn above the table moves on screen the way the eye's line of
// sight says; a marker on the table plane stays put.
TEST_F(ViewTest, DrawnMarkerLandsWhereTheProjectionSays) {
  view::Cfg.lightSystem = 2;
  struct Case {
    PlayerPosition eye;
    PlayerPosition marker;
  } cases[] = {{{0, 600, 300}, {40, 60, -80}}, {{-200, 600, 300}, {40, 60, -80}}, {{150, 400, 900}, {-30, 0, 50}}};
  for (const Case& c : cases) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ApplyView(c.eye);
    glDisable(GL_LIGHTING);
    glColor3f(1, 0, 0);
    glPointSize(3.0f);
    glBegin(GL_POINTS);
    glVertex3d(c.marker.x, c.marker.y, c.marker.z);
    glEnd();
    glFinish();
    const double t = c.eye.y / (c.eye.y - c.marker.y);
    const double f = view::GetFitScale();
    const int px = static_cast<int>(std::lround(kW / 2.0 + f * (c.eye.x + (c.marker.x - c.eye.x) * t) - 0.5));
    const int py = static_cast<int>(std::lround(kH / 2.0 - f * (c.eye.z + (c.marker.z - c.eye.z) * t) - 0.5));
    SCOPED_TRACE(testing::Message() << "expected pixel " << px << "," << py);
    EXPECT_GT(gltest::ReadPixel(px, py)[0], 200);
    EXPECT_EQ(gltest::ReadPixel(px + 6, py)[0], 0);  // nothing drawn beside it
  }
}

TEST_F(ViewTest, ScreenMatrixPerRotation) {
  struct Case {
    int rotation;
    float ux[2];  // where screen (1, 0) goes, minus the translation
    float uy[2];  // where screen (0, 1) goes
  } cases[] = {{0, {2, 0}, {0, 2}}, {1, {0, -2}, {2, 0}}, {2, {-2, 0}, {0, -2}}, {3, {0, 2}, {-2, 0}}};
  for (const Case& c : cases) {
    float s[16];
    view::ScreenMatrix(c.rotation, 2.0, 100.0, 50.0, s);
    EXPECT_FLOAT_EQ(s[0], c.ux[0]) << c.rotation;
    EXPECT_FLOAT_EQ(s[1], c.ux[1]) << c.rotation;
    EXPECT_FLOAT_EQ(s[4], c.uy[0]) << c.rotation;
    EXPECT_FLOAT_EQ(s[5], c.uy[1]) << c.rotation;
    EXPECT_FLOAT_EQ(s[10], 2.0f);
    EXPECT_FLOAT_EQ(s[12], 100.0f);
    EXPECT_FLOAT_EQ(s[13], 50.0f);
    EXPECT_FLOAT_EQ(s[15], 1.0f);
  }
}

TEST_F(ViewTest, FitScaleAndHudUnits) {
  view::Cfg.heightA = 30.0;  // slanted length 500 with the 400 length
  view::Cfg.heightB = 330.0;
  EXPECT_DOUBLE_EQ(view::GetFitScale(), std::min(240.0 / 500.0, 320.0 / 200.0));
  EXPECT_DOUBLE_EQ(view::GetFitScaleNoOffset(), 240.0 / 400.0);
  EXPECT_DOUBLE_EQ(view::HudHalfHeight(), 1080.0 / 320.0 * 240.0 * 0.5);
  view::Cfg.rotateDegrees = 1;  // the view turns: 240 wide, 320 high
  EXPECT_DOUBLE_EQ(view::GetFitScale(), std::min(320.0 / 500.0, 240.0 / 200.0));
  EXPECT_DOUBLE_EQ(view::HudScale(), view::GetFitScale() * 1080.0 / 240.0);
}

TEST_F(ViewTest, TrackingOffLeavesTheHostCamera) {
  view::Cfg.trackingMode = kTrackingOff;
  view::HostMatrix[0] = 5.0f;
  EXPECT_EQ(view::OnTranslated(-650, -500, 0), 1);
  EXPECT_FLOAT_EQ(view::HostMatrix[0], 1.0f);
  EXPECT_FALSE(view::HostCameraActive);
}

// The host's arcade camera (x paired with Z, z with X) under the reference
// rotation is replaced; any other camera is the host's own.
TEST_F(ViewTest, ArcadeCameraIsReplacedOtherCamerasPass) {
  view::Cfg.arcadeCamera[0] = 20;
  view::Cfg.arcadeCamera[1] = 500;
  view::Cfg.arcadeCamera[2] = 650;
  view::ResetView();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMultMatrixf(view::ReferenceView);
  ++tracking::Inputs.frame;
  EXPECT_EQ(view::OnTranslated(-650, -500, -20), 0);
  EXPECT_FALSE(view::HostCameraActive);
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_NE(std::memcmp(m, view::ReferenceView, sizeof m), 0);  // JIX's view is loaded

  // The same translation under another rotation is a camera of the host's.
  glLoadIdentity();
  glRotatef(10, 0, 1, 0);
  ++tracking::Inputs.frame;
  EXPECT_EQ(view::OnTranslated(-650, -500, -20), 1);
  EXPECT_TRUE(view::HostCameraActive);
  EXPECT_DOUBLE_EQ(view::HostEye.x, 650);
  EXPECT_DOUBLE_EQ(view::HostEye.z, 20);
  // A translation that is not the arcade camera's.
  view::HostCameraActive = false;
  glLoadIdentity();
  glMultMatrixf(view::ReferenceView);
  EXPECT_EQ(view::OnTranslated(-20, -500, -650), 1);
  EXPECT_TRUE(view::HostCameraActive);
}

TEST_F(ViewTest, HostLightIsCapturedOnceAndLightZeroIsJixs) {
  view::Cfg.arcadeMode = 1;
  view::Cfg.settingsFileRead = false;
  view::Cfg.lightSystem = 2;
  view::Cfg.lightSize = 3.0;
  ++tracking::Inputs.frame;
  const float host[4] = {10, 5, -3, 1};
  const GLfloat* params = host;
  EXPECT_EQ(view::OnLightPosition(GL_LIGHT0, GL_POSITION, params), 0);
  EXPECT_DOUBLE_EQ(view::Cfg.mainLightPos[0], 10);
  EXPECT_DOUBLE_EQ(view::Cfg.mainLightPos[1], 1500);
  EXPECT_DOUBLE_EQ(view::Cfg.mainLightPos[2], -3);
  // The real light 0 got the main light, w the light size.
  glMatrixMode(GL_MODELVIEW);
  float ambient[4];
  glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  EXPECT_FLOAT_EQ(ambient[0], 0.125f);
  // Once per load: a second host light does not move it.
  const float other[4] = {70, 80, 90, 1};
  params = other;
  ++tracking::Inputs.frame;
  view::OnLightPosition(GL_LIGHT0, GL_POSITION, params);
  EXPECT_DOUBLE_EQ(view::Cfg.mainLightPos[0], 10);
  // Other light calls are the host's own.
  params = other;
  EXPECT_EQ(view::OnLightPosition(GL_LIGHT2, GL_DIFFUSE, params), 1);
}

// Forced arcade mode loads its own projection at the host's first light: the
// playfield lies on the screen plane and what stands on it above, so both
// must be inside the depth range, and land where the eye's lines say.
TEST_F(ViewTest, ForcedArcadeFrameShowsTheTable) {
  view::Cfg.forceArcadeMode = 1;
  const PlayerPosition eye{0, 600, 300};
  view::Cfg.staticCam[0] = eye.x;
  view::Cfg.staticCam[1] = eye.y;
  view::Cfg.staticCam[2] = eye.z;
  const PlayerPosition post{40, 40, -80};  // the top of something standing on the table
  for (int lightSystem : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "light system " << lightSystem);
    view::Cfg.lightSystem = lightSystem;
    ++tracking::Inputs.frame;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float hostLight[4] = {0, 500, 650, 1};
    const GLfloat* params = hostLight;
    EXPECT_EQ(view::OnLightPosition(GL_LIGHT0, GL_POSITION, params), 0);
    // The host then draws the table with its lights off.
    glDisable(GL_LIGHTING);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex3d(-100, 0, -200);
    glVertex3d(100, 0, -200);
    glVertex3d(100, 0, 200);
    glVertex3d(-100, 0, 200);
    glEnd();
    glColor3f(0, 1, 0);
    glBegin(GL_QUADS);
    glVertex3d(post.x - 6, post.y, post.z - 6);
    glVertex3d(post.x + 6, post.y, post.z - 6);
    glVertex3d(post.x + 6, post.y, post.z + 6);
    glVertex3d(post.x - 6, post.y, post.z + 6);
    glEnd();
    glFinish();
    const double f = view::GetFitScale();
    // The playfield under the centre of the view.
    const gltest::Rgba table = gltest::ReadPixel(kW / 2, kH / 2);
    EXPECT_GT(table[0], 200);
    EXPECT_EQ(table[1], 0);
    // The post's top, through the eye's line onto the screen plane.
    const double t = eye.y / (eye.y - post.y);
    const int px = static_cast<int>(std::lround(kW / 2.0 + f * (eye.x + (post.x - eye.x) * t) - 0.5));
    const int py = static_cast<int>(std::lround(kH / 2.0 - f * (eye.z + (post.z - eye.z) * t) - 0.5));
    const gltest::Rgba top = gltest::ReadPixel(px, py);
    EXPECT_GT(top[1], 200) << "expected at " << px << "," << py;
    EXPECT_EQ(top[0], 0);
    // Outside the table nothing is drawn.
    EXPECT_EQ(gltest::ReadPixel(2, 2)[0], 0);
  }
}

// In the backbox pass an object's glTranslatef and glScalef are placed by
// the layout, which takes Y from the host's last glTranslated, not from the
// object's own translation.
TEST_F(ViewTest, BackboxObjectsTakeYFromTheHostsLastTranslated) {
  view::Cfg.trackingMode = kTrackingOff;
  view::Cfg.backboxMode = 5;
  view::Cfg.backboxUseSetting = 0;
  view::Cfg.backboxHeight = 500;
  view::Cfg.backboxWidth = 319;
  view::Cfg.heightB = 262;
  const double ortho[4] = {0, 1000, 0, 600};
  std::copy(ortho, ortho + 4, view::HostOrtho);
  EXPECT_EQ(view::OnTranslated(0, 10, 0), 1);
  view::OverlayPassState = 3;
  view::OverlayObject = 5;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  view::BackboxPlacedFrame = -1;
  EXPECT_EQ(view::OnTranslatef(7, 8, 0), 0);
  EXPECT_NE(view::BackboxPlacedFrame, -1) << "the placement's frame, for the menus' backbox lines";
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_FLOAT_EQ(m[12], 500);
  EXPECT_FLOAT_EQ(m[13], -10) << "layout 5 puts the object at -Y";
  EXPECT_DOUBLE_EQ(view::Cfg.backboxPlacement[1], -10);
  view::OverlayPassState = 0;
  view::OverlayObject = 0;
  glLoadIdentity();
}

TEST(ViewBackbox, SevenLayouts) {
  view::Config c;
  c.backboxHeight = 500;
  c.backboxWidth = 319;  // 300 once the 19-unit frame is off
  c.heightB = 262;       // with the frame and the backbox: 600
  c.backboxPlacement[0] = 11;
  c.backboxPlacement[1] = 12;
  c.backboxPlacement[2] = 13;
  c.backboxPlacement[3] = 14;
  const double ortho[4] = {0, 1000, 0, 600};
  // Wd 1000, Hd 600: sH = 2, sV = 2, s = 2, sV2 = 1, s2 = 1. The host's
  // last y is 10.
  struct Case {
    int layout;
    view::BackboxValues want;
  } cases[] = {
      {0, {7, 8, 7, 8}},
      {1, {11, 12, 13, 14}},
      {2, {500, 300 - 19 + 10, 2, 2}},
      {3, {500, 300 - 19 + 10, 2, 2}},
      {4, {500, 100 + 10, 2, 2}},
      {5, {500, -10, 1, 1}},
      {6, {500, -10, 2, 1}},
  };
  for (const Case& k : cases) {
    const view::BackboxValues v = view::BackboxLayoutValues(c, k.layout, ortho, 7, 8, 10, false);
    EXPECT_DOUBLE_EQ(v.tx, k.want.tx) << k.layout;
    EXPECT_DOUBLE_EQ(v.ty, k.want.ty) << k.layout;
    EXPECT_DOUBLE_EQ(v.sx, k.want.sx) << k.layout;
    EXPECT_DOUBLE_EQ(v.sy, k.want.sy) << k.layout;
  }
  // Layout 4 with a 1000 x 600 box and a backbox 500 high: x 500, scale 2.
  const view::BackboxValues full = view::BackboxLayoutValues(c, 4, ortho, 0, 0, 0, true);
  EXPECT_DOUBLE_EQ(full.tx, 500);
  EXPECT_DOUBLE_EQ(full.sx, 2);
}

TEST(ViewBackbox, LayoutChoiceAndDamagedPreset) {
  view::Config c;
  c.backboxMode = 4;
  EXPECT_EQ(view::BackboxLayout(c), 4);
  c.backboxUseSetting = 1;
  c.backboxPreset = 1;
  EXPECT_EQ(view::BackboxLayout(c), 3);
  c.backboxPreset = 77;  // a damaged cabinet file
  EXPECT_EQ(view::BackboxLayout(c), 6);
  c.backboxPreset = -9;
  EXPECT_EQ(view::BackboxLayout(c), 2);
}

TEST(ViewMatrices, LookAtAndInverse) {
  const float eye[3] = {0, 500, 650}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  float v[16], inv[16], id[16];
  view::LookAtMatrix(eye, target, up, v);
  // The third row points from the target to the eye.
  const double len = std::sqrt(500.0 * 500 + 650.0 * 650);
  EXPECT_NEAR(v[2], 0, 1e-6);
  EXPECT_NEAR(v[6], 500 / len, 1e-6);
  EXPECT_NEAR(v[10], 650 / len, 1e-6);
  EXPECT_FLOAT_EQ(v[12], 0);
  ASSERT_TRUE(view::InvertMatrix(v, inv));
  view::MultiplyMatrix(v, inv, id);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(id[i], i % 5 == 0 ? 1.0 : 0.0, 1e-6) << i;
  const float zero[16] = {};
  EXPECT_FALSE(view::InvertMatrix(zero, inv));
}

// The kick tips and shifts the table as the ball climbs it: the vertical
// factor from the ball's depth between the low and high marks (none with no
// ball), the horizontal one signed by its side; nothing while the kick is off.
TEST_F(ViewTest, BallKickFollowsTheBallValues) {
  const struct {
    int state, byDefault;
    double low, high;
    double vertical, horizontal;
    double b, a;
    double highAfter;
  } cases[] = {
      {2, 0, 20, 40, 0.30, 0.20, 0.5, 0.5, 40},
      {2, 0, 20, 40, 0.50, -0.40, 1.0, -1.0, 40},
      {2, 0, 20, 40, 0.10, 0.05, 0.0, 0.0, 40},
      {2, 0, 20, 40, 1.00, -0.20, 0.0, -0.5, 40},  // no ball drawn: no tip
      {0, 1, 20, 40, 0.30, 0.20, 0.0, 0.0, 40},
      {1, 1, 20, 40, 0.30, 0.20, 0.5, 0.5, 40},
      {1, 0, 20, 40, 0.30, 0.20, 0.0, 0.0, 40},
      {2, 0, 50, 40, 0.505, 0.0, 0.5, 0.0, 51},  // high raised above low
  };
  for (const auto& c : cases) {
    view::Cfg.trackingMode = kTrackingStaticCam;
    view::Cfg.kickState = c.state;
    view::Cfg.kickDefault = c.byDefault;
    view::Cfg.kickLow = c.low;
    view::Cfg.kickHigh = c.high;
    view::Cfg.kickHorizLow = 20;
    view::Cfg.kickHorizHigh = 60;
    view::Cfg.kickVertRotation = 4;
    view::Cfg.kickVertShift = 10;
    view::Cfg.kickHorizShift = 20;
    view::Cfg.tableAngle = 6;
    g_ballVertical = c.vertical;
    g_ballHorizontal = c.horizontal;
    ApplyView({0, 600, 300});
    EXPECT_NEAR(view::KickFactors[0], c.b, 1e-9) << c.vertical;
    EXPECT_NEAR(view::KickFactors[1], c.a, 1e-9) << c.horizontal;
    EXPECT_DOUBLE_EQ(view::Cfg.kickHigh, c.highAfter);
    EXPECT_NEAR(view::TablePose[6], 6 - 4 * c.b, 1e-9);
    EXPECT_NEAR(view::TablePose[1], -400 * c.b * 10 / 100.0, 1e-9);
    EXPECT_NEAR(view::TablePose[0], -200 * c.a * 20 / 200.0, 1e-9);
  }
  g_ballVertical = 1.0;
  g_ballHorizontal = 0.0;
}

}  // namespace
