// The flipper testing tool: the test run's state machine, the hold key, the
// page's clamps and visibility hooks, and the set-up script text.
#include "physics/flipper_tester.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/debug_log.h"  // FormatFixed
#include "core/interceptions.h"
#include "files/fpt_file_reader/table_info.h"
#include "hud/navigation.h"
#include "physics/ball_storage.h"
#include "physics/contact_trampolines.h"  // PhysicsWorld
#include "physics/flipper_ext.h"
#include "physics/physics_settings.h"
#include "windows.h"

// Runs trials of a ball against a flipper: the ball is pinned at a start state until the flipper
// rests, then released, and except in the passive type the solenoid fires at a step that moves
// from trial to trial. RunFlipperTest only arms TestRunState; StepFlipperTest advances it after
// each sub-step through two coupled machines, ballPhase for placing and testState for firing and
// waiting. NoteFlipperTestContact raises the hit flag they read, Record gathers the path, StoreHit
// files it. The remembered body pointers are not owned, so ForgetFlipperTestBodies must run when
// the bodies go. The set-up script builder uses none of this state.
FlipperTestSettings FlipperTest;
// Indexed by FlipperTestType, so the order must follow that enum.
const char* kFlipperTestTypeNames[4] = {"Rain drops (auto)", "Rain drops (user)", "Inlane", "Passive (ball bounce)"};
TestBallState TestBall;
TestTarget TestTargetState;
TestRun TestRunState;
std::vector<std::vector<Trajectory>> TestTrajectories;
Trajectory CurrentTrajectory;
std::vector<FlipperTestResult> TestResults;
FlipperTestResult CurrentTestResult;
bool CurrentTestResultValid = false;
int graphRequest = -1;

