// The flipper tester in this process: JIX attached over the real Newton
// library, a flipper and a ball built in the host's patterns. A test run
// against the positions the world itself reports, the fall through the
// playfield, the hold key and the ball rows, the page's clamps and row
// visibility, and the set-up script text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/interceptions.h"
#include "entry/dllmain.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/ball_storage.h"
#include "physics/contact_trampolines.h"
#include "physics/flipper_ext.h"
#include "physics/flipper_ext_state.h"
#include "physics/flipper_tester.h"
#include "physics/physics_settings.h"
#include "physics_core_world.h"
#include "script/objects/script_objects.h"
#include "win/kernel.h"
#include "windows.h"

namespace {

using namespace physics_test;

constexpr float kFps = 240;
constexpr float kDt = 1.0f / kFps;

class FlipperTester : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
    ResetBallStorage();
    ResetFlipperTester();
    win::ResetKeyState();
    NewtonFrameCount = 100;
    LivePhysics.fps = kFps;
    LivePhysics.flipperOmega = LivePhysics.loadedFlipperOmega = 36;
    LivePhysics.flipperReleaseOmega = 18;
    // Straight down, as the host gives it and as the settings keep it.
    HostGravity() = {0, -18 * 4000, 0};
    for (int i = 0; i < 3; ++i) LivePhysics.hostGravity[i] = HostGravity()[std::size_t(i)];
    LivePhysics.ballGravity = 4000;
    LivePhysics.gravityDirection[0] = 0;
    LivePhysics.gravityDirection[1] = -1;
    LivePhysics.gravityDirection[2] = 0;
    ParseRotationSpeedCharts("");
    BallContactPair = {};
    TableInfo::Width = int32_t(kWidth);
    TableInfo::Length = int32_t(kLength);
  }
  void TearDown() override {
    delete ext_;
    ext_ = nullptr;
    DeleteScriptObjects();
    ResetBallStorage();
    ResetFlipperTester();
    win::ResetKeyState();
    HostGravity() = {0, 0, 0};
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
  }
  // The flipper at physics (0, 0, 300), its blade towards the table's top
  // (z 220 to 300); an extension record so that its hits are measured.
  NewtonBody* MakeFlipper(World& w) {
    NewtonBody* f = w.Flipper(10, 5, 80);
    ext_ = new FlipperExtState(L"LeftFlipper", f);
    return f;
  }
  // Physics steps as the host runs them, each followed by the frame's pass
  // where the test asks for it.
  void Steps(World& w, int n) {
    for (int i = 0; i < n; ++i) NewtonUpdate(w.world, kDt);
  }
  FlipperExtState* ext_ = nullptr;
};

