// The WiiMote cameras over simulated devices: the connect budget, the level
// reports byte for byte, reports turned into dots, the left camera's
// identity, the sensitivity updates, and the chain from a scripted head seen
// by two calibrated cameras to the tracked head.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "stereo_rig.h"
#include "tracking/camera_dots.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"
#include "tracking/wiimote_cams.h"
#include "wiimote.h"

using namespace WiiMoteCams;

namespace {

using Bytes = std::vector<uint8_t>;

void NoPause(uint32_t) {}
// The library's own pause, taken before any test replaces it.
void (*const kOwnPause)(uint32_t) = Pause;

template <typename F>
bool WaitFor(F done, int ms = 10000) {
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

wiimote_sim::DeviceSpec Device(uint64_t id, int refused = 0) {
  wiimote_sim::DeviceSpec d;
  d.id = id;
  d.battery = int32_t(id % 100);
  d.refuseConnects = refused;
  return d;
}

// Dots as the callback saw them.
struct Seen {
  std::mutex lock;
  tracking::Dot left[4], right[4];
  int32_t leftCount = -1, rightCount = -1;
  int calls = 0;
};
Seen g_seen;
void Capture(const void* l, int32_t nl, const void* r, int32_t nr) {
  std::lock_guard<std::mutex> g(g_seen.lock);
  std::memcpy(g_seen.left, l, sizeof g_seen.left);
  std::memcpy(g_seen.right, r, sizeof g_seen.right);
  g_seen.leftCount = nl;
  g_seen.rightCount = nr;
  ++g_seen.calls;
}

class WiiMoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wiimote_sim::Reset();
    ResetForTests();
    Pause = NoPause;
    Data = {0xFFFFFFFFu, 0xFFFFFFFFu, 3, 0};
    std::lock_guard<std::mutex> g(g_seen.lock);
    g_seen.calls = 0;
    g_seen.leftCount = g_seen.rightCount = -1;
  }
  void TearDown() override {
    ResetForTests();
    wiimote_sim::Reset();
  }
  // Starts and waits for the connect thread to finish.
  void Connect() {
    Start();
    ASSERT_TRUE(WaitFor([] { return !IsRunning() && wiimote_sim::ConnectAttempts() > 0; }));
  }
};

// The exact reports of one EnableIRLevel with the byte-1 flags given.
std::vector<Bytes> LevelReports(int level, uint8_t flags) {
  auto reg = [&](uint32_t addr, Bytes data) {
    Bytes r(22, 0);
    r[0] = 0x16;
    r[1] = flags;
    r[2] = uint8_t(addr >> 16);
    r[3] = uint8_t(addr >> 8);
    r[4] = uint8_t(addr);
    r[5] = uint8_t(data.size());
    std::copy(data.begin(), data.end(), r.begin() + 6);
    return r;
  };
  // The level table as the camera takes it.
  static const Bytes block1[8] = {
      {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x64, 0x00, 0xFE}, {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0x96, 0x00, 0xBE},
      {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0xAA, 0x00, 0x65}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00, 0xC0},
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x41}, {0x02, 0x00, 0x00, 0x71, 0x01, 0x00, 0xC8, 0x00, 0x36},
      {0x07, 0x00, 0x00, 0x71, 0x01, 0x00, 0x72, 0x00, 0x20}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x0C}};
  static const Bytes block2[8] = {{0xFD, 0x05}, {0xB3, 0x04}, {0x63, 0x03}, {0x40, 0x00},
                                  {0x00, 0x00}, {0x35, 0x03}, {0x1F, 0x03}, {0x00, 0x00}};
  return {{0x13, flags}, {0x1A, flags}, reg(0xB00030, {0x08}), reg(0xB00000, block1[level]),
          reg(0xB0001A, block2[level]), reg(0xB00033, {0x03})};
}

