// Camera control: the desktop and cabinet machines on the kernel layer's fake
// clock and key state, with the GL entries the machines call pointed at a
// small matrix store (the host camera is loaded into it before each frame).
// The pose's GL work is checked once more against Mesa.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "core/gl_state_cache.h"
#include "settings/host_player_settings.h"
#include "tracking/camera_control.h"
#include "tracking/samples.h"
#include "tracking/view.h"
#include "windows.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- a matrix store standing in for GL ----
float gProjection[16], gModelview[16];
GLenum gMode = GL_MODELVIEW;
int gPops = 0, gPushes = 0;

void APIENTRY FakeGetFloatv(GLenum pname, GLfloat* out) {
  std::memcpy(out, pname == GL_PROJECTION_MATRIX ? gProjection : gModelview, sizeof gModelview);
}
void APIENTRY FakeLoadMatrixf(const GLfloat* m) {
  std::memcpy(gMode == GL_PROJECTION ? gProjection : gModelview, m, sizeof gModelview);
}
void APIENTRY FakeMatrixMode(GLenum mode) { gMode = mode; }

// The host's perspective and look-at, as its frame loads them.
void LoadHostCamera(const float eye[3], const float target[3], double fovDeg, double aspect = 4.0 / 3.0) {
  std::memset(gProjection, 0, sizeof gProjection);
  gProjection[5] = static_cast<float>(1.0 / std::tan(fovDeg / 2.0 * kPi / 180.0));
  gProjection[0] = static_cast<float>(gProjection[5] / aspect);
  gProjection[10] = -1.0f;
  gProjection[11] = -1.0f;
  gProjection[14] = -20.0f;
  const float up[3] = {0, 1, 0};
  view::LookAtMatrix(eye, target, up, gModelview);
  for (int r = 0; r < 3; ++r)
    gModelview[12 + r] = -(gModelview[r] * eye[0] + gModelview[4 + r] * eye[1] + gModelview[8 + r] * eye[2]);
}

struct Shown {
  int x, y;
  float size;
  bool shadow;
  unsigned ms;
  std::string text;
};
std::vector<Shown> gShown;
int gClears = 0;

const float kHostEye[3] = {0, 800, 900};
const float kHostTarget[3] = {0, 0, 0};

class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = view::Real;
    Reset();
  }
  // Everything back to load-time values (the clock runs on).
  void Reset() {
    win::SetClock(&clock_);
    win::ResetKeyState();
    view::Real.GetFloatv = FakeGetFloatv;
    view::Real.LoadMatrixf = FakeLoadMatrixf;
    view::Real.MatrixMode = FakeMatrixMode;
    camctl::Gl = {[] { ++gPops; }, [] { ++gPushes; }};
    camctl::links.clearMessages = [] { ++gClears; };
    camctl::links.pushMessage = [](int x, int y, float size, bool shadow, unsigned ms, const char* text) {
      gShown.push_back({x, y, size, shadow, ms, text});
    };
    gShown.clear();
    gClears = 0;
    GlStateCache::InitAtLoad();
    view::Cfg.tableWidth = 500;
    view::Cfg.tableLength = 1000;
    view::Cfg.heightB = 61;
    view::Cfg.backboxHeight = 401;
    HostPlayerSettings.RotateDegrees = 0;
    camctl::Desktop = {};
    camctl::ResetDesktopCamera();
    camctl::Cabinet = {};
    camctl::ResetCabinetCamera();
  }
  void TearDown() override {
    view::Real = saved_;
    camctl::links = {};
    win::SetClock(nullptr);
    win::ResetKeyState();
    LookAtBackboxActive = false;
  }
  void Advance(double ms) { clock_.Advance(static_cast<int64_t>(std::llround(ms * 1e6))); }
  // One 3D frame: the host loads its camera, then the light call.
  const float* Frame() {
    LoadHostCamera(kHostEye, kHostTarget, 45.0);
    return camctl::Update(params_);
  }
  int State() const { return camctl::Desktop.state; }
  void ScriptMove(const float eye[3], const float at[3], float fov, double delay) {
    camctl::DesktopSet(false, eye, at, fov, delay, nullptr);
  }
  void PresetMove(double delay = 333) {
    const float eye[3] = {10, 300, 400}, at[3] = {0, 0, -100};
    camctl::DesktopSet(true, eye, at, 40, delay, nullptr);
  }
  const DesktopCameraPose& Current() const { return camctl::Desktop.current; }

  win::FakeClock clock_;
  view::GlEntries saved_;
  const float params_[4] = {1, 2, 3, 0};
  std::vector<DesktopKeyframe> seq_ = {{250, 500, 300, 250, 0, 0, 45, 100},
                                       {100, 400, 200, 250, 100, 0, 50, 200},
                                       {400, 300, 250, 250, 200, 0, 55, 200}};
};

// ---------------------------------------------------------------------------
// Reading the host camera