// A passive bounce: the ball dropped onto the blade. The run places it,
// waits for the flipper at rest, releases it, waits for the touch and records
// from then on for the time after the hit; every recorded point is where the
// world had the ball after that step, and the hit's result is the blade's.
TEST_F(FlipperTester, PassiveRunRecordsTheBallsPathAsTheWorldMovedIt) {
  World w;
  w.Floor();
  NewtonBody* flipper = MakeFlipper(w);
  NewtonBody* ball = w.Ball({100, 13.5f, 0});
  FlipperTest.testType = kTestPassive;
  FlipperTest.timeAfterHit = 100;  // 24 steps at 240 per second
  // Above the blade's middle: table (250, 760), 60 high.
  FlipperTest.ballPosX = 250;
  FlipperTest.ballPosY = 760;
  FlipperTest.ballPosZ = 60;
  RunFlipperTest();
  EXPECT_EQ(TestTargetState.testFlipperBody, flipper);
  EXPECT_TRUE(IsFlipperTestRunning());

  std::vector<Vec> trace;  // the ball after every step
  std::vector<int> ticks;
  for (int i = 0; i < 400 && IsFlipperTestRunning(); ++i) {
    Steps(w, 1);
    trace.push_back(Position(ball));
    ticks.push_back(NewtonFrameCount);
  }
  ASSERT_FALSE(IsFlipperTestRunning()) << "the iteration finished";
  EXPECT_EQ(TestTargetState.testBall, ball);
  ASSERT_EQ(TestTrajectories.size(), 1u);
  ASSERT_EQ(TestTrajectories[0].size(), 1u);
  const Trajectory& t = TestTrajectories[0][0];
  // From the touch to timeAfterHit later: 24 steps after the hit's step.
  ASSERT_EQ(t.points.size(), 24u);
  std::size_t first = 0;
  while (first < ticks.size() && ticks[first] != t.startStep) ++first;
  ASSERT_LT(first + t.points.size(), trace.size() + 1) << "the path's start is in the run";
  for (std::size_t k = 0; k < t.points.size(); ++k) {
    const Vec& p = trace[first + k];
    EXPECT_FLOAT_EQ(t.points[k].x, p[0]) << k;
    EXPECT_FLOAT_EQ(t.points[k].y, p[1]) << k;
    EXPECT_FLOAT_EQ(t.points[k].z, p[2]) << k;
  }
  // Released still above the blade's middle, and on it when the path began.
  EXPECT_NEAR(t.points[0].x, 0, 0.5);
  EXPECT_NEAR(t.points[0].z, 260, 0.5);
  EXPECT_LT(t.points[0].y, 35) << "it had come down onto the blade (20 high) plus its radius";
  // The hit's measurement: where on the blade (pivot 0, tip 1) and at what
  // speed, recorded with the firing step.
  ASSERT_EQ(TestResults.size(), 1u);
  EXPECT_GE(TestResults[0].contactPoint, 0.0f);
  EXPECT_LE(TestResults[0].contactPoint, 1.0f);
  EXPECT_GT(TestResults[0].ballSpeed, 0.0f);
  EXPECT_EQ(TestResults[0].fireStep, TestRunState.fireStep);
  // A passive bounce never fires: the host flipper was not asked (there is
  // none), and the blade never left its rest.
  float m[16];
  NewtonBodyGetMatrix(flipper, m);
  EXPECT_NEAR(FlipperBodyAngle(m), 0, 0.5);
}

// Automatic rain drops, one iteration: the flipper (which cannot swing
// here) fires at the touch, misses, and fires once more with the mirrored
// delay, simStep steps earlier; then the run ends.
TEST_F(FlipperTester, SingleIterationRetriesOnceWithTheMirroredDelay) {
  World w;
  w.Floor();
  MakeFlipper(w);
  w.Ball({100, 13.5f, 0});
  FlipperTest.testType = kTestRainAuto;
  FlipperTest.simStep = 3;
  FlipperTest.ballPosX = 250;
  FlipperTest.ballPosY = 760;
  FlipperTest.ballPosZ = 60;
  RunFlipperTest();
  std::vector<int64_t> firings;
  int64_t hitAt = -1;
  int last = TestRunState.testState;
  for (int i = 0; i < 600 && IsFlipperTestRunning(); ++i) {
    Steps(w, 1);
    const int now = TestRunState.testState;
    if (now == kTestSolenoidOn && last != kTestSolenoidOn) {
      firings.push_back(TestRunState.stepCount);
      if (hitAt < 0) hitAt = TestRunState.baseStep + 3;
    }
    last = now;
  }
  EXPECT_TRUE(IsFlipperTestIdle());
  ASSERT_EQ(firings.size(), 2u);
  EXPECT_EQ(firings[0], hitAt) << "fired at the touch";
  EXPECT_EQ(firings[1], hitAt - 3) << "then three steps before it";
}

// Several drops: each iteration places the ball moveBallRightStep further
// right and keeps its own path list.
TEST_F(FlipperTester, EachIterationDropsTheBallFurtherRight) {
  World w;
  w.Floor();
  MakeFlipper(w);
  NewtonBody* ball = w.Ball({100, 13.5f, 0});
  FlipperTest.testType = kTestRainAuto;
  FlipperTest.iterations = 3;
  FlipperTest.moveBallRightStep = 7;
  FlipperTest.timeAfterHit = 20;  // each firing sweep's hit kept briefly
  FlipperTest.ballPosX = 250;
  FlipperTest.ballPosY = 760;
  FlipperTest.ballPosZ = 60;
  RunFlipperTest();
  std::vector<float> placedX;
  int lastIteration = -1;
  for (int i = 0; i < 20000 && IsFlipperTestRunning(); ++i) {
    Steps(w, 1);
    if (TestRunState.ballPhase == kBallWaitRest && TestRunState.iterationIndex != lastIteration) {
      lastIteration = TestRunState.iterationIndex;
      placedX.push_back(Position(ball)[0]);
    }
  }
  EXPECT_TRUE(IsFlipperTestIdle());
  ASSERT_EQ(placedX.size(), 3u);
  EXPECT_NEAR(placedX[0], 0, 1e-3);
  EXPECT_NEAR(placedX[1], 7, 1e-3);
  EXPECT_NEAR(placedX[2], 14, 1e-3);
  EXPECT_EQ(TestTrajectories.size(), 3u);
}

