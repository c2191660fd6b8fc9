// Infrared dots: the head choice over designed candidates, board capture on
// the fake clock, the screen targets, the three-point steps, and the whole
// chain from dots of a synthetic stereo rig to the head in table units.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <atomic>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "files/fpt_file_reader/table_info.h"
#include "settings/host_player_settings.h"
#include "stereo_rig.h"
#include "tracking/calibration_files.h"
#include "tracking/camera_dots.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"

using namespace tracking;
namespace fs = std::filesystem;

namespace {

// Candidates designed per (left dot, right dot): dot x values are indices.
struct Designed {
  PlayerPosition camera;
  double error = 0.0;
};
std::map<std::pair<int, int>, Designed> g_design;
std::vector<std::string> g_messages;
int g_calls = 0;
double DesignedSolver(const Dot& l, const Dot& r, PlayerPosition& out) {
  ++g_calls;
  auto it = g_design.find({int(l.x), int(r.x)});
  if (it == g_design.end()) {
    out = {0, 0, -1};
    return 1e9;
  }
  out = it->second.camera;
  return it->second.error;
}

DotList Dots(int n) {
  DotList d;
  for (int i = 0; i < 4; ++i) d.dots[i] = i < n ? Dot{double(i), 100.0} : Dot{-1, -1};
  d.count = n;
  return d;
}

class CameraDots : public ::testing::Test {
 protected:
  void SetUp() override {
    win::SetClock(&clock);
    InitSampleRing();
    ResetCameraDots();
    StereoCalibration::SetData(nullptr, 0);
    // Tracker (x, y, z) to table (x, -y, z).
    StereoCalibration::PointPair pts[3] = {{{0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, 0, -1}}};
    ASSERT_TRUE(StereoCalibration::SolveThreePoints(pts, 0.0));
    // A 40-inch screen height over a 400-unit table: 10 table units per inch.
    Reality::SetGeometry({600, 800, 400, 0, 0});
    LiveReality.screenDiagonalIn = 50.0;
    ASSERT_NEAR(Reality::InchesToTableUnits(1.0), 10.0, 1e-12);
    g_design.clear();
    g_calls = 0;
    TrackedPosition.Store({});
    RawMid.Store({});
    LastPushMs = 0;
    TwoEyesPushMs = 0;
    state = TriangulationState{};
    GetTimeMs();  // the library clock starts at its first reading
    AdvanceMs(1000);
    calib::Message = [](const char* text) { g_messages.push_back(text); };
    g_messages.clear();
  }
  void TearDown() override {
    ResetSampleRing();
    StereoCalibration::SetData(nullptr, 0);
    win::SetClock(nullptr);
  }
  void AdvanceMs(double ms) { clock.Advance(int64_t(ms * 1e6)); }
  void Run(int nl, int nr) { TriangulateHeadWith(Dots(nl), Dots(nr), settings, 1.0, DesignedSolver, state); }
  static PlayerPosition Table(PlayerPosition cam) { return {cam.x, -cam.y, cam.z}; }