TEST(HostCamera, FovEyeAndTargetDistanceRules) {
  struct Case {
    const char* name;
    float eye[3], target[3];
    double fov;
    double distance;  // expected distance of the target from the eye
  };
  const Case cases[] = {
      // Looking down at the origin: the line of sight meets y = 0 at the target.
      {"down at the table", {0, 600, 800}, {0, 0, 0}, 45, 1000},
      // Too far: clamped at 2500.
      {"far", {0, 3000, 4000}, {0, 0, 0}, 60, 2500},
      // Horizontal: 500 ahead.
      {"horizontal", {0, 200, 500}, {0, 200, 0}, 30, 500},
      // Looking up: the plane is behind, the distance negative: 500.
      {"up", {0, 200, 500}, {0, 400, 0}, 50, 500},
  };
  for (const Case& c : cases) {
    LoadHostCamera(c.eye, c.target, c.fov);
    DesktopCameraPose p{};
    camctl::HostCameraFromMatrices(gProjection, gModelview, p);
    EXPECT_NEAR(p.fov, c.fov, 1e-3) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.eye[i], c.eye[i], 0.05) << c.name;
    double dir[3], len = 0;
    for (int i = 0; i < 3; ++i) len += (c.target[i] - c.eye[i]) * (c.target[i] - c.eye[i]);
    len = std::sqrt(len);
    for (int i = 0; i < 3; ++i) dir[i] = (c.target[i] - c.eye[i]) / len;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.at[i], c.eye[i] + dir[i] * c.distance, 0.1) << c.name << " " << i;
  }
}

// ---------------------------------------------------------------------------
// Transition table

enum class Event { Preset, Script, Sequence, CameraKey, BlendEnds, SequenceTooShort, NextFrame, Tab };

// Brings the machine into `state` through its own requests.
class Transitions : public Desktop {
 protected:
  void Reach(int state) {
    const float eye[3] = {50, 400, 500}, at[3] = {0, 0, 0};
    switch (state) {
      case 0: Frame(); break;
      case 1: PresetMove(100); Frame(); Advance(150); Frame(); break;
      case 2: ScriptMove(eye, at, 40, 100); Frame(); Advance(150); Frame(); break;
      case 3: Reach(2); camctl::OnCameraKey(VK_F1, 200); Frame(); break;
      case 4: PresetMove(1000); Frame(); break;
      case 5: ScriptMove(eye, at, 40, 1000); Frame(); break;
      case 6: camctl::DesktopSequencePlay(&seq_, false); Frame(); break;
      case 7: camctl::DesktopSequencePlay(&seq_, false); Frame(); Advance(600); Frame(); break;
      default: break;
    }
    ASSERT_EQ(State(), state);
  }
};

TEST_F(Transitions, TableOfStartStateAndEvent) {
  struct Row {
    int from;
    Event event;
    int to;
  };
  const Row rows[] = {
      {0, Event::Preset, 4},    {2, Event::Preset, 4},    {6, Event::Preset, 4},
      {0, Event::Script, 5},    {1, Event::Script, 5},    {7, Event::Script, 5},
      {0, Event::Sequence, 6},  {1, Event::Sequence, 6},  {5, Event::Sequence, 6},
      {0, Event::CameraKey, 0}, {1, Event::CameraKey, 3}, {2, Event::CameraKey, 3},
      {4, Event::CameraKey, 3}, {6, Event::CameraKey, 3},
      {4, Event::BlendEnds, 1}, {5, Event::BlendEnds, 2}, {3, Event::BlendEnds, 0},
      {0, Event::SequenceTooShort, 1},
      {7, Event::NextFrame, 3},  // a sequence started from the host camera goes back to it
      {1, Event::Tab, 4},       {4, Event::Tab, 4},       {2, Event::Tab, 5},
      {5, Event::Tab, 5},       {0, Event::Tab, 0},       {6, Event::Tab, 6},
  };
  const std::vector<DesktopKeyframe> one = {{1, 2, 3, 4, 5, 6, 45, 100}};
  for (const Row& r : rows) {
    Reset();
    Reach(r.from);
    const float eye[3] = {5, 200, 300}, at[3] = {0, 0, 0};
    switch (r.event) {
      case Event::Preset: PresetMove(); break;
      case Event::Script: ScriptMove(eye, at, 50, 500); break;
      case Event::Sequence: camctl::DesktopSequencePlay(&seq_, false); break;
      case Event::CameraKey: camctl::OnCameraKey(VK_F2, 333); break;
      case Event::BlendEnds: Advance(2000); break;
      case Event::SequenceTooShort: camctl::DesktopSequencePlay(&one, false); break;
      case Event::NextFrame: Frame(); break;
      case Event::Tab: win::SetKeyDown(VK_TAB, true); break;
    }
    Frame();
    EXPECT_EQ(State(), r.to) << "from " << r.from << " event " << static_cast<int>(r.event);
    win::ResetKeyState();
  }
}

TEST_F(Transitions, SequenceEndReleasesToWhatHeldTheCameraBefore) {
  // A sequence started while a preset held the camera returns to the preset.
  Reach(1);
  camctl::DesktopSequencePlay(&seq_, false);
  Frame();
  Advance(600);
  Frame();
  ASSERT_EQ(State(), 7);
  Frame();  // state 7 asks for the release
  Frame();
  EXPECT_EQ(State(), 4);
  EXPECT_EQ(camctl::Desktop.baseOwner, 1);
}