// A ball placed below the playfield stops the run and raises the drop
// height by 0.1 for the next one.
TEST_F(FlipperTester, BallBelowThePlayfieldStopsTheRunAndRaisesTheDrop) {
  World w;
  MakeFlipper(w);
  w.Ball({100, 13.5f, 0});
  FlipperTest.testType = kTestRainAuto;
  FlipperTest.ballPosX = 250;
  FlipperTest.ballPosY = 760;
  FlipperTest.ballPosZ = -50;
  RunFlipperTest();
  Steps(w, 20);
  EXPECT_TRUE(IsFlipperTestIdle());
  EXPECT_NEAR(TestBall.matrix[13], -49.9f, 1e-4);
}

// Without a flipper at the choice the run waits for nothing and Abort
// returns to idle.
TEST_F(FlipperTester, ChoiceBeyondTheJointsRunsWithoutAFlipper) {
  World w;
  MakeFlipper(w);
  NewtonBody* ball = w.Ball({100, 13.5f, 0});
  FlipperTest.flipperChoice = 3;
  RunFlipperTest();
  EXPECT_EQ(TestTargetState.testFlipperBody, nullptr);
  const Vec before = Position(ball);
  Steps(w, 10);
  EXPECT_TRUE(IsFlipperTestRunning());
  EXPECT_FLOAT_EQ(Position(ball)[0], before[0]) << "the ball was never placed";
  AbortFlipperTest();
  EXPECT_TRUE(IsFlipperTestIdle());
}

// The hold key takes the ball next to the flipper as the test ball with its
// state; while the key is down no force acts on it.
TEST_F(FlipperTester, HoldKeyCapturesTheBallAndKeepsItStill) {
  World w;
  w.Floor();
  MakeFlipper(w);
  NewtonBody* ball = w.Ball({30, 200, 250});
  Steps(w, 3);  // falling
  FlipperTest.ballSetPosKey = 'H';
  win::SetKeyDown('H', true);
  FlipperTestFrame();
  EXPECT_EQ(TestTargetState.testBall, ball);
  const Vec at = Position(ball);
  EXPECT_FLOAT_EQ(TestBall.matrix[12], at[0]);
  EXPECT_FLOAT_EQ(TestBall.matrix[13], at[1]);
  EXPECT_FLOAT_EQ(TestBall.matrix[14], at[2]);
  EXPECT_LT(TestBall.velocity[1], -1.0f) << "the velocity it had";
  EXPECT_TRUE(IsTestBallHeld(ball));
  Steps(w, 20);
  EXPECT_NEAR(Position(ball)[1], at[1], 0.01) << "held: no gravity";
  win::SetKeyDown('H', false);
  FlipperTestFrame();
  EXPECT_FALSE(IsTestBallHeld(ball));
  Steps(w, 20);
  EXPECT_LT(Position(ball)[1], at[1] - 1) << "let go, it falls";
}