TEST_F(WiiMoteTest, LevelReportsByteForByte) {
  wiimote_sim::SetScene({{Device(0x11)}, {}, 10.0});
  wiimote w;
  ASSERT_TRUE(w.Connect());
  std::vector<uint32_t> pauses;
  static std::vector<uint32_t>* sink = nullptr;
  sink = &pauses;
  Pause = [](uint32_t ms) { sink->push_back(ms); };
  struct Case {
    int level, sentAs;
    bool rumble;
  } cases[] = {{0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false}, {4, 4, false},
               {5, 5, false}, {6, 6, true},  {7, 7, false}, {9, 7, false}, {-2, 0, true}};
  for (const Case& c : cases) {
    wiimote_sim::ClearReports();
    pauses.clear();
    w.bRumble = c.rumble;
    EnableIRLevel(w, c.level);
    std::vector<Bytes> got;
    for (const wiimote_sim::Report& r : wiimote_sim::Reports()) got.push_back(r.bytes);
    EXPECT_EQ(got, LevelReports(c.sentAs, c.rumble ? 0x05 : 0x04)) << "level " << c.level;
    EXPECT_EQ(pauses, std::vector<uint32_t>{25});
    EXPECT_EQ(w.IR.Mode, 3);
  }
}

TEST_F(WiiMoteTest, ConnectBudgetIsSharedAndTheFlagsHold) {
  // One device: A connects at once, B fails six times and the thread ends.
  wiimote_sim::SetScene({{Device(0x21)}, {}, 10.0});
  Connect();
  EXPECT_EQ(wiimote_sim::ConnectAttempts(), 1 + 6);
  EXPECT_TRUE(CameraA().IsConnected());
  EXPECT_FALSE(CameraB().IsConnected());
  EXPECT_FALSE(BothConnected());
  // Not connected: no level is sent.
  wiimote_sim::ClearReports();
  UpdateIRSensitivity(true);
  EXPECT_TRUE(wiimote_sim::Reports().empty());

  // Two devices, A refusing three times: B has two retries left and uses one.
  ResetForTests();
  wiimote_sim::Reset();
  wiimote_sim::SetScene({{Device(0x31, 3), Device(0x32, 1)}, {}, 10.0});
  Connect();
  EXPECT_EQ(wiimote_sim::ConnectAttempts(), 4 + 2);
  EXPECT_TRUE(BothConnected());

  // A second start while the thread runs starts nothing.
  ResetForTests();
  wiimote_sim::Reset();
  wiimote_sim::SetScene({{Device(0x41, -1)}, {}, 10.0});
  Pause = [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
  Start();
  ASSERT_TRUE(WaitFor([] { return IsRunning(); }));
  Start();
  Start();
  ASSERT_TRUE(WaitFor([] { return !IsRunning(); }));
  EXPECT_EQ(wiimote_sim::ConnectAttempts(), 6);
}

// A game start arms the search; only tracking mode 3 starts it, once.
TEST_F(WiiMoteTest, AnArmedStartSearchesOnlyInModeThreeAndOnlyOnce) {
  wiimote_sim::SetScene({{}, {}, 10.0});  // no device
  Arm();
  for (int32_t mode : {0, 1, 2, 4, 5, 9}) StartIfChosen(mode);
  EXPECT_FALSE(IsRunning());
  EXPECT_EQ(wiimote_sim::ConnectAttempts(), 0);
  StartIfChosen(3);
  ASSERT_TRUE(WaitFor([] { return !IsRunning() && wiimote_sim::ConnectAttempts() > 0; }));
  EXPECT_EQ(wiimote_sim::ConnectAttempts(), 6);  // the whole budget on A
  // The frames that follow in mode 3 do not search again.
  StartIfChosen(3);
  EXPECT_FALSE(IsRunning());
  EXPECT_EQ(wiimote_sim::ConnectAttempts(), 6);
  // A direct start (the tracker program's) searches at once.
  Start();
  ASSERT_TRUE(WaitFor([] { return !IsRunning() && wiimote_sim::ConnectAttempts() > 6; }));
  EXPECT_EQ(wiimote_sim::ConnectAttempts(), 12);
}

// Unloading while the thread searches ends it within the pause under way,
// with the library's own pauses, instead of after all six attempts.
TEST_F(WiiMoteTest, StopEndsTheSearchWithoutWaitingOutTheRetries) {
  wiimote_sim::SetScene({{Device(0x81, -1)}, {}, 10.0});  // refuses every connect
  Pause = kOwnPause;
  Start();
  ASSERT_TRUE(WaitFor([] { return wiimote_sim::ConnectAttempts() >= 1; }));
  Stop();
  EXPECT_FALSE(IsRunning());
  const int attempts = wiimote_sim::ConnectAttempts();
  EXPECT_LE(attempts, 2);
  // Stopped for good: a later start searches no more.
  Start();
  EXPECT_FALSE(IsRunning());
  EXPECT_EQ(wiimote_sim::ConnectAttempts(), attempts);
}

TEST_F(WiiMoteTest, ReportsBecomeDotsWithTheLeftCameraInSlotZero) {
  // Both cameras look down +z; LED 0 at pixel (508, 569), LED 1 out of
  // sight, LED 2 elsewhere.
  wiimote_sim::Scene scene;
  scene.devices = {Device(0x51), Device(0x52)};
  scene.leds = [](double) {
    return std::vector<std::array<double, 3>>{{0, 189, 1300}, {0, 0, -50}, {100, 0, 1300}};
  };
  scene.reportIntervalMs = 2.0;
  wiimote_sim::SetScene(scene);
  Connect();
  ASSERT_TRUE(BothConnected());
  SetDotCallback(Capture);
  // Reports before the identity is known land in slot 1; wait for both.
  ASSERT_TRUE(WaitFor([] {
    std::lock_guard<std::mutex> g(g_seen.lock);
    return g_seen.leftCount == 2 && g_seen.rightCount == 2;
  }));
  // No identity was stored: the first report after both connected stores A's.
  EXPECT_EQ(Data.leftIdLow, 0x51u);
  EXPECT_EQ(Data.leftIdHigh, 0u);
  std::lock_guard<std::mutex> g(g_seen.lock);
  EXPECT_EQ(g_seen.leftCount, 2);
  EXPECT_EQ(g_seen.rightCount, 2);
  EXPECT_EQ(g_seen.left[0].x, 508.0);
  EXPECT_EQ(g_seen.left[0].y, 569.0);
  EXPECT_EQ(g_seen.left[1].x, 608.0);  // LED 2, in the kit's order
  EXPECT_EQ(g_seen.left[2].x, -1.0);
  EXPECT_EQ(g_seen.left[3].y, -1.0);
  EXPECT_EQ(GetSlot(0).battery, 0x51 % 100);
  EXPECT_EQ(GetSlot(1).battery, 0x52 % 100);
  // Two dots of size 3 in each camera: 12 / (6 x 2).
  EXPECT_DOUBLE_EQ(GetAverageDotSize(), 1.0);
  // The connect handshake of each camera: report type, infrared on.
  int dataReports = 0;
  for (const wiimote_sim::Report& r : wiimote_sim::Reports())
    if (r.bytes == Bytes{0x12, 0x00, 0x33}) ++dataReports;
  EXPECT_EQ(dataReports, 2);
}

TEST_F(WiiMoteTest, SensitivityIsResentOnlyOnChangeOrForce) {
  wiimote_sim::SetScene({{Device(0x61), Device(0x62)}, {}, 50.0});
  Connect();
  ASSERT_TRUE(BothConnected());
  auto levelReports = [] {
    int n = 0;
    for (const wiimote_sim::Report& r : wiimote_sim::Reports()) n += r.bytes[0] == 0x13;
    return n;
  };
  // Each camera's connect handshake runs on its reader thread and may still
  // be sending: wait for both data-report requests before counting.
  auto handshakes = [] {
    int n = 0;
    for (const wiimote_sim::Report& r : wiimote_sim::Reports()) n += r.bytes == Bytes{0x12, 0x00, 0x33};
    return n;
  };
  for (int i = 0; i < 200 && handshakes() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(handshakes(), 2);
  wiimote_sim::ClearReports();
  Data.level = 5;
  UpdateIRSensitivity(false);
  EXPECT_EQ(levelReports(), 6);  // three times on each camera
  UpdateIRSensitivity(false);
  EXPECT_EQ(levelReports(), 6);
  UpdateIRSensitivity(true);
  EXPECT_EQ(levelReports(), 12);
  Data.level = 6;
  UpdateIRSensitivity(false);
  EXPECT_EQ(levelReports(), 18);
  // Each camera got its reports, A first.
  const std::vector<wiimote_sim::Report> all = wiimote_sim::Reports();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().device, 0x61u);
  EXPECT_EQ(all.back().device, 0x62u);
}

// Two WiiMotes placed as the synthetic rig's cameras, calibrated from it; a
// head moves along a line and the tracked head follows it.
TEST_F(WiiMoteTest, ScriptedHeadSeenByTwoCamerasIsTracked) {
  using namespace stereo_rig;
  const std::vector<Vec3> board = {{0, 0, 0}, {178.5, 0, 0}, {0, 122, 0}, {177, 122, 0}};
  const Rig rig = HorizontalRig(200.0);
  const Views v = MakeViews(rig, board, 20, {89, 61, 0}, 1000.0, 0.0, 5);
  std::vector<PlayerPosition> object;
  for (Vec3 p : board) object.push_back(P(p));
  ASSERT_TRUE(StereoCalibration::Calibrate(v.left.data(), v.right.data(), 20, object.data(), 4));
  const Vec3 Q0 = Rectified({-200, 100, 1100}), Q1 = Rectified({200, 100, 1100}), Q2 = Rectified({0, -150, 1000});
  StereoCalibration::PointPair pts[3] = {{{-200, 300, 400}, P(Q0)}, {{200, 300, 400}, P(Q1)}, {{0, 300, 0}, P(Q2)}};
  ASSERT_TRUE(StereoCalibration::SolveThreePoints(pts, 0.0));
  // Pixel-rounded dots: allow the quality bound and the speed.
  StereoCalibration::Data.quality = 1.0;
  LiveReality.irLedCount = 0;
  LiveReality.irMaxSpeed = 1e9;
  tracking::ResetCameraDots();

  auto spec = [](uint64_t id, const Camera& c) {
    wiimote_sim::DeviceSpec d = Device(id);
    d.camera.fx = c.fx;
    d.camera.fy = c.fy;
    d.camera.cx = c.cx;
    d.camera.cy = c.cy;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) d.camera.R[i][j] = c.R.m[i][j];
    d.camera.t[0] = c.t.x;
    d.camera.t[1] = c.t.y;
    d.camera.t[2] = c.t.z;
    return d;
  };
  // The right camera connects first: the stored identity names the left.
  Data.leftIdLow = 0x71;
  Data.leftIdHigh = 0;
  static std::atomic<double> headX{-100.0};
  wiimote_sim::Scene scene;
  scene.devices = {spec(0x72, rig.right), spec(0x71, rig.left)};
  scene.leds = [](double) { return std::vector<std::array<double, 3>>{{headX.load(), 20.0, 950.0}}; };
  scene.reportIntervalMs = 2.0;
  wiimote_sim::SetScene(scene);
  Connect();
  ASSERT_TRUE(BothConnected());
  for (double x : {-100.0, 0.0, 150.0}) {
    headX = x;
    PlayerPosition expected;
    StereoCalibration::TransformToTable(P(Rectified({x, 20.0, 950.0})), expected);
    const bool reached = WaitFor([&] {
      const PlayerPosition got = tracking::TrackedPosition.Load();
      return Norm(V(got) - V(expected)) < 5.0;
    }, 5000);
    const PlayerPosition got = tracking::TrackedPosition.Load();
    EXPECT_TRUE(reached) << x << ": " << got.x << " " << got.y << " " << got.z << " want " << expected.x << " "
                         << expected.y << " " << expected.z;
  }
  StereoCalibration::SetData(nullptr, 0);
}

}  // namespace