TEST_F(Transitions, ReleaseWithoutScriptOrSequenceWaits) {
  for (int start : {1, 0}) {
    Reset();
    Reach(start);  // base 1 (preset) or 2 (host camera)
    camctl::RequestDesktopRelease(400);
    Frame();
    EXPECT_EQ(State(), start);
    EXPECT_EQ(camctl::Desktop.request, camctl::kRelease) << "the request stays pending";
  }
  // Once a script holds the camera the pending release acts.
  const float eye[3] = {5, 200, 300}, at[3] = {0, 0, 0};
  ScriptMove(eye, at, 50, 10);
  Frame();
  camctl::RequestDesktopRelease(400);
  Frame();
  EXPECT_EQ(State(), 3);
}

// ---------------------------------------------------------------------------
// Outputs of Update

TEST_F(Desktop, UpdateReturnsItsArgumentOnlyInStateZero) {
  EXPECT_EQ(Frame(), params_);
  const float eye[3] = {5, 200, 300}, at[3] = {0, 0, 0};
  ScriptMove(eye, at, 50, 100);
  const float* r = Frame();
  EXPECT_NE(r, params_);
  EXPECT_EQ(r, Current().eye);
  Advance(200);
  Frame();
  camctl::OnCameraKey(VK_F1, 100);
  Frame();
  ASSERT_EQ(State(), 3);
  Advance(150);
  const float* last = Frame();  // the blend back ends in this frame
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(last, Current().eye);
  EXPECT_EQ(Frame(), params_);
}

TEST_F(Desktop, BlendIsLinearFromTheRequestTime) {
  Frame();
  const DesktopCameraPose host = camctl::Desktop.host;
  const float eye[3] = {100, 300, 200}, at[3] = {-50, 10, -300};
  ScriptMove(eye, at, 30, 400);
  Advance(100);  // the frame comes later than the request: the blend runs from the request
  Frame();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Current().eye[i], host.eye[i] + (eye[i] - host.eye[i]) * 0.25, 1e-3);
    EXPECT_NEAR(Current().at[i], host.at[i] + (at[i] - host.at[i]) * 0.25, 1e-3);
  }
  EXPECT_NEAR(Current().fov, host.fov + (30 - host.fov) * 0.25, 1e-4);
  // The pose went to GL: the eye maps to the origin of the loaded modelview.
  const float* m = gModelview;
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(m[r] * Current().eye[0] + m[4 + r] * Current().eye[1] + m[8 + r] * Current().eye[2] + m[12 + r], 0,
                1e-2);
  EXPECT_NEAR(gProjection[5], 1.0 / std::tan(Current().fov / 2 * kPi / 180), 1e-4);
  EXPECT_NEAR(gProjection[0] / gProjection[5], 0.75, 1e-5) << "the aspect is kept";
}

TEST_F(Desktop, MovesStartFromThePoseShownNotTheRestingOne) {
  // Desktop: a preset move while a script pose is held blends from that pose.
  Frame();
  const float eye[3] = {100, 300, 200}, at[3] = {-50, 10, -300};
  ScriptMove(eye, at, 30, 10);
  Frame();
  Advance(20);
  Frame();
  ASSERT_EQ(State(), 2);
  PresetMove(400);  // to eye (10, 300, 400), target (0, 0, -100), fov 40
  Advance(200);
  Frame();
  ASSERT_EQ(State(), 4);
  const float presetEye[3] = {10, 300, 400};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Current().eye[i], (eye[i] + presetEye[i]) / 2, 1e-3);
  EXPECT_NEAR(Current().fov, 35, 1e-4);

  // Cabinet: a sequence started while a script pose is held starts there.
  view::Cfg.tableTranslate[0] = view::Cfg.tableTranslate[1] = view::Cfg.tableTranslate[2] = 0;
  view::Cfg.tableScale[0] = view::Cfg.tableScale[1] = view::Cfg.tableScale[2] = 1;
  view::Cfg.tableAngle = 0;
  double pose[9] = {};
  camctl::CabinetSet(CabinetCameraPose::FromScript(100, 0, 0, 2, 2, 2, 0, 0, 0, 10));
  camctl::UpdateCabinet(pose);
  Advance(20);
  camctl::UpdateCabinet(pose);
  ASSERT_EQ(camctl::Cabinet.state, 2);
  const std::vector<CabinetKeyframe> seq = {{10, 0, 0, 1, 1, 1, 0, 0, 0, 100, 0, 0, 0},
                                            {20, 5, 0, 1, 1, 1, 0, 0, 30, 100, 0, 0, 0}};
  camctl::PlayCabinetSequence(&seq, false);
  camctl::UpdateCabinet(pose);
  ASSERT_EQ(camctl::Cabinet.state, 6);
  EXPECT_NEAR(pose[0], 100, 1e-6);
  EXPECT_NEAR(pose[3], 2, 1e-6);
}