// While a ball row is selected the test ball stays at its start; the first
// step after the selection left launches it with the set velocity.
TEST_F(FlipperTester, BallRowsHoldTheBallAndLeavingThemLaunchesIt) {
  World w;
  MakeFlipper(w);
  NewtonBody* ball = w.Ball({30, 200, 250});
  FlipperTest.ballPosX = 200;  // physics x -50
  FlipperTest.ballPosY = 600;  // physics z 100
  FlipperTest.ballPosZ = 40;
  FlipperTest.ballVelocity = 300;
  FlipperTest.ballDirection = 90;  // along +x
  TestTargetState.testBall = ball;
  TrackBallPositionEditing(0, kIdTestBallRows);
  PlaceTestBallWhileEditing(0, kIdTestBallRows);
  FlipperTestFrame();
  EXPECT_TRUE(IsTestBallHeld(ball));
  for (int i = 0; i < 5; ++i) {
    TrackBallPositionEditing(0, kIdTestBallRows);
    Steps(w, 1);
    FlipperTestFrame();
    const Vec p = Position(ball);
    EXPECT_NEAR(p[0], -50, 1e-3);
    EXPECT_NEAR(p[1], 40, 1e-3);
    EXPECT_NEAR(p[2], 100, 1e-3);
  }
  // Another row is selected: the next step launches the ball.
  TrackBallPositionEditing(0, kIdSelectedFlipper);
  FlipperTestFrame();
  EXPECT_FALSE(IsTestBallHeld(ball));
  Steps(w, 1);  // the launch
  Steps(w, 1);
  const Vec v = Velocity(ball);
  EXPECT_NEAR(v[0], 300, 1) << "the row's velocity and direction";
  EXPECT_NEAR(v[2], 0, 1);
  EXPECT_GT(Position(ball)[0], -50 + 1);
}

// Editing the ball rows moves the ball to the typed place; a captured state
// is written back into the rows.
TEST_F(FlipperTester, PlacingWhileEditingFollowsTheRowsAndTheCapturedState) {
  World w;
  MakeFlipper(w);
  NewtonBody* ball = w.Ball({30, 200, 250});
  TestTargetState.testBall = ball;
  FlipperTest.ballPosX = 260;
  FlipperTest.ballPosY = 520;
  FlipperTest.ballPosZ = 33;
  PlaceTestBall();
  Vec p = Position(ball);
  EXPECT_NEAR(p[0], 10, 1e-4);
  EXPECT_NEAR(p[1], 33, 1e-4);
  EXPECT_NEAR(p[2], 20, 1e-4);
  // A captured state: velocity (3, 0, 4) and a new place.
  TestBall.matrix[12] = -100;
  TestBall.matrix[13] = 15;
  TestBall.matrix[14] = -400;
  TestBall.velocity[0] = 3;
  TestBall.velocity[1] = 0;
  TestBall.velocity[2] = 4;
  PlaceTestBall();
  EXPECT_NEAR(FlipperTest.ballPosX, 150, 1e-4);
  EXPECT_NEAR(FlipperTest.ballPosY, 100, 1e-4);
  EXPECT_NEAR(FlipperTest.ballPosZ, 15, 1e-4);
  EXPECT_NEAR(FlipperTest.ballVelocity, 5, 1e-4);
  EXPECT_NEAR(FlipperTest.ballDirection, std::atan2(3.0, 4.0) * 180 / M_PI, 1e-3);
}

// At game end the bodies are gone: the run stops and forgets them.
TEST_F(FlipperTester, GameEndForgetsTheBodiesAndStopsTheRun) {
  {
    World w;
    MakeFlipper(w);
    w.Ball({100, 13.5f, 0});
    RunFlipperTest();
    Steps(w, 3);
    ASSERT_NE(TestTargetState.testBall, nullptr);
    delete ext_;
    ext_ = nullptr;
  }
  ResetBallStorage();  // the game's end
  EXPECT_EQ(TestTargetState.testBall, nullptr);
  EXPECT_EQ(TestTargetState.testFlipperBody, nullptr);
  EXPECT_TRUE(IsFlipperTestIdle());
}

// A contact of the test ball with the test flipper raises the hit flag;
// other pairs do not.
TEST_F(FlipperTester, OnlyTheTestPairRaisesTheHitFlag) {
  int a = 0, b = 0, c = 0;
  const auto* ball = reinterpret_cast<const NewtonBody*>(&a);
  const auto* flipper = reinterpret_cast<const NewtonBody*>(&b);
  const auto* other = reinterpret_cast<const NewtonBody*>(&c);
  TestTargetState.testBall = ball;
  TestTargetState.testFlipperBody = flipper;
  NoteFlipperTestContact(ball, other);
  EXPECT_FALSE(TestRunState.ballHit);
  NoteFlipperTestContact(flipper, ball);
  EXPECT_TRUE(TestRunState.ballHit);
}