namespace {

constexpr float kBoxMargin = 30.0f;

// Ball rows: marked by their hook every frame the page draws, taken over
// once per frame; the hold key, polled once per frame.
bool g_rowsMarked = false;
bool g_rowsSelected = false;
bool g_rowsHeldLastStep = false;
bool g_keyDown = false;
// The joint's settled flag at the previous Record, which lets one settled step still deliver a
// result.
bool g_prevSettled = false;

// What PlaceTestBall compared last time.
struct BallValues {
  float x = 0, y = 0, z = 0, velocity = 0, direction = 0;
};
BallValues g_lastValues;
TestBallState g_lastState;
bool g_placeSeeded = false;

// Steps per second for turning times into step counts. An unusable rate becomes 0, which makes
// both waits in StepTestState end almost at once instead of comparing against NaN.
float Fps() {
  const float fps = LivePhysics.fps;
  return fps > 0.0f && std::isfinite(fps) ? fps : 0.0f;
}

// Table coordinates start at a corner and physics coordinates at the centre, so half the size
// converts between them: with a width of 1000, table x 70 is physics x -430.
float HalfWidth() { return float(TableInfo::Width) * 0.5f; }
float HalfLength() { return float(TableInfo::Length) * 0.5f; }

bool IsActiveBall(const NewtonBody* body) { return body && BallJointList.Contains(body); }

// The index alone does not prove the slot still holds the chosen flipper, so the body remembered
// at the start must match too. The pointer leads into flipperJoints, so callers fetch it anew each
// time and must expect null.
FlipperJoint* TestJoint() {
  const int i = TestTargetState.testJointIndex;
  if (i < 0 || std::size_t(i) >= flipperJoints.size()) return nullptr;
  if (flipperJoints[std::size_t(i)].body != TestTargetState.testFlipperBody) return nullptr;
  return &flipperJoints[std::size_t(i)];
}

// With still set both speeds are zero, so calling this on every step pins the ball in place.
void ApplyTestBallState(const NewtonBody* ball, bool still) {
  if (!ball || !Real_NewtonBodySetMatrix) return;
  float m[16];
  std::copy(TestBall.matrix, TestBall.matrix + 16, m);
  // The side shift goes into the local copy; added to TestBall.matrix it would pile up with every
  // call.
  m[12] += TestBall.xOffset;
  Real_NewtonBodySetMatrix(ball, m);
  const float zero[3] = {0, 0, 0};
  Real_NewtonBodySetOmega(ball, still ? zero : TestBall.omega);
  Real_NewtonBodySetVelocity(ball, still ? zero : TestBall.velocity);
  // Newton does not move a body it has put to sleep, so a ball that had come to rest could hang at
  // its new place without this.
  if (PhysicsWorld && Real_NewtonWorldUnfreezeBody) Real_NewtonWorldUnfreezeBody(PhysicsWorld, ball);
}

// The flipper's bounding box widened to the sides and in front (larger z);
// at the start also towards the table's top by its depth.
void FollowFlipperBox(bool atStart) {
  TestTarget& t = TestTargetState;
  const FlipperJoint* j = TestJoint();
  if (!j || !Real_NewtonBodyGetAABB) return;
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  Real_NewtonBodyGetAABB(j->body, lo, hi);
  t.minX = lo[0] - kBoxMargin;
  t.maxX = hi[0] + kBoxMargin;
  t.maxZ = hi[2] + kBoxMargin;
  // For a flipper from z 600 to 640 this gives 600 - 40 - 30 = 530. Later calls leave minZ alone,
  // so it does not follow the blade's swing as the other three edges do.
  if (atStart) t.minZ = lo[2] - (hi[2] - lo[2]) - kBoxMargin;
}

const NewtonBody* ClosestBallToBox() {
  const TestTarget& t = TestTargetState;
  const float centre[3] = {(t.minX + t.maxX) * 0.5f, TestBall.matrix[13], (t.minZ + t.maxZ) * 0.5f};
  return BallJointList.FindClosest(centre);
}

// The start state from the page's values (table to physics coordinates).
void StateFromSettings() {
  const FlipperTestSettings& s = FlipperTest;
  // The axes change as well: the table's y becomes physics z, and the height becomes physics y.
  TestBall.matrix[12] = s.ballPosX - HalfWidth();
  TestBall.matrix[13] = s.ballPosZ;
  TestBall.matrix[14] = s.ballPosY - HalfLength();
  // Direction 0 points to larger z, the table's front, and 90 to larger x. PlaceTestBall inverts
  // this with atan2(x, z), so the two must change together.
  const double phi = double(s.ballDirection) * M_PI / 180.0;
  TestBall.velocity[0] = float(std::sin(phi) * s.ballVelocity);
  TestBall.velocity[1] = 0;
  TestBall.velocity[2] = float(std::cos(phi) * s.ballVelocity);
  TestBall.omega[0] = TestBall.omega[1] = TestBall.omega[2] = 0;
}

void RestartTrajectory() {
  CurrentTrajectory.points.clear();
  CurrentTrajectory.startStep = NewtonFrameCount;
}

void BeginIteration() {
  TestRun& r = TestRunState;
  RestartTrajectory();
  r.ballHit = false;
  r.ballPhase = kBallPlace;
  r.testState = kTestWaitHit;
  if (FlipperTest.testType == kTestRainUser) {
    // The delay is subtracted because kTestWaitFire adds it back: with a solenoid delay of 50 and
    // a fireDelay of 3, fireStep is 47 and the firing comes at step 50. This also holds when a
    // retry has left fireDelay negative.
    r.fireStep = int64_t(FlipperTest.solenoidOnDelay) - r.fireDelay;
    r.baseStep = r.fireStep;
    r.testState = kTestWaitFire;
  }
}

void StartFlipperTest() {
  StateFromSettings();
  TestRun& r = TestRunState;
  r.fireDelay = FlipperTest.simStep;
  r.iterationsLeft = FlipperTest.iterations;
  // A single iteration searches both later and earlier firing steps; with several, bit 1 is clear
  // and an automatic run searches only towards earlier ones.
  r.retryFlags = FlipperTest.iterations < 2 ? 3 : 1;
  r.currentXOffset = 0;
  r.iterationIndex = 0;
  TestTrajectories.assign(std::size_t(std::max(FlipperTest.iterations, 1)), {});
  TestResults.clear();
  CurrentTestResultValid = false;
  BeginIteration();
}

void FinishIteration() {
  TestRun& r = TestRunState;
  r.ballPhase = kBallRunning;
  r.testState = kTestIdle;
  // The shift grows once per further iteration: three iterations with a step of 10 place the ball
  // at offsets 0, 10 and 20. After the last one testState stays idle, which ends the run.
  if (--r.iterationsLeft > 0) {
    ++r.iterationIndex;
    BeginIteration();
    r.currentXOffset += FlipperTest.moveBallRightStep;
  }
}

void SolenoidOff() {
  if (FlipperJoint* j = TestJoint(); j && j->hostFlipper) j->hostFlipper->SolenoidOff();
}
void SolenoidOn() {
  if (FlipperJoint* j = TestJoint(); j && j->hostFlipper) j->hostFlipper->SolenoidOn();
}

// The flipper stopped (or the ball left) with the solenoid on: once the
// mirrored delay, else the iteration ends.
void RetryOrFinish() {
  TestRun& r = TestRunState;
  if ((r.retryFlags & 1) && r.fireDelay > 0) {
    // Turns the search round at its origin. With baseStep 97 and fireDelay 3, fireStep becomes 100
    // and the delay -3, so the next firing is at 97, then 94 and so on. The delay is now negative,
    // so the next miss ends the iteration.
    r.fireStep = r.baseStep + r.fireDelay;
    r.fireDelay = -r.fireDelay;
    r.ballPhase = kBallPlace;
    r.testState = kTestWaitFire;
    return;
  }
  SolenoidOff();
  FinishIteration();
}

// The trajectory goes to the iteration's list and the hit's result to the
// results, kept in firing order.
void StoreHit() {
  TestRun& r = TestRunState;
  // The lists were sized when the run began, while the page's iteration count may have been edited
  // since, hence the bounds check.
  const std::size_t i = std::size_t(std::max(r.iterationIndex, 0));
  if (i < TestTrajectories.size()) TestTrajectories[i].push_back(CurrentTrajectory);
  RestartTrajectory();
  if (CurrentTestResultValid) {
    TestResults.push_back(CurrentTestResult);
    // Firings do not arrive in order: a search may yield 100, 103, 106 and then 97, 94. Equal
    // steps from different iterations keep their order of arrival.
    std::stable_sort(TestResults.begin(), TestResults.end(),
                     [](const FlipperTestResult& a, const FlipperTestResult& b) { return a.fireStep < b.fireStep; });
    CurrentTestResultValid = false;
  }
}

void NextFiring() {
  TestRunState.ballPhase = kBallPlace;
  TestRunState.testState = kTestWaitFire;
}

// Places, waits for the flipper's rest and releases the ball; false while
// that goes on.
bool PlaceBall(const NewtonBody* ball) {
  TestRun& r = TestRunState;
  switch (r.ballPhase) {
    case kBallPlace:
      // The solenoid has to be off before the wait, since the next phase waits for the flipper to
      // be back at its start angle.
      SolenoidOff();
      r.ballPhase = kBallWaitRest;
      r.placeCountdown = 5;
      ApplyTestBallState(ball, true);
      return false;
    case kBallWaitRest: {
      const FlipperJoint* j = TestJoint();
      float m[16] = {};
      if (j) Real_NewtonBodyGetMatrix(j->body, m);
      // The flipper must stay within 0.01 of its start angle for five steps in a row; one step
      // outside restarts the count, so a blade merely swinging through that angle does not release
      // the ball.
      if (j && std::fabs(FlipperBodyAngle(m) - j->startAngle) >= 0.01f)
        r.placeCountdown = 5;
      else if (--r.placeCountdown < 1)
        r.ballPhase = kBallRelease;
      ApplyTestBallState(ball, true);
      return false;
    }
    case kBallRelease:
      ApplyTestBallState(ball, false);
      r.ballPhase = kBallRunning;
      // Firing and waiting times count from the release, and a contact noted while the ball was
      // still pinned must not pass for a hit.
      r.stepCount = 0;
      r.ballHit = false;
      return false;
    default:
      return true;
  }
}

void StepTestState() {
  TestRun& r = TestRunState;
  const float fps = Fps();
  switch (r.testState) {
    case kTestWaitHit:
      if (r.ballHit) {
        // The first contact, made with the flipper at rest, sets the origin of the search. For a
        // hit at step 100 and a step of 3, fireStep is 97 with a positive delay or 103 with a
        // negative one; either way the sum is 100, so the case below fires in this same step.
        r.fireDelay = std::abs(r.fireDelay);
        if (!(r.retryFlags & 2)) r.fireDelay = -r.fireDelay;
        r.fireStep = r.baseStep = r.stepCount - r.fireDelay;
        r.testState = kTestWaitFire;
      } else {
        if (double(r.stepCount) > double(r.waitSeconds) * fps) FinishIteration();
        break;
      }
      [[fallthrough]];
    case kTestWaitFire:
      // Each firing moves fireStep on by fireDelay, so repeated firings walk through 100, 103,
      // 106. A sum below zero is already due at the first step after the release.
      if (r.fireDelay + r.fireStep <= r.stepCount) {
        r.fireStep = r.fireDelay + r.fireStep;
        if (FlipperTest.testType == kTestPassive) {
          r.testState = kTestAfterHit;
          r.hitStep = r.stepCount;
        } else {
          SolenoidOn();
          r.testState = kTestSolenoidOn;
        }
        // Drops the approach, so a stored path begins at the firing, or at the first contact in
        // the passive type. Clearing the flag makes the next state wait for a new contact.
        RestartTrajectory();
        r.ballHit = false;
      }
      break;
    case kTestSolenoidOn:
      if (r.ballHit) {
        r.testState = kTestAfterHit;
        r.hitStep = r.stepCount;
      } else if (const FlipperJoint* j = TestJoint(); j && !j->moved) {
        // The blade has stopped without touching the ball, so this firing step is a miss and the
        // search in this direction is over.
        RetryOrFinish();
      }
      break;
    case kTestAfterHit:
      // The time is in milliseconds: at 500 steps per second, a timeAfterHit of 1000 is 500 steps
      // after the hit.
      if (double(r.stepCount) >= double(r.hitStep) + double(fps) * FlipperTest.timeAfterHit / 1000.0) {
        StoreHit();
        if (FlipperTest.testType == kTestPassive || FlipperTest.testType == kTestRainUser)
          FinishIteration();
        else
          NextFiring();
      }
      break;
    default:
      break;
  }
}

void Record(const NewtonBody* ball) {
  float m[16];
  Real_NewtonBodyGetMatrix(ball, m);
  CurrentTrajectory.points.push_back({m[12], m[13], m[14], TestRunState.ballHit ? 1 : 0});
  const FlipperJoint* j = TestJoint();
  const bool settled = j && j->settled;
  FlipperHitInfo info;
  // The result is overwritten on each step that reports hit info, so the last one before StoreHit
  // counts. Once the flipper has been settled for two records running, the result is left as it
  // is.
  if (GetFlipperHitInfo(info, TestTargetState.testFlipperBody) && !(settled && g_prevSettled)) {
    CurrentTestResult = {info.contactPoint, info.ballSpeed, int(TestRunState.fireStep)};
    CurrentTestResultValid = true;
  }
  g_prevSettled = settled;
}

// The ball left the capture box towards the table's front.
void BallLeftBox() {
  TestRun& r = TestRunState;
  switch (r.testState) {
    case kTestSolenoidOn:
      RetryOrFinish();
      break;
    case kTestWaitHit:
      FinishIteration();
      break;
    case kTestAfterHit:
      StoreHit();
      if (FlipperTest.testType == kTestPassive)
        FinishIteration();
      else
        NextFiring();
      break;
    case kTestWaitFire:
      NextFiring();
      break;
    default:
      break;
  }
}

}  // namespace