TEST_F(Desktop, ScriptMoveWithTabGoesToBackboxAndBackOverTheLookAtDelay) {
  Frame();
  win::SetKeyDown(VK_TAB, true);
  Frame();
  const float eye[3] = {100, 300, 200}, at[3] = {-50, 10, -300};
  ScriptMove(eye, at, 30, 50);
  Frame();
  Advance(60);
  Frame();
  EXPECT_EQ(State(), 5) << "the look-at pose blends over 333 ms";
  Advance(300);
  Frame();
  ASSERT_EQ(State(), 2);
  // The look-at-backbox target: (0, 401 / 2 + 61 + 19, 19 - 1000 / 2) = (0, 280, -481).
  EXPECT_FLOAT_EQ(Current().at[0], 0);
  EXPECT_FLOAT_EQ(Current().at[1], 280);
  EXPECT_FLOAT_EQ(Current().at[2], -481);
  EXPECT_FLOAT_EQ(Current().eye[0], 100);

  win::SetKeyDown(VK_TAB, false);
  Frame();
  EXPECT_EQ(State(), 5);
  EXPECT_DOUBLE_EQ(camctl::Desktop.to.delay, 333) << "the main pose is reached over the look-at delay";
  Advance(200);
  Frame();
  EXPECT_EQ(State(), 5);
  Advance(200);
  Frame();
  EXPECT_EQ(State(), 2);
  EXPECT_FLOAT_EQ(Current().at[2], -300);

  // The script's look-at-backbox flag counts as Tab.
  LookAtBackboxActive = true;
  Frame();
  Advance(400);
  Frame();
  EXPECT_FLOAT_EQ(Current().at[1], 280);
}

TEST_F(Desktop, F11TwiceLocksTheCamera) {
  Frame();
  camctl::OnCameraKey(VK_F11, 333);
  EXPECT_TRUE(gShown.empty());
  camctl::OnCameraKey(VK_F11, 333);
  ASSERT_EQ(gShown.size(), 1u);
  EXPECT_EQ(gShown[0].text, "#cfff#Camera Lock#m0#");
  EXPECT_EQ(gShown[0].x, 540);
  EXPECT_EQ(gShown[0].y, 50);
  EXPECT_FLOAT_EQ(gShown[0].size, 3.0f);
  EXPECT_TRUE(gShown[0].shadow);
  EXPECT_EQ(gShown[0].ms, 2000u);
  EXPECT_EQ(gClears, 1);
  EXPECT_TRUE(camctl::Desktop.lock);
  // A third F11 starts over: no lock.
  camctl::OnCameraKey(VK_F11, 333);
  EXPECT_FALSE(camctl::Desktop.lock);

  // F11 then F1: no lock.
  camctl::OnCameraKey(VK_F2, 333);
  gShown.clear();
  camctl::OnCameraKey(VK_F11, 333);
  camctl::OnCameraKey(VK_F1, 333);
  camctl::OnCameraKey(VK_F11, 333);
  EXPECT_TRUE(gShown.empty());
  EXPECT_FALSE(camctl::Desktop.lock);

  // A request between the presses starts over too.
  camctl::OnCameraKey(VK_F2, 333);
  camctl::OnCameraKey(VK_F11, 333);
  camctl::RequestDesktopRelease(333);
  camctl::OnCameraKey(VK_F11, 333);
  EXPECT_TRUE(gShown.empty());
  EXPECT_FALSE(camctl::Desktop.lock);
}

TEST_F(Desktop, ResetPutsBothMachinesBackToLoadTime) {
  // Locked and moving: a script holds each camera.
  Frame();
  camctl::OnCameraKey(VK_F11, 333);
  camctl::OnCameraKey(VK_F11, 333);
  const float eye[3] = {5, 200, 300}, at[3] = {0, 0, 0};
  ScriptMove(eye, at, 50, 1000);
  Frame();
  camctl::Cabinet.lock = true;
  double pose[9] = {};
  camctl::CabinetSet(CabinetCameraPose::FromScript(100, 0, 0, 2, 2, 2, 0, 0, 0, 1000));
  camctl::UpdateCabinet(pose);
  camctl::RequestDesktopRelease(50);
  camctl::RequestCabinetRelease(50);
  ASSERT_TRUE(camctl::Desktop.lock);
  ASSERT_EQ(State(), 5);
  ASSERT_EQ(camctl::Cabinet.state, 5);

  camctl::ResetDesktopCamera();
  camctl::ResetCabinetCamera();
  struct Machine {
    const char* name;
    int state, request, baseOwner, savedBase;
    bool lock;
    double requestDelay;
  };
  const camctl::DesktopState& d = camctl::Desktop;
  const camctl::CabinetState& c = camctl::Cabinet;
  for (const Machine& m : {Machine{"desktop", d.state, d.request, d.baseOwner, d.savedBase, d.lock, d.requestDelay},
                           Machine{"cabinet", c.state, c.request, c.baseOwner, c.savedBase, c.lock, c.requestDelay}}) {
    EXPECT_EQ(m.state, 0) << m.name;
    EXPECT_EQ(m.request, camctl::kNone) << m.name;
    EXPECT_EQ(m.baseOwner, 2) << m.name;
    EXPECT_EQ(m.savedBase, 2) << m.name;
    EXPECT_FALSE(m.lock) << m.name;
    EXPECT_DOUBLE_EQ(m.requestDelay, 333) << m.name;
  }
  // Idle again: the host's own parameters pass through.
  EXPECT_EQ(Frame(), params_);
}