// ---- the page's clamps and visibility ------------------------------------------

TEST(FlipperTesterSettings, ClampsKeepEveryValueInItsRange) {
  struct Case {
    int type, iterations;
    float move;
    int delay, simStep;
    double after;
    int wantIterations;
    float wantMove;
    int wantDelay, wantSimStep;
    double wantAfter;
  } cases[] = {
      {0, 0, -500, -3, 0, 0, 1, -100, 0, 1, 1},
      {1, 101, 500, 1001, 1001, 6000, 100, 100, 1000, 1000, 5000},
      {2, 50, 5, 7, 9, 700, 1, 5, 7, 9, 700},  // Inlane: exactly one
      {3, 50, 5, 7, 9, 700, 50, 5, 7, 9, 700},
  };
  for (const Case& c : cases) {
    ResetFlipperTester();
    FlipperTest.flipperChoice = 4;
    FlipperTest.testType = c.type;
    FlipperTest.iterations = c.iterations;
    FlipperTest.moveBallRightStep = c.move;
    FlipperTest.solenoidOnDelay = c.delay;
    FlipperTest.simStep = c.simStep;
    FlipperTest.timeAfterHit = c.after;
    EXPECT_TRUE(ClampFlipperTestSettings());
    EXPECT_EQ(FlipperTest.iterations, c.wantIterations) << c.type;
    EXPECT_EQ(FlipperTest.moveBallRightStep, c.wantMove) << c.type;
    EXPECT_EQ(FlipperTest.solenoidOnDelay, c.wantDelay) << c.type;
    EXPECT_EQ(FlipperTest.simStep, c.wantSimStep) << c.type;
    EXPECT_EQ(FlipperTest.timeAfterHit, c.wantAfter) << c.type;
    EXPECT_EQ(graphRequest, 4) << "the chosen flipper's graph";
  }
  ResetFlipperTester();
}

TEST(FlipperTesterSettings, RowsShowByTestType) {
  // Per type: iterations/move, solenoid delay, sim step.
  const bool shown[4][3] = {{true, false, true}, {true, true, false}, {false, false, true}, {true, false, false}};
  const int32_t ids[3] = {kIdTestIterations, kIdTestSolenoidDelay, kIdTestSimStep};
  for (int type = 0; type < 4; ++type) {
    FlipperTest.testType = type;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(IsTestParamVisible(ids[k], 0), shown[type][k]) << type << " " << k;
      EXPECT_EQ(IsTestParamHidden(ids[k], 0), !shown[type][k]) << type << " " << k;
    }
    EXPECT_TRUE(IsTestParamVisible(kIdTestBallRows, 0));
  }
  ResetFlipperTester();
}

// Starting: one mirrored retry only for a single iteration; the user type
// waits for its own delay.
TEST(FlipperTesterSettings, StartSetsRetryAndFiringFromTheSettings) {
  struct Case {
    int type, iterations, delay, simStep;
    int retry, state;
    int64_t fireStep;
  } cases[] = {
      {0, 1, 0, 3, 3, kTestWaitHit, 0},
      {0, 4, 0, 3, 1, kTestWaitHit, 0},
      {1, 1, 40, 3, 3, kTestWaitFire, 37},
  };
  for (const Case& c : cases) {
    ResetFlipperTester();
    FlipperTest.testType = c.type;
    FlipperTest.iterations = c.iterations;
    FlipperTest.solenoidOnDelay = c.delay;
    FlipperTest.simStep = c.simStep;
    RunFlipperTest();
    EXPECT_EQ(TestRunState.retryFlags, c.retry) << c.type << "/" << c.iterations;
    EXPECT_EQ(TestRunState.testState, c.state);
    EXPECT_EQ(TestRunState.ballPhase, kBallPlace);
    EXPECT_EQ(TestTrajectories.size(), std::size_t(c.iterations));
    if (c.state == kTestWaitFire) { EXPECT_EQ(TestRunState.fireStep, c.fireStep); }
  }
  ResetFlipperTester();
}

// ---- the set-up script ------------------------------------------------------------