void StepFlipperTest() {
  IdentifyHostFlippers(true);
  TestTarget& t = TestTargetState;
  TestRun& r = TestRunState;

  // The ball rows hold the ball at its start; leaving them launches it.
  if (g_rowsSelected && IsActiveBall(t.testBall)) {
    // Comes before the idle check, so editing the rows pins the ball without a run too. During a
    // run the return also stops stepCount, which pauses the trial.
    ApplyTestBallState(t.testBall, true);
    g_rowsHeldLastStep = true;
    return;
  }
  if (g_rowsHeldLastStep) {
    g_rowsHeldLastStep = false;
    if (IsActiveBall(t.testBall)) {
      ApplyTestBallState(t.testBall, false);
      return;
    }
  }

  if (r.testState == kTestIdle) return;
  if (!t.testBall) {
    if (!t.testFlipperBody) return;
    t.testBall = ClosestBallToBox();
    if (!t.testBall) return;
  }
  // A joint gone since the start (or never there) ends nothing: the run
  // waits, and Abort returns to idle.
  if (!TestJoint()) return;
  if (!IsActiveBall(t.testBall)) {
    // Only the ball is dropped, not the run; the next step looks for the one closest to the box.
    t.testBall = nullptr;
    return;
  }

  FollowFlipperBox(false);
  float m[16];
  Real_NewtonBodyGetMatrix(t.testBall, m);
  if (m[13] < 0.0f) {
    // Through the playfield: the next run drops from a little higher.
    TestBall.matrix[13] += 0.1f;
    // StartFlipperTest rebuilds the state from the rows, so the raised height reaches the next run
    // only after PlaceTestBall has noticed the change and copied it to ballPosZ.
    r.testState = kTestIdle;
    r.ballPhase = kBallPlace;
    return;
  }
  if (IdentifyHostFlippers(false)) return;

  ++r.stepCount;
  // Set before PlaceBall, which applies the offset when it pins or releases the ball.
  TestBall.xOffset = r.currentXOffset;
  if (!PlaceBall(t.testBall)) return;

  StepTestState();
  // The last iteration may just have finished, and nothing more is recorded then.
  if (r.testState == kTestIdle) return;
  Record(t.testBall);
  // StepTestState may already have asked for a new placement. The ball is then still at its old
  // place, and testing it against the box would end the new trial too early.
  if (r.ballPhase == kBallRunning) {
    Real_NewtonBodyGetMatrix(t.testBall, m);
    if (m[14] > t.maxZ) BallLeftBox();
  }
}