TEST_F(Desktop, LockKeepsTheLastPoseWhileTheHostCameraMoves) {
  Frame();
  camctl::OnCameraKey(VK_F11, 333);
  camctl::OnCameraKey(VK_F11, 333);
  Frame();
  const DesktopCameraPose frozen = Current();
  const float eye2[3] = {300, 100, 100};
  LoadHostCamera(eye2, kHostTarget, 60);
  camctl::Update(params_);
  EXPECT_EQ(std::memcmp(&Current(), &frozen, sizeof frozen), 0);
  EXPECT_TRUE(camctl::Desktop.lockApplied);
  // Without the lock the host camera is followed.
  camctl::OnCameraKey(VK_F1, 333);
  LoadHostCamera(eye2, kHostTarget, 60);
  camctl::Update(params_);
  EXPECT_NEAR(Current().eye[0], 300, 0.05);
}

// ---------------------------------------------------------------------------
// Sequences

TEST(Hermite, BasisAndTangentRule) {
  float h[4];
  camctl::HermiteBasis(0, h);
  EXPECT_FLOAT_EQ(h[0], 1);
  EXPECT_FLOAT_EQ(h[1] + h[2] + h[3], 0);
  camctl::HermiteBasis(1, h);
  EXPECT_FLOAT_EQ(h[1], 1);
  EXPECT_FLOAT_EQ(h[0] + h[2] + h[3], 0);
  // With both tangents equal to the chord the curve is the straight line.
  for (float u : {0.1f, 0.37f, 0.5f, 0.9f}) {
    camctl::HermiteBasis(u, h);
    EXPECT_NEAR(h[0] * 2 + h[1] * 12 + h[2] * 10 + h[3] * 10, 2 + 10 * u, 1e-5) << u;
  }
  // Tangent rule on every value, weighted by the delays.
  const DesktopCameraPose A{{10, 20, 30}, {1, 2, 3}, 60, 100};
  const DesktopCameraPose B{{0, 0, 0}, {0, 0, 0}, 0, 300};
  const DesktopCameraPose C{{2, 4, 6}, {0, 0, 0}, 40, 0};
  const DesktopCameraPose a = camctl::HermiteTangent(A, B, C, true);
  const DesktopCameraPose b = camctl::HermiteTangent(A, B, C, false);
  EXPECT_FLOAT_EQ(a.eye[0], 8 * 100.0f / 400);
  EXPECT_FLOAT_EQ(a.fov, 20 * 100.0f / 400);
  EXPECT_FLOAT_EQ(b.eye[2], 24 * 300.0f / 400);
  EXPECT_FLOAT_EQ(b.at[1], 2 * 300.0f / 400);
  // Zero delays: divided by at least 1.
  const DesktopCameraPose Z{{10, 0, 0}, {0, 0, 0}, 0, 0};
  const DesktopCameraPose z = camctl::HermiteTangent(Z, Z, C, true);
  EXPECT_FLOAT_EQ(z.eye[0], 0);
}

TEST_F(Desktop, NonLoopingSequenceEndsOnItsLastKeyframeThenReleases) {
  Frame();
  const DesktopCameraPose start = Current();
  camctl::DesktopSequencePlay(&seq_, false);
  Frame();
  // At its start the sequence shows the pose current when it started.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Current().eye[i], start.eye[i], 1e-3);
  // At the end of segment 0 it is on keyframe 0 (table order to world).
  Advance(99.999);
  Frame();
  EXPECT_NEAR(Current().eye[0], 250 - 250, 0.05);
  EXPECT_NEAR(Current().eye[1], 300, 0.05);
  EXPECT_NEAR(Current().eye[2], 500 - 500, 0.05);
  // Total 500: 1 ms before it the last keyframe is reached and the state is 7.
  Advance(398.5);  // 498.5 ms
  Frame();
  EXPECT_EQ(State(), 6);
  Advance(0.6);  // 499.1 ms
  Frame();
  EXPECT_EQ(State(), 7);
  EXPECT_FLOAT_EQ(Current().eye[0], 400 - 250);
  EXPECT_FLOAT_EQ(Current().eye[1], 250);
  EXPECT_FLOAT_EQ(Current().eye[2], 300 - 500);
  EXPECT_FLOAT_EQ(Current().fov, 55);
  Frame();
  EXPECT_EQ(State(), 7);
  Frame();
  EXPECT_EQ(State(), 3) << "back to the host camera";
  Advance(400);
  Frame();
  EXPECT_EQ(State(), 0);
}