TEST(FlipperSetupScript, OneFlipperWithAChangedMassGivesTheGoldenText) {
  FlipperSetupEntry left{L"LeftFlipper", {}};
  left.settings.mass = 1.5f;
  left.settings.massChanged = true;
  left.settings.releaseOmega = 18;
  const std::string golden =
      "Dim LeftFlipperExt\n"
      "Sub JIX_Init()\n"
      "\tSet LeftFlipperExt       = xJIX.Flipper(\"LeftFlipper\")\n"
      "\tLeftFlipperExt.Mass      =        1.5\n"
      "End Sub\n"
      "\n"
      "Sub LeftFlipper_prehit()\n"
      "\tOnPreHitFlipperSettings LeftFlipperExt\n"
      "End Sub\n"
      "\n"
      "' === Dynamic Flipper Settings ===\n"
      "Sub OnPreHitFlipperSettings(FlipperExt)\n"
      "\t' Add flipper params moddifications here\n"
      "End Sub\n";
  EXPECT_EQ(BuildFlipperSetupScript({left}, 18), golden);
}

TEST(FlipperSetupScript, EveryChangedValueGetsItsLineInOrder) {
  FlipperSetupEntry a{L"RightFlipper", {}};
  a.settings = {40, 72.5f, 20, 0.55f, 0.125f, 0.2f, 0.123456f, false, true, true};
  FlipperSetupEntry b{L"UpperLeftFlipperLong", {}};
  b.settings.releaseOmega = 18;
  const std::string golden =
      "Dim RightFlipperExt, UpperLeftFlipperLongExt\n"
      "Sub JIX_Init()\n"
      "\tSet RightFlipperExt      = xJIX.Flipper(\"RightFlipper\")\n"
      "\tSet UpperLeftFlipperLongExt   = xJIX.Flipper(\"UpperLeftFlipperLong\")\n"
      "\tRightFlipperExt.Omega    =       72.5\n"
      "\tRightFlipperExt.ReleaseOmega    =         20\n"
      "\tRightFlipperExt.SetMaterial       0.55,      0.125,        0.2,    0.12346\n"
      "End Sub\n"
      "\n"
      "Sub RightFlipper_prehit()\n"
      "\tOnPreHitFlipperSettings RightFlipperExt\n"
      "End Sub\n"
      "\n"
      "Sub UpperLeftFlipperLong_prehit()\n"
      "\tOnPreHitFlipperSettings UpperLeftFlipperLongExt\n"
      "End Sub\n"
      "\n"
      "' === Dynamic Flipper Settings ===\n"
      "Sub OnPreHitFlipperSettings(FlipperExt)\n"
      "\t' Add flipper params moddifications here\n"
      "End Sub\n";
  EXPECT_EQ(BuildFlipperSetupScript({a, b}, 18), golden);
}

// A table's flipper name with a quote and a line break stays inside its
// string and makes no identifier of its own.
TEST(FlipperSetupScript, NamesAreEscapedForStringsAndIdentifiers) {
  FlipperSetupEntry f{L"Bad\"Name\n End Sub", {}};
  f.settings.releaseOmega = 18;
  const std::string s = BuildFlipperSetupScript({f}, 18);
  EXPECT_NE(s.find("Dim Bad_Name__End_SubExt\n"), std::string::npos) << s;
  EXPECT_NE(s.find("\tSet Bad_Name__End_SubExt   = xJIX.Flipper(\"Bad\"\"Name\" & ChrW(10) & \" End Sub\")\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("\nSub Bad_Name__End_Sub_prehit()\n"), std::string::npos) << s;
  // Every line is one of the script's own: no line starts with the name's
  // rest.
  EXPECT_EQ(s.find("\n End Sub"), std::string::npos) << s;
  FlipperSetupEntry digit{L"2ndFlipper", {}};
  digit.settings.releaseOmega = 18;
  EXPECT_EQ(BuildFlipperSetupScript({digit}, 18).rfind("Dim F2ndFlipperExt\n", 0), 0u);
}

TEST(FlipperSetupScript, NoExtensionsGiveAnEmptyText) { EXPECT_EQ(BuildFlipperSetupScript({}, 18), ""); }

}  // namespace