bool IsTestBallHeld(const NewtonBody*) { return g_keyDown || g_rowsSelected; }

void NoteFlipperTestContact(const NewtonBody* body0, const NewtonBody* body1) {
  const TestTarget& t = TestTargetState;
  if (!t.testBall || !t.testFlipperBody) return;
  // The bodies of a contact can come in either order. The flag stays up until the next release,
  // firing or iteration, so a short touch between two steps is not lost.
  if ((body0 == t.testBall && body1 == t.testFlipperBody) || (body1 == t.testBall && body0 == t.testFlipperBody))
    TestRunState.ballHit = true;
}

void FlipperTestFrame() {
  // The mark must be made again for every frame; once the page stops being drawn, the selection
  // lapses by itself and StepFlipperTest launches the ball.
  g_rowsSelected = g_rowsMarked;
  g_rowsMarked = false;
  const int key = FlipperTest.ballSetPosKey;
  const bool down = key > 0 && key < 256 && (uint16_t(GetAsyncKeyState(key)) & 0x8000) != 0;
  // Captures only on the change from up to down. Repeating it while the key is held would keep
  // overwriting the start state.
  if (down && !g_keyDown) CaptureTestBall();
  g_keyDown = down;
}

void RunFlipperTest(int) {
  hud::DispatchMenuKey(VK_DOWN);
  TestTarget& t = TestTargetState;
  // Makes the first step choose the ball closest to the new box, which is therefore laid out below
  // before any step runs.
  t.testBall = nullptr;
  const int choice = FlipperTest.flipperChoice;
  if (choice >= 0 && std::size_t(choice) < flipperJoints.size()) {
    t.testJointIndex = choice;
    t.testFlipperBody = flipperJoints[std::size_t(choice)].body;
    FollowFlipperBox(true);
  } else {
    // The run is armed even without a flipper; StepFlipperTest then waits at the missing body
    // until Abort.
    t.testJointIndex = -1;
    t.testFlipperBody = nullptr;
  }
  g_prevSettled = false;
  StartFlipperTest();
}