TEST_F(Desktop, LoopingSequenceRunsIntoTheFirstKeyframeFromTheLast) {
  Frame();
  camctl::DesktopSequencePlay(&seq_, true);
  Frame();
  Advance(500 + 0.001);  // second pass, start of the segment into K[0]
  Frame();
  EXPECT_EQ(State(), 6);
  EXPECT_NEAR(Current().eye[0], 400 - 250, 0.05) << "starts at the last keyframe";
  EXPECT_NEAR(Current().eye[1], 250, 0.05);
  Advance(99.99);
  Frame();
  EXPECT_NEAR(Current().eye[0], 250 - 250, 0.05) << "ends at the first";
  EXPECT_NEAR(Current().eye[1], 300, 0.05);
  // Much later it still plays.
  Advance(10000);
  Frame();
  EXPECT_EQ(State(), 6);
}

// Between keyframes the camera follows the Hermite curve whose tangents
// come from the neighbouring poses, weighted by the delays; worked out here
// on the seven values in world axes, for each kind of segment.
TEST_F(Desktop, BetweenKeyframesTheCurveFollowsTheNeighbourTangents) {
  struct Values {
    double v[7];
  };
  auto world = [&](const DesktopKeyframe& k) {
    // Keyframes are table order from the corner: eye (x, z, y), the table's
    // centre at (250, 500).
    return Values{{k.eyeX - 250.0, k.eyeZ, k.eyeY - 500.0, k.atX - 250.0, k.atZ, k.atY - 500.0, k.fov}};
  };
  auto minus = [](const Values& a, const Values& b, double f) {
    Values r;
    for (int j = 0; j < 7; ++j) r.v[j] = (a.v[j] - b.v[j]) * f;
    return r;
  };
  struct Case {
    const char* what;
    bool loop;
    double at;  // ms after the start
  };
  const Case cases[] = {
      {"into the first keyframe", false, 50},
      {"first to second keyframe", false, 150},
      {"the last segment", false, 400},
      {"second pass of a loop", true, 650},
  };
  for (const Case& c : cases) {
    Reset();
    Frame();
    const DesktopCameraPose start = Current();
    const Values S{{start.eye[0], start.eye[1], start.eye[2], start.at[0], start.at[1], start.at[2], start.fov}};
    const Values K0 = world(seq_[0]), K1 = world(seq_[1]), K2 = world(seq_[2]);
    // Delays 100, 200, 200.
    Values P0, P1, T0, T1;
    double u = 0;
    switch (&c - cases) {
      case 0: P0 = S, P1 = K0, T0 = minus(K0, S, 1), T1 = minus(K1, S, 100.0 / 300), u = 0.5; break;
      case 1: P0 = K0, P1 = K1, T0 = minus(K1, S, 200.0 / 300), T1 = minus(K2, K0, 200.0 / 400), u = 0.25; break;
      case 2: P0 = K1, P1 = K2, T0 = minus(K2, K0, 200.0 / 400), T1 = minus(K2, K1, 1), u = 0.5; break;
      default: P0 = K0, P1 = K1, T0 = minus(K1, K2, 200.0 / 300), T1 = minus(K2, K0, 200.0 / 400), u = 0.25; break;
    }
    camctl::DesktopSequencePlay(&seq_, c.loop);
    Frame();
    Advance(c.at);
    Frame();
    ASSERT_EQ(State(), 6) << c.what;
    const double h00 = 2 * u * u * u - 3 * u * u + 1, h01 = 3 * u * u - 2 * u * u * u;
    const double h10 = u * u * u - 2 * u * u + u, h11 = u * u * u - u * u;
    double want[7];
    for (int j = 0; j < 7; ++j) want[j] = h00 * P0.v[j] + h01 * P1.v[j] + h10 * T0.v[j] + h11 * T1.v[j];
    const DesktopCameraPose& got = Current();
    const float shown[7] = {got.eye[0], got.eye[1], got.eye[2], got.at[0], got.at[1], got.at[2], got.fov};
    for (int j = 0; j < 7; ++j) EXPECT_NEAR(shown[j], want[j], 0.05) << c.what << " value " << j;
  }
}

TEST_F(Desktop, ZeroDelayKeyframesAreSkippedAndShortSequencesStop) {
  Frame();
  std::vector<DesktopKeyframe> seq = seq_;
  seq[1].delay = 0;  // the move from K0 goes straight to K2
  camctl::DesktopSequencePlay(&seq, false);
  Frame();
  // Just past K0 the camera has jumped to K1, and moves on to K2 from there.
  Advance(100.01);
  Frame();
  EXPECT_NEAR(Current().eye[0], 100 - 250, 0.5);
  EXPECT_NEAR(Current().eye[1], 200, 0.5);
  EXPECT_NEAR(Current().eye[2], 400 - 500, 0.5);
  // A sequence whose keyframes all last 0 ms ends at once, also looping.
  std::vector<DesktopKeyframe> still = seq_;
  for (DesktopKeyframe& k : still) k.delay = 0;
  camctl::DesktopSequencePlay(&still, true);
  Frame();
  EXPECT_EQ(State(), 7);
  EXPECT_TRUE(std::isfinite(Current().eye[0]));
}