  win::FakeClock clock;
  TriangulationSettings settings;
  TriangulationState state;
};

TEST_F(CameraDots, OneLedFirstPickIsHighestThenClosestWithinTheSpeedLimit) {
  // 3 left x 2 right: six pairs. The highest is behind the cameras (z < 0)
  // and one more misses the error bound (5 x quality 1).
  g_design[{0, 0}] = {{10, 500, 50}, 0.0};
  g_design[{0, 1}] = {{20, 900, -5}, 0.0};
  g_design[{1, 0}] = {{30, 700, 60}, 4.9};
  g_design[{1, 1}] = {{40, 800, 70}, 5.1};
  g_design[{2, 0}] = {{50, 300, 80}, 0.0};
  g_design[{2, 1}] = {{60, 650, 90}, 0.0};
  Run(3, 2);
  EXPECT_EQ(g_calls, 6);
  EXPECT_FALSE(state.firstPick);
  EXPECT_EQ(TrackedPosition.Load(), Table({30, 700, 60}));
  EXPECT_EQ(RawMid.Load(), (PlayerPosition{30, 700, 60}));
  EXPECT_EQ(LastPushMs.load(), GetTimeMs());

  // The same time again: nothing taken.
  g_design[{1, 0}] = {{31, 700, 60}, 0.0};
  Run(3, 2);
  EXPECT_EQ(TrackedPosition.Load(), Table({30, 700, 60}));

  // 100 ms later the closest point wins, 5 inches away: 50 in/s.
  AdvanceMs(100);
  g_design[{1, 0}] = {{30, 750, 60}, 0.0};
  g_design[{2, 1}] = {{30, 660, 60}, 0.0};  // 40 units: closer
  Run(3, 2);
  EXPECT_EQ(TrackedPosition.Load(), Table({30, 660, 60}));

  // A jump of 30 inches in 100 ms is refused and changes nothing.
  AdvanceMs(100);
  const double before = LastPushMs.load();
  g_design.clear();
  g_design[{0, 0}] = {{30, 960, 60}, 0.0};
  Run(1, 1);
  EXPECT_EQ(TrackedPosition.Load(), Table({30, 660, 60}));
  EXPECT_EQ(LastPushMs.load(), before);
}

TEST_F(CameraDots, TwoLedsEyePlacement) {
  settings.irLedCount = 1;
  settings.eyeSeparationCm = 2.0 * 2.54;  // half = 10 table units
  // Four distinct dots give two candidates: taken without a search.
  const PlayerPosition a{100, 400, 50}, b{80, 400, 50};  // 20 units apart
  g_design[{0, 0}] = {a, 0.0};
  g_design[{1, 1}] = {b, 0.0};
  struct Case {
    int eye;
    PlayerPosition expected;  // table
  } cases[] = {{1, Table({90, 400, 50})}, {0, Table(b)}, {2, Table(a)}};
  for (const Case& c : cases) {
    settings.irEye = c.eye;
    AdvanceMs(50);
    state.lastHead = Table({90, 400, 50});
    Run(2, 2);
    EXPECT_EQ(TrackedPosition.Load(), c.expected) << c.eye;
    EXPECT_EQ(RawLeftEye.Load(), b);  // smaller table x
    EXPECT_EQ(RawRightEye.Load(), a);
    EXPECT_EQ(TwoEyesPushMs.load(), GetTimeMs());
    EXPECT_EQ(state.previousPairSum, 0.0);  // no search, no previous pair
    EXPECT_EQ(state.previousPair[0], PlayerPosition{});
  }
  // LEDs under one table unit apart are refused.
  AdvanceMs(50);
  g_design[{1, 1}] = {{100.5, 400, 50}, 0.0};
  const PlayerPosition kept = TrackedPosition.Load();
  Run(2, 2);
  EXPECT_EQ(TrackedPosition.Load(), kept);
  // One camera with a single dot: nothing in the two-LED mode.
  AdvanceMs(50);
  g_design[{1, 1}] = {b, 0.0};
  Run(2, 1);
  EXPECT_EQ(TrackedPosition.Load(), kept);
}

TEST_F(CameraDots, TwoLedSearchPrefersALevelPairAndRemembersIt) {
  settings.irLedCount = 1;
  settings.irEye = 1;
  // Every pair of 3 x 3 dots is plausible; the two LEDs are (0,0) and
  // (1,1); (2,2) is a reflection level with neither but far below.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) g_design[{i, j}] = {{double(400 + 40 * i + 7 * j), 300.0 + 60 * j, 50}, 0.0};
  g_design[{0, 0}] = {{100, 400, 50}, 0.0};
  g_design[{1, 1}] = {{130, 400, 50}, 0.0};
  g_design[{2, 2}] = {{110, 50, 50}, 0.0};
  state.lastHead = Table({115, 400, 50});
  Run(3, 3);
  EXPECT_EQ(TrackedPosition.Load(), Table({115, 400, 50}));
  EXPECT_EQ(state.previousPair[0], Table({100, 400, 50}));
  EXPECT_EQ(state.previousPair[1], Table({130, 400, 50}));
  EXPECT_DOUBLE_EQ(state.previousPairSum, 60.0);
  // Next frame the pair nearest the previous one wins over another pair
  // just as level and as wide elsewhere.
  AdvanceMs(50);
  g_design[{0, 0}] = {{102, 405, 50}, 0.0};
  g_design[{1, 1}] = {{132, 405, 50}, 0.0};
  g_design[{0, 1}] = {{300, 401, 50}, 0.0};
  g_design[{1, 0}] = {{270, 401, 50}, 0.0};
  Run(3, 3);
  EXPECT_EQ(TrackedPosition.Load(), Table({117, 405, 50}));
  EXPECT_EQ(state.previousPair[0], Table({102, 405, 50}));
}

TEST_F(CameraDots, BoardCaptureGateSortAndLimit) {
  const Dot board[4] = {{500, 100}, {100, 300}, {510, 320}, {90, 120}};
  const Dot sorted[4] = {{90, 120}, {500, 100}, {100, 300}, {510, 320}};
  Dot right[4];
  for (int i = 0; i < 4; ++i) right[i] = {board[i].x + 30, board[i].y};
  OnCamDots(board, 3, right, 4);
  EXPECT_FALSE(BoardInView);
  EXPECT_EQ(calib::Board.count, 0);
  OnCamDots(board, 4, right, 4);
  EXPECT_TRUE(BoardInView);
  ASSERT_EQ(calib::Board.count, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(calib::Board.left[0][i].x, sorted[i].x) << i;
    EXPECT_EQ(calib::Board.left[0][i].y, sorted[i].y) << i;
    EXPECT_EQ(LeftDots.dots[i].x, sorted[i].x);  // the live list is sorted too
    EXPECT_EQ(calib::Board.right[0][i].x, sorted[i].x + 30);
  }
  AdvanceMs(399);
  OnCamDots(board, 4, right, 4);
  EXPECT_EQ(calib::Board.count, 1);
  AdvanceMs(1);
  Dot far[4] = {board[0], board[1], board[2], {10001, 5}};
  OnCamDots(far, 4, right, 4);
  EXPECT_EQ(calib::Board.count, 1);
  OnCamDots(board, 4, right, 4);
  EXPECT_EQ(calib::Board.count, 2);
  for (int i = 0; i < 40; ++i) {
    AdvanceMs(400);
    OnCamDots(board, 4, right, 4);
  }
  EXPECT_EQ(calib::Board.count, calib::kBoardSamples);
  // More dots than a block holds are taken as four.
  OnCamDots(board, 9, right, -3);
  EXPECT_EQ(LeftDots.count, 4);
  EXPECT_EQ(RightDots.count, 0);
}

TEST(ScreenTargets, HandWorkedExample) {
  calib::ScreenGeometry g;
  g.viewWidth = 1920;
  g.viewHeight = 1080;
  g.slantedLength = 2000;
  g.tableWidth = 1000;
  g.registryWidth = 1920;
  g.registryHeight = 1080;
  g.screenDiagonalIn = 40;
  g.shiftY = 2;
  g.frontGlassPos = 1;
  g.rearGlassPos = 4;
  g.unitsPerInch = 50;
  const calib::ScreenTargets t = calib::ComputeTargets(g);
  // C = min(1080 / 2000, 1920 / 1000) = 0.54 pixels per unit.
  EXPECT_NEAR(t.target[0].x, -(540.0 - 15.0) / 0.54, 1e-9);
  EXPECT_NEAR(t.target[0].z, (960.0 - 15.0) / 0.54, 1e-9);
  EXPECT_NEAR(t.target[1].x, (540.0 - 15.0) / 0.54, 1e-9);
  EXPECT_EQ(t.target[0].y, 150.0);
  EXPECT_EQ(t.target[2].x, 0.0);
  EXPECT_EQ(t.target[2].z, 0.0);
  // The longer side of a 16:9 40-inch screen is 34.86 inches.
  const double u = 1920.0 / 1080.0;
  EXPECT_NEAR(t.tilt, std::atan2(3.0, 40.0 * u / std::sqrt(u * u + 1)), 1e-12);
  EXPECT_NEAR(40.0 * u / std::sqrt(u * u + 1), 34.863, 1e-3);
}

TEST_F(CameraDots, ThreePointsExtrapolateRefuseDegenerateAndWriteWhole) {
  const fs::path dir = fs::path(testing::TempDir()) / ("threepoints_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "set3points.dat").string();
  calib::BoardData = calib::DefaultBoardData();
  // The screen the targets lie on: 600 x 800 showing a 300 x 400 table.
  const HostPlayerSettingsRecord savedHost = HostPlayerSettings;
  HostPlayerSettings.Width = 600, HostPlayerSettings.Height = 800, HostPlayerSettings.RotateDegrees = 0;
  TableInfo::Width = 300, TableInfo::Length = 400, TableInfo::HeightA = TableInfo::HeightB = 0;
  const double corners[4][2] = {{115, 215}, {965, 215}, {540, 515}, {0, 0}};
  // On one line: refused, nothing saved, nothing changed.
  const double line[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  EXPECT_FALSE(calib::SetCheckerboard3Points(line, corners, file.c_str()));
  const double spot[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_FALSE(calib::SetCheckerboard3Points(spot, corners, file.c_str()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(calib::BoardData.calibrationInForce, 0);
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0], "Three points refused: they lie at one spot or on one line");
  // M0..M2 measured at the corners; the screen is the tracker's z = 100
  // plane, 0.1 tracker units per HUD unit, HUD y running down as -y.
  const double m[9] = {11.5, -21.5, 100, 96.5, -21.5, 100, 54, -51.5, 100};
  EXPECT_TRUE(calib::SetCheckerboard3Points(m, corners, file.c_str()));
  ASSERT_EQ(fs::file_size(file), 136u);
  const double* s = &calib::BoardData.screenPoint[0][0];
  EXPECT_NEAR(s[0], 1.5, 1e-9);  // HUD (15, 15)
  EXPECT_NEAR(s[1], -1.5, 1e-9);
  EXPECT_NEAR(s[3], 106.5, 1e-9);  // HUD (1065, 15)
  EXPECT_NEAR(s[4], -1.5, 1e-9);
  // Three equal z: the third point moves to the middle of the first two,
  // 1000 behind.
  EXPECT_EQ(s[2], 0.0);
  EXPECT_EQ(s[5], 0.0);
  EXPECT_NEAR(s[6], 54.0, 1e-9);
  EXPECT_NEAR(s[7], -1.5, 1e-9);
  EXPECT_EQ(s[8], -1000.0);
  EXPECT_EQ(calib::BoardData.calibrationInForce, 2);
  // In force: the first screen point lands on its target.
  const calib::ScreenTargets targets = calib::ComputeTargets(calib::CurrentScreenGeometry());
  PlayerPosition mapped;
  StereoCalibration::TransformToTable({s[0], s[1], s[2]}, mapped);
  EXPECT_NEAR(mapped.x, targets.target[0].x, 1e-6);
  EXPECT_NEAR(mapped.y, targets.target[0].y, 1e-6);
  EXPECT_NEAR(mapped.z, targets.target[0].z, 1e-6);
  // Points that pass the first look but give no transform (no view size:
  // every target at one spot) are refused too, and change nothing.
  const CalibrationBoardData kept = calib::BoardData;
  HostPlayerSettings.Width = 0;
  const double other[9] = {11.5, -21.5, 90, 96.5, -21.5, 95, 54, -51.5, 100};
  g_messages.clear();
  EXPECT_FALSE(calib::SetCheckerboard3Points(other, corners, file.c_str()));
  EXPECT_EQ(std::memcmp(&calib::BoardData, &kept, sizeof kept), 0);
  StereoCalibration::TransformToTable({s[0], s[1], s[2]}, mapped);
  EXPECT_NEAR(mapped.x, targets.target[0].x, 1e-6) << "the old transform stays";
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages.back(), calib::kPointsRefused);
  HostPlayerSettings.Width = 600;
  // A folder that is not there: nothing written, the steps still run.
  const std::string missing = (dir / "no" / "set3points.dat").string();
  EXPECT_TRUE(calib::SetCheckerboard3Points(m, corners, missing.c_str()));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(std::any_of(g_messages.begin(), g_messages.end(), [](const std::string& m) {
    return m.rfind("set3points.dat could not be written", 0) == 0;
  }));
  HostPlayerSettings = savedHost;
  fs::remove_all(dir);
}

std::string Said(const char* text) { return text ? text : ""; }

// New points that give no transform are refused with their reason on every
// path; the record, the calibration in force and the transform stay.
TEST_F(CameraDots, PointsThatGiveNoTransformAreRefusedAndTheOldCalibrationStays) {
  using namespace stereo_rig;
  const HostPlayerSettingsRecord savedHost = HostPlayerSettings;
  HostPlayerSettings.Width = 600, HostPlayerSettings.Height = 800, HostPlayerSettings.RotateDegrees = 0;
  TableInfo::Width = 300, TableInfo::Length = 400, TableInfo::HeightA = TableInfo::HeightB = 0;
  const std::vector<Vec3> board = {{0, 0, 0}, {178.5, 0, 0}, {0, 122, 0}, {177, 122, 0}};
  const Rig rig = HorizontalRig(200.0);
  const Views v = MakeViews(rig, board, 20, {89, 61, 0}, 1000.0, 0.0, 5);
  std::vector<PlayerPosition> object;
  for (Vec3 p : board) object.push_back(P(p));
  ASSERT_TRUE(StereoCalibration::Calibrate(v.left.data(), v.right.data(), 20, object.data(), 4));
  auto pairsAt = [&](const Vec3 (&at)[3], double out[3][4]) {
    for (int i = 0; i < 3; ++i) {
      const Dot l = rig.left.Project(at[i]), r = rig.right.Project(at[i]);
      out[i][0] = l.x, out[i][1] = l.y, out[i][2] = r.x, out[i][3] = r.y;
    }
  };
  double good[3][4], spot[3][4];
  pairsAt({{-150, 100, 1000}, {150, 100, 1000}, {0, -100, 900}}, good);
  pairsAt({{20, 30, 1000}, {20, 30, 1000}, {20, 30, 1000}}, spot);
  calib::BoardData = calib::DefaultBoardData();
  ASSERT_EQ(Said(calib::UseDotPairs(good)), "");
  EXPECT_EQ(calib::BoardData.calibrationInForce, 1);
  EXPECT_EQ(std::memcmp(calib::BoardData.dotPair, good, sizeof good), 0);

  const double spotPoints[3][3] = {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}};
  const double linePoints[3][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  const double noPoints[3][3] = {};
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* returned;  // what the Use* step gives back, null for the Apply steps
  };
  const char* got = nullptr;
  const Case cases[] = {
      {"dot pairs at one spot", [&] { got = calib::UseDotPairs(spot); }, calib::kPointsRefused},
      {"screen points at one spot", [&] { got = calib::UseThreePoints(spotPoints); }, calib::kPointsRefused},
      {"screen points on one line", [&] { got = calib::UseThreePoints(linePoints); }, calib::kPointsRefused},
      {"no screen points", [&] { got = calib::UseThreePoints(noPoints); }, calib::kPointsRefused},
      // A record whose other points cannot be solved, forced as the set-up
      // and the reset do.
      {"forced three points at one spot",
       [&] {
         std::memcpy(calib::BoardData.screenPoint, spotPoints, sizeof spotPoints);
         calib::ApplyThreePoints(true);
       },
       nullptr},
      {"forced board pairs at one spot",
       [&] {
         std::memcpy(calib::BoardData.dotPair, spot, sizeof spot);
         calib::ApplyBoardCalibration(true);
       },
       nullptr},
  };
  const PlayerPosition probe{30, -40, 950};
  PlayerPosition before, after;
  StereoCalibration::TransformToTable(probe, before);
  for (const Case& c : cases) {
    const CalibrationBoardData kept = calib::BoardData;
    g_messages.clear();
    got = nullptr;
    c.run();
    EXPECT_EQ(Said(got), Said(c.returned)) << c.what;
    EXPECT_EQ(calib::BoardData.calibrationInForce, 1) << c.what;
    if (c.returned) {
      EXPECT_EQ(std::memcmp(&calib::BoardData, &kept, sizeof kept), 0) << c.what;
    }
    ASSERT_TRUE(StereoCalibration::IsTransformValid()) << c.what;
    StereoCalibration::TransformToTable(probe, after);
    EXPECT_EQ(after.x, before.x) << c.what;
    EXPECT_EQ(after.z, before.z) << c.what;
    EXPECT_EQ(g_messages.size(), 1u) << c.what;
    calib::BoardData = kept;
  }
  // Without a camera calibration the dot pairs cannot be solved at all.
  StereoCalibration::SetData(nullptr, 0);
  const CalibrationBoardData kept = calib::BoardData;
  EXPECT_EQ(Said(calib::UseDotPairs(good)), calib::kCamerasNotCalibrated);
  EXPECT_EQ(std::memcmp(&calib::BoardData, &kept, sizeof kept), 0);
  HostPlayerSettings = savedHost;
}

// Dots of a synthetic rig for known head positions, through the push path,
// land on the head in table units within 1 mm (the rig is in millimetres).
TEST_F(CameraDots, SyntheticDotsTriangulateToTheKnownHead) {
  using namespace stereo_rig;
  const std::vector<Vec3> board = {{0, 0, 0}, {178.5, 0, 0}, {0, 122, 0}, {177, 122, 0}};
  const Rig rig = HorizontalRig(200.0);
  const Views v = MakeViews(rig, board, 20, {89, 61, 0}, 1000.0, 0.0, 5);
  std::vector<PlayerPosition> object;
  for (Vec3 p : board) object.push_back(P(p));
  ASSERT_TRUE(StereoCalibration::Calibrate(v.left.data(), v.right.data(), 20, object.data(), 4));
  // A transform of scale 1: three rectified points to targets as far apart.
  const Vec3 Q0 = Rectified({-200, 100, 1100}), Q1 = Rectified({200, 100, 1100}), Q2 = Rectified({0, -150, 1000});
  StereoCalibration::PointPair pts[3] = {
      {{-200, 300, 400}, P(Q0)}, {{200, 300, 400}, P(Q1)}, {{0, 300, 0}, P(Q2)}};
  ASSERT_TRUE(StereoCalibration::SolveThreePoints(pts, 0.0));
  LiveReality.irLedCount = 0;
  LiveReality.irMaxSpeed = 1e9;
  PushContext ctx;
  const Vec3 path[] = {{0, 0, 900}, {60, -40, 950}, {-80, 30, 1000}, {120, 80, 850}, {-10, -90, 1200}};
  for (Vec3 h : path) {
    AdvanceMs(20);
    const Dot l[4] = {rig.left.Project(h), {-1, -1}, {-1, -1}, {-1, -1}};
    const Dot r[4] = {rig.right.Project(h), {-1, -1}, {-1, -1}, {-1, -1}};
    PushRawCam(ctx, l, 1, r, 1);
    PlayerPosition expected;
    StereoCalibration::TransformToTable(P(Rectified(h)), expected);
    const PlayerPosition got = TrackedPosition.Load();
    EXPECT_LT(Norm(V(got) - V(expected)), 1.0) << h.x << " " << h.y << " " << h.z;
    // The pushed sample carries the same head.
    std::lock_guard<std::mutex> lock(RingMutex);
    EXPECT_LT(Norm(Vec3{Ring.At(0).x, Ring.At(0).y, Ring.At(0).z} - V(expected)), 1.0);
  }
}

// The WiiMote path gives whole pixels: the board views, the three reference
// points of the board calibration and the head's dots all rounded. Half a
// pixel in each dot moves the disparity by up to one pixel, which at depth Z
// moves a point by up to Z^2 / (f b - Z) along the view (f the shorter focal
// length, b the baseline); the head, and each reference point the transform
// is solved from, may be off by that, and the transform carries a reference
// error over to the head in proportion to their distance.
TEST_F(CameraDots, WholePixelDotsTriangulateWithinTheirRoundingBound) {
  using namespace stereo_rig;
  auto round = [](Dot d) { return Dot{std::round(d.x), std::round(d.y)}; };
  const std::vector<Vec3> board = {{0, 0, 0}, {178.5, 0, 0}, {0, 122, 0}, {177, 122, 0}};
  const double baseline = 200.0, f = 1250.0;
  auto along = [&](double z) { return z * z / (f * baseline - z); };
  const Rig rig = HorizontalRig(baseline);
  Views v = MakeViews(rig, board, 20, {89, 61, 0}, 1000.0, 0.0, 5);
  for (Dot& d : v.left) d = round(d);
  for (Dot& d : v.right) d = round(d);
  std::vector<PlayerPosition> object;
  for (Vec3 p : board) object.push_back(P(p));
  ASSERT_TRUE(StereoCalibration::Calibrate(v.left.data(), v.right.data(), 20, object.data(), 4));
  // Three reference points 400 mm apart and their table targets.
  const Vec3 R[3] = {{-200, 100, 1100}, {200, 100, 1100}, {0, -150, 1000}};
  const PlayerPosition targets[3] = {{-200, 300, 400}, {200, 300, 400}, {0, 300, 0}};
  StereoCalibration::DotPair pairs[3];
  for (int i = 0; i < 3; ++i)
    pairs[i] = {targets[i], round(rig.left.Project(R[i])), round(rig.right.Project(R[i]))};
  // Where each head truly is on the table: the same solve on the true points.
  StereoCalibration::PointPair exact[3];
  for (int i = 0; i < 3; ++i) exact[i] = {targets[i], P(R[i])};
  ASSERT_TRUE(StereoCalibration::SolveThreePoints(exact, 0.0));
  LiveReality.irLedCount = 0;
  LiveReality.irMaxSpeed = 1e9;
  const Vec3 path[] = {{0, 0, 900}, {60, -40, 950}, {-80, 30, 1000}, {120, 80, 850}, {-10, -90, 1200}, {33, 17, 1050}};
  std::vector<PlayerPosition> expected;
  for (Vec3 h : path) {
    PlayerPosition e;
    StereoCalibration::TransformToTable(P(h), e);
    expected.push_back(e);
  }
  ASSERT_TRUE(StereoCalibration::SolveBoardPoints(pairs, 0.0));
  double referenceBound = 0;
  for (const Vec3& r : R) referenceBound = std::max(referenceBound, along(r.z) + r.z / (2.0 * f));
  PushContext ctx;
  for (std::size_t i = 0; i < std::size(path); ++i) {
    const Vec3 h = path[i];
    AdvanceMs(20);
    TrackedPosition.Store({});
    const Dot l[4] = {round(rig.left.Project(h)), {-1, -1}, {-1, -1}, {-1, -1}};
    const Dot r[4] = {round(rig.right.Project(h)), {-1, -1}, {-1, -1}, {-1, -1}};
    PushRawCam(ctx, l, 1, r, 1);
    // The head's own rounding, and the references' carried over by the
    // head's distance from them over their 400 mm spacing.
    const double lever = Norm(h - R[0]) / 400.0;
    const double bound = along(h.z) + h.z / (2.0 * f) + 2.0 * referenceBound * (1.0 + lever);
    const double off = Norm(V(TrackedPosition.Load()) - V(expected[i]));
    EXPECT_LT(off, bound) << h.x << " " << h.y << " " << h.z;
  }
}

// Two camera threads report two different heads at once; a reader sees only
// either head, never one triangulated from one thread's left dots and the
// other's right dots.
TEST_F(CameraDots, ConcurrentReportsNeverMixTheirDots) {
  using namespace stereo_rig;
  const std::vector<Vec3> board = {{0, 0, 0}, {178.5, 0, 0}, {0, 122, 0}, {177, 122, 0}};
  const Rig rig = HorizontalRig(200.0);
  const Views v = MakeViews(rig, board, 20, {89, 61, 0}, 1000.0, 0.0, 5);
  std::vector<PlayerPosition> object;
  for (Vec3 p : board) object.push_back(P(p));
  ASSERT_TRUE(StereoCalibration::Calibrate(v.left.data(), v.right.data(), 20, object.data(), 4));
  StereoCalibration::PointPair pts[3] = {{{-200, 300, 400}, P(Rectified({-200, 100, 1100}))},
                                         {{200, 300, 400}, P(Rectified({200, 100, 1100}))},
                                         {{0, 300, 0}, P(Rectified({0, -150, 1000}))}};
  ASSERT_TRUE(StereoCalibration::SolveThreePoints(pts, 0.0));
  StereoCalibration::Data.quality = 1e6;  // every pair plausible: a mixed one too
  LiveReality.irLedCount = 0;
  LiveReality.irMaxSpeed = 1e12;
  win::SetClock(nullptr);  // the real clock: every report a new time
  const Vec3 heads[2] = {{-120, 40, 900}, {150, -60, 1150}};
  PlayerPosition want[2];
  for (int k = 0; k < 2; ++k) StereoCalibration::TransformToTable(P(Rectified(heads[k])), want[k]);
  std::atomic<bool> stop{false};
  std::atomic<long> mixed{0}, seen{0};
  std::thread reader([&] {
    while (!stop) {
      PlayerPosition p;
      {
        // Consistent reads take the writers' lock.
        std::lock_guard<std::mutex> lock(DotsMutex);
        p = TrackedPosition.Load();
      }
      if (p == PlayerPosition{}) continue;
      ++seen;
      if (Norm(V(p) - V(want[0])) > 1.0 && Norm(V(p) - V(want[1])) > 1.0) ++mixed;
    }
  });
  std::vector<std::thread> cameras;
  for (int k = 0; k < 2; ++k)
    cameras.emplace_back([&, k] {
      const Dot l[4] = {rig.left.Project(heads[k]), {-1, -1}, {-1, -1}, {-1, -1}};
      const Dot r[4] = {rig.right.Project(heads[k]), {-1, -1}, {-1, -1}, {-1, -1}};
      for (int i = 0; i < 3000; ++i) OnCamDots(l, 1, r, 1);
    });
  for (std::thread& t : cameras) t.join();
  stop = true;
  reader.join();
  EXPECT_GT(seen.load(), 0);
  EXPECT_EQ(mixed.load(), 0) << "of " << seen.load();
}

}  // namespace