void AbortFlipperTest(int) {
  hud::DispatchMenuKey(VK_DOWN);
  TestRunState.testState = kTestIdle;
  TestRunState.ballPhase = kBallPlace;
}

bool IsFlipperTestIdle() { return TestRunState.testState == kTestIdle; }
bool IsFlipperTestRunning() { return TestRunState.testState != kTestIdle; }

bool ClampFlipperTestSettings() {
  FlipperTestSettings& s = FlipperTest;
  graphRequest = s.flipperChoice;
  // Must come first, since the iteration limit below depends on the type.
  s.testType = std::clamp(s.testType, 0, 3);
  s.iterations = s.testType == kTestInlane ? 1 : std::clamp(s.iterations, 1, 100);
  // A NaN would pass through std::clamp unchanged, so it is replaced before the range applies.
  s.moveBallRightStep = std::isfinite(s.moveBallRightStep) ? std::clamp(s.moveBallRightStep, -100.0f, 100.0f) : 0.0f;
  s.solenoidOnDelay = std::clamp(s.solenoidOnDelay, 0, 1000);
  // At least 1, because this becomes fireDelay: with 0 the search would fire at the same step
  // again and again.
  s.simStep = std::clamp(s.simStep, 1, 1000);
  s.timeAfterHit = std::isfinite(s.timeAfterHit) ? std::clamp(s.timeAfterHit, 1.0, 5000.0) : 1000.0;
  return true;
}