// ---------------------------------------------------------------------------
// Presets and captures

TEST_F(Desktop, PresetOffsetsScaleWithTheTableAndCapturesRound) {
  Frame();
  CameraPreset p{};
  const float v[13] = {10, 20, 30, 1, 2, 3, 45, 10, 20, 40, 0, 0, 100};
  std::memcpy(p.v, v, sizeof v);
  camctl::GoToPreset(p);
  // eye = (x + 10*0.005*500, height + 40*0.005*1000, along + 20*0.005*1000).
  const DesktopCameraPose& t = camctl::Desktop.preset.main;
  EXPECT_FLOAT_EQ(t.eye[0], 35);
  EXPECT_FLOAT_EQ(t.eye[1], 230);
  EXPECT_FLOAT_EQ(t.eye[2], 120);
  EXPECT_FLOAT_EQ(t.at[1], 503);
  EXPECT_DOUBLE_EQ(t.delay, 333);
  EXPECT_EQ(camctl::Desktop.request, camctl::kPresetMove);
  // The same row from the editor's percent table is a script move.
  camctl::GoToPercentRow(p);
  const DesktopCameraPose& s = camctl::Desktop.script.main;
  EXPECT_EQ(camctl::Desktop.request, camctl::kScriptMove);
  EXPECT_FLOAT_EQ(s.eye[0], 35);
  EXPECT_FLOAT_EQ(s.eye[1], 230);
  EXPECT_FLOAT_EQ(s.at[1], 503);
  EXPECT_FLOAT_EQ(s.fov, 45);

  camctl::Desktop.current = {{12.34567f, 100.0004f, -200.5f}, {1, 2, 3}, 44, 0};
  DesktopKeyframe row{0, 0, 0, 0, 0, 0, 0, 777};
  camctl::CaptureToRow(row);
  EXPECT_FLOAT_EQ(row.eyeX, 12.346f + 250);
  EXPECT_FLOAT_EQ(row.eyeY, -200.5f + 500);
  EXPECT_FLOAT_EQ(row.eyeZ, 100.0f);
  EXPECT_FLOAT_EQ(row.fov, 44);
  EXPECT_FLOAT_EQ(row.delay, 777) << "the delay is not a capture's";
  CameraPreset pr{};
  camctl::CaptureToPercentRow(pr, false);
  EXPECT_FLOAT_EQ(pr.v[0], 12.346f);
  EXPECT_FLOAT_EQ(pr.v[1], -200.5f);
  EXPECT_FLOAT_EQ(pr.v[7], 4.938f);    // 12.34567 * 200 / 500
  EXPECT_FLOAT_EQ(pr.v[8], -40.1f);    // -200.5 * 200 / 1000
  EXPECT_FLOAT_EQ(pr.v[9], 20.0f);     // 100.0004 * 200 / 1000
  camctl::CaptureToPercentRow(pr, true);
  for (int i = 7; i < 13; ++i) EXPECT_EQ(pr.v[i], 0.0f);
}

// ---------------------------------------------------------------------------
// Quaternions and the cabinet machine

TEST(Quaternion, EulerRoundTripAndNoNaNNearAQuarterTurn) {
  for (double ry = 80; ry <= 100; ry += 0.01) {
    float q[4];
    QuatFromEuler(10, ry, -20, q);
    double a[3];
    EulerFromQuat(q, a);
    ASSERT_TRUE(std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2])) << ry;
    ASSERT_LE(std::fabs(a[1]), 90.001) << ry;
  }
  // The exact quarter turn whose sine rounds past 1 in single precision.
  const float q[4] = {0, 0.70710683f, 0, 0.70710683f};
  double a[3];
  EulerFromQuat(q, a);
  EXPECT_NEAR(a[1], 90.0, 1e-3);
  float r[4];
  QuatFromEuler(30, -40, 50, r);
  EulerFromQuat(r, a);
  EXPECT_NEAR(a[0], 30, 1e-3);
  EXPECT_NEAR(a[1], -40, 1e-3);
  EXPECT_NEAR(a[2], 50, 1e-3);
}

TEST(Quaternion, SlerpTakesTheShortArcAndSurvivesZeroInputs) {
  float a[4], b[4], out[4];
  QuatFromEuler(0, 0, 10, a);
  QuatFromEuler(0, 0, 350, b);  // 20 degrees away the short way
  camctl::SlerpQuat(a, b, 0.5f, out);
  double e[3];
  EulerFromQuat(out, e);
  EXPECT_NEAR(e[2], 0, 1e-3);
  const float zero[4] = {0, 0, 0, 0};
  camctl::SlerpQuat(zero, zero, 0.3f, out);
  EXPECT_FLOAT_EQ(out[3], 1);
  EXPECT_FLOAT_EQ(out[0], 0);
  // Opposite signs of one rotation: no division by sin 0.
  const float p[4] = {0, 0, 0, 1}, n[4] = {0, 0, 0, -1};
  camctl::SlerpQuat(p, n, 0.5f, out);
  for (float c : out) EXPECT_TRUE(std::isfinite(c));
}