bool IsTestParamVisible(int32_t ownId, int32_t) {
  const int t = FlipperTest.testType;
  switch (ownId) {
    case kIdTestIterations:
      return t == kTestRainAuto || t == kTestRainUser || t == kTestPassive;
    case kIdTestSolenoidDelay:
      return t == kTestRainUser;
    case kIdTestSimStep:
      return t == kTestRainAuto || t == kTestInlane;
    default:
      return true;
  }
}

bool IsTestParamHidden(int32_t ownId, int32_t selectedId) { return !IsTestParamVisible(ownId, selectedId); }

bool TrackBallPositionEditing(int32_t, int32_t selectedId) {
  if (selectedId == kIdTestBallRows) {
    g_rowsMarked = true;
    // A run leaves its last side shift behind; without the reset the ball would be pinned beside
    // the position the rows show.
    TestBall.xOffset = 0;
  }
  return true;
}

bool PlaceTestBallWhileEditing(int32_t, int32_t) {
  PlaceTestBall();
  return true;
}

void CaptureTestBall() {
  TestTarget& t = TestTargetState;
  const NewtonBody* ball = t.testBall ? t.testBall : ClosestBallToBox();
  if (!IsActiveBall(ball)) return;
  t.testBall = ball;
  Real_NewtonBodyGetMatrix(ball, TestBall.matrix);
  Real_NewtonBodyGetOmega(ball, TestBall.omega);
  Real_NewtonBodyGetVelocity(ball, TestBall.velocity);
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  if (Real_NewtonBodyGetAABB) Real_NewtonBodyGetAABB(ball, lo, hi);
  // A ball captured partly below height 0 is lifted by just that depth: a lowest point of -2
  // raises the start by 2.
  if (lo[1] < 0.0f) TestBall.matrix[13] -= lo[1];
}

void PlaceTestBall() {
  FlipperTestSettings& s = FlipperTest;
  auto stateDiff = [](const TestBallState& a, const TestBallState& b) {
    float d = 0;
    for (int k = 0; k < 3; ++k)
      d += std::fabs(a.matrix[12 + k] - b.matrix[12 + k]) + std::fabs(a.velocity[k] - b.velocity[k]) +
           std::fabs(a.omega[k] - b.omega[k]);
    return d;
  };
  // Written as a negated comparison so that a NaN difference also counts as a change. The state
  // wins over the rows here, so a capture is not overwritten by old values.
  if (g_placeSeeded && !(stateDiff(TestBall, g_lastState) < 0.0001f)) {
    // The state moved (a captured ball): the rows show it.
    const float* v = TestBall.velocity;
    s.ballPosX = TestBall.matrix[12] + HalfWidth();
    s.ballPosY = TestBall.matrix[14] + HalfLength();
    s.ballPosZ = TestBall.matrix[13];
    // The speed includes the vertical part, but the rows describe level motion: once a row is
    // edited, StateFromSettings sets the vertical speed and the spin to zero.
    s.ballVelocity = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    s.ballDirection = float(std::atan2(double(v[0]), double(v[2])) * 180.0 / M_PI);
  } else {
    const BallValues& l = g_lastValues;
    // Compared around the circle, so 270 and -90 degrees count as the same direction and cause no
    // rebuild.
    const float dir = std::fabs(std::remainder(s.ballDirection - l.direction, 360.0f));
    const float d = std::fabs(s.ballPosX - l.x) + std::fabs(s.ballPosY - l.y) + std::fabs(s.ballPosZ - l.z) +
                    std::fabs(s.ballVelocity - l.velocity) + dir;
    // The first call has no baseline to compare with, so it always takes the rows' values as the
    // state.
    if (g_placeSeeded && d < 0.0001f) return;
    StateFromSettings();
    TestTarget& t = TestTargetState;
    const NewtonBody* ball = t.testBall ? t.testBall : ClosestBallToBox();
    if (IsActiveBall(ball)) {
      float m[16];
      std::copy(TestBall.matrix, TestBall.matrix + 16, m);
      m[12] += TestBall.xOffset;
      Real_NewtonBodySetMatrix(ball, m);
      if (PhysicsWorld && Real_NewtonWorldUnfreezeBody) Real_NewtonWorldUnfreezeBody(PhysicsWorld, ball);
    } else {
      t.testBall = nullptr;
    }
  }
  // Both baselines are renewed whichever side won; otherwise the next call would take this call's
  // own update for a new change.
  g_lastValues = {s.ballPosX, s.ballPosY, s.ballPosZ, s.ballVelocity, s.ballDirection};
  g_lastState = TestBall;
  g_placeSeeded = true;
}

void ForgetFlipperTestBodies() {
  TestTargetState.testBall = nullptr;
  TestTargetState.testFlipperBody = nullptr;
  TestTargetState.testJointIndex = -1;
  TestRunState.testState = kTestIdle;
  TestRunState.ballPhase = kBallPlace;
}

void ResetFlipperTester() {
  FlipperTest = FlipperTestSettings{};
  TestBall = TestBallState{};
  TestTargetState = TestTarget{};
  TestRunState = TestRun{};
  TestTrajectories.clear();
  CurrentTrajectory = Trajectory{};
  TestResults.clear();
  CurrentTestResult = FlipperTestResult{};
  CurrentTestResultValid = false;
  graphRequest = -1;
  g_rowsMarked = g_rowsSelected = g_rowsHeldLastStep = g_keyDown = g_prevSettled = false;
  g_lastValues = BallValues{};
  g_lastState = TestBallState{};
  g_placeSeeded = false;
}