TEST_F(Desktop, CabinetIdleLeavesTheOutputAndMovesOnRequest) {
  view::Cfg.tableTranslate[0] = view::Cfg.tableTranslate[1] = view::Cfg.tableTranslate[2] = 0;
  view::Cfg.tableScale[0] = view::Cfg.tableScale[1] = view::Cfg.tableScale[2] = 1;
  view::Cfg.tableAngle = 0;
  double pose[9] = {7, 8, 9, 2, 2, 2, 1, 2, 3};
  const double before[9] = {7, 8, 9, 2, 2, 2, 1, 2, 3};
  camctl::UpdateCabinet(pose);
  EXPECT_EQ(std::memcmp(pose, before, sizeof pose), 0);

  camctl::CabinetSet(CabinetCameraPose::FromScript(100, 0, 0, 2, 2, 2, 0, 0, 90, 0));
  camctl::UpdateCabinet(pose);
  EXPECT_EQ(camctl::Cabinet.state, 5);
  Advance(5);  // delay 0 became 1 ms
  camctl::UpdateCabinet(pose);
  EXPECT_EQ(camctl::Cabinet.state, 2);
  EXPECT_DOUBLE_EQ(pose[0], 100);
  EXPECT_NEAR(pose[8], 90, 1e-3);
  // Release: back to the settings' pose over the delay.
  camctl::RequestCabinetRelease(200);
  camctl::UpdateCabinet(pose);
  Advance(100);
  camctl::UpdateCabinet(pose);
  EXPECT_EQ(camctl::Cabinet.state, 3);
  EXPECT_NEAR(pose[0], 50, 1e-6);
  EXPECT_NEAR(pose[8], 45, 1e-2) << "slerp halfway";
  Advance(150);
  camctl::UpdateCabinet(pose);
  EXPECT_EQ(camctl::Cabinet.state, 0);
}

TEST_F(Desktop, CabinetSequencePassesThroughItsKeyframes) {
  view::Cfg.tableScale[0] = view::Cfg.tableScale[1] = view::Cfg.tableScale[2] = 1;
  const std::vector<CabinetKeyframe> seq = {{10, 0, 0, 1, 1, 1, 0, 0, 0, 100, 0, 0, 0},
                                            {20, 5, 0, 1, 1, 1, 0, 0, 30, 100, 0, 0, 0},
                                            {30, 0, 0, 1.5, 1, 1, 0, 0, 60, 100, 0, 0, 0}};
  camctl::PlayCabinetSequence(&seq, false);
  double pose[9] = {};
  camctl::UpdateCabinet(pose);
  Advance(199.99);
  camctl::UpdateCabinet(pose);
  EXPECT_NEAR(pose[0], 20, 0.01);
  EXPECT_NEAR(pose[1], 5, 0.01);
  EXPECT_NEAR(pose[8], 30, 0.05);
  Advance(100);
  camctl::UpdateCabinet(pose);
  EXPECT_EQ(camctl::Cabinet.state, 7);
  EXPECT_DOUBLE_EQ(pose[3], 1.5);
  EXPECT_NEAR(pose[8], 60, 1e-3);
}

// ---------------------------------------------------------------------------
// The pose on Mesa

TEST(ApplyPoseOnMesa, ModelviewProjectionAndScreenTurn) {
  gltest::GlWindow window(64, 64);
  GlStateCache::InitAtLoad();
  const DesktopCameraPose pose{{100, 400, 600}, {0, 0, -50}, 50, 0};
  for (int turns : {0, 1}) {
    HostPlayerSettings.RotateDegrees = turns;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-2, 2, -1, 1, 1, 100);  // aspect 2
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    camctl::ApplyPose(pose);
    float m[16], p[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    // The eye goes to the origin; the target straight ahead (or a quarter
    // turn of the up vector).
    auto apply = [&](const float v[3], float out[3]) {
      for (int r = 0; r < 3; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
    };
    float e[3], t[3];
    apply(pose.eye, e);
    apply(pose.at, t);
    for (float c : e) EXPECT_NEAR(c, 0, 1e-2);
    EXPECT_NEAR(t[0], 0, 1e-2);
    EXPECT_NEAR(t[1], 0, 1e-2);
    EXPECT_LT(t[2], 0);
    const float up[3] = {pose.eye[0], pose.eye[1] + 100, pose.eye[2]};
    float u[3];
    apply(up, u);
    if (turns == 0) { EXPECT_GT(u[1], 50); }
    else EXPECT_GT(std::fabs(u[0]), 50) << "a quarter turn puts up across the screen";
    EXPECT_NEAR(p[5], 1.0 / std::tan(25 * kPi / 180), 1e-4);
    EXPECT_NEAR(p[0] / p[5], 0.5 / 1.0, 1e-5);
    EXPECT_EQ(std::memcmp(GlStateCache::FullTop(), m, sizeof m), 0) << "the shadow holds the loaded view";
  }
  HostPlayerSettings.RotateDegrees = 0;
}

}  // namespace