// ---- set-up script -----------------------------------------------------------------

namespace {

// A name as a script identifier: letters, digits and '_' (others become '_'),
// starting with a letter.
std::string Identifier(const std::wstring& name) {
  std::string out;
  for (wchar_t c : name) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
    out += ok ? char(c) : '_';
  }
  // So "1Left" becomes "F1Left", and an empty name becomes "F".
  if (out.empty() || !((out[0] >= 'a' && out[0] <= 'z') || (out[0] >= 'A' && out[0] <= 'Z'))) out.insert(0, "F");
  return out;
}

// A name inside a script string: quotes doubled, control and non-ASCII
// characters spliced in by their code.
std::string StringBody(const std::wstring& name) {
  std::string out;
  for (wchar_t c : name) {
    if (c == L'"') {
      out += "\"\"";
    } else if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else {
      char buf[40];
      // Closes the string, appends the character and opens the string again: code 233 gives " &
      // ChrW(233) & " in the middle of the literal. The caller supplies the outer quotes.
      std::snprintf(buf, sizeof buf, "\" & ChrW(%u) & \"", unsigned(c) & 0xffffu);
      out += buf;
    }
  }
  return out;
}

std::string Number(double v, int precision) { return FormatFixed(10, v, precision); }

}  // namespace

std::string BuildFlipperSetupScript(const std::vector<FlipperSetupEntry>& flippers, float loadedReleaseOmega) {
  // With no flippers the script would begin with a Dim that names nothing.
  if (flippers.empty()) return {};
  std::vector<std::string> ids;
  for (const FlipperSetupEntry& f : flippers) ids.push_back(Identifier(f.name) + "Ext");
  // Aligns the equals signs at 18 characters. The size test comes first because the unsigned
  // subtraction would wrap for longer names.
  auto pad = [](const std::string& id) { return std::string(id.size() < 18 ? 18 - id.size() : 0, ' '); };
  std::string s = "Dim ";
  for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? ", " : "") + ids[i];
  s += "\nSub JIX_Init()\n";
  for (std::size_t i = 0; i < ids.size(); ++i)
    s += "\tSet " + ids[i] + "   " + pad(ids[i]) + "= xJIX.Flipper(\"" + StringBody(flippers[i].name) + "\")\n";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Only values that differ are written, so the script leaves the other settings as the table
    // has them.
    const FlipperSettings& v = flippers[i].settings;
    const std::string p = pad(ids[i]);
    if (v.massChanged) s += "\t" + ids[i] + ".Mass  " + p + "= " + Number(v.mass, 2) + "\n";
    if (v.omegaChanged) s += "\t" + ids[i] + ".Omega " + p + "= " + Number(v.omega, 2) + "\n";
    if (v.releaseOmega != loadedReleaseOmega)
      s += "\t" + ids[i] + ".ReleaseOmega " + p + "= " + Number(v.releaseOmega, 2) + "\n";
    // SetMaterial takes the four values together, so one difference writes them all.
    if (v.materialDiffers)
      s += "\t" + ids[i] + ".SetMaterial " + Number(v.elasticCoef, 3) + ", " + Number(v.softnessCoef, 3) + ", " +
           Number(v.staticFriction, 5) + ", " + Number(v.kineticFriction, 5) + "\n";
  }
  s += "End Sub\n";
  for (const FlipperSetupEntry& f : flippers) {
    // Must form the name just as the ids list does, or the handler would pass a variable that
    // JIX_Init never set.
    const std::string id = Identifier(f.name);
    s += "\nSub " + id + "_prehit()\n\tOnPreHitFlipperSettings " + id + "Ext\nEnd Sub\n";
  }
  s += "\n' === Dynamic Flipper Settings ===\nSub OnPreHitFlipperSettings(FlipperExt)\n"
       "\t' Add flipper params moddifications here\nEnd Sub\n";
  return s;
}
