// The flipper testing tool: a test ball is placed near a chosen flipper with
// a chosen speed, the flipper's solenoid is fired at computed steps, and
// every physics step the ball's path, where it met the blade and how fast it
// left are recorded, for the menu's graphs and the 3D paths. A hold key
// freezes or captures the test ball. Host thread only, inside the host's
// physics update, its buffer swap and the menu's hooks; nothing is locked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Newton.h"
#include "physics/flipper_ext_state.h"

// The settings the testing page edits (bound to its rows; never saved).
struct FlipperTestSettings {
  int32_t flipperChoice = 0;
  int32_t testType = 0;  // kTestRainAuto .. kTestPassive
  int32_t iterations = 1;
  float moveBallRightStep = 10.0f;
  int32_t solenoidOnDelay = 0;  // physics steps
  int32_t simStep = 3;          // physics steps
  double timeAfterHit = 1000.0;  // milliseconds
  float ballPosX = 70.0f, ballPosY = 700.0f, ballPosZ = 13.5f;  // table coordinates
  float ballVelocity = 0.0f;
  float ballDirection = 0.0f;  // degrees
  int32_t ballSetPosKey = 0;   // hold key; 0 = none
};
extern FlipperTestSettings FlipperTest;

enum FlipperTestType { kTestRainAuto = 0, kTestRainUser = 1, kTestInlane = 2, kTestPassive = 3 };
extern const char* kFlipperTestTypeNames[4];

// Item ids the page's rows carry.
constexpr int32_t kIdTestIterations = 0x901;
constexpr int32_t kIdTestSolenoidDelay = 0x904;
constexpr int32_t kIdTestSimStep = 0x905;
constexpr int32_t kIdTestBallRows = 0xed17;
constexpr int32_t kIdSelectedFlipper = 0x51f;
constexpr int32_t kIdOnChart = 0x9901;
constexpr int32_t kIdReleaseChart = 0x9902;
constexpr int32_t kIdFlipperOmega = 0x9903;
constexpr int32_t kIdFlipperReleaseOmega = 0x9904;

// The start state of the test ball (physics coordinates).
struct TestBallState {
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 13.5f, 0, 1};
  float velocity[3] = {0, 0, -5};
  float omega[3] = {0, 0, 0};
  float xOffset = 0;  // added to the matrix's x while the state is applied
};

struct TestTarget {
  int testJointIndex = -1;
  const NewtonBody* testFlipperBody = nullptr;
  const NewtonBody* testBall = nullptr;
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0;  // capture box
};

enum TestState { kTestIdle = 0, kTestWaitHit = 20, kTestWaitFire = 21, kTestSolenoidOn = 22, kTestAfterHit = 24 };
enum BallPhase { kBallRunning = 0, kBallPlace = 1, kBallWaitRest = 101, kBallRelease = 102 };

struct TestRun {
  int testState = kTestIdle;
  int ballPhase = kBallRunning;
  int retryFlags = 0;  // bit 0: retry with the mirrored delay; bit 1: keep the delay positive
  // Signed steps: a firing moment may lie before the ball's release.
  int64_t stepCount = 0, hitStep = 0, fireStep = 0, baseStep = 0;
  int fireDelay = 0;
  int iterationsLeft = 0;
  int iterationIndex = 0;
  float currentXOffset = 0;
  float waitSeconds = 3.0f;
  bool ballHit = false;
  int placeCountdown = 0;
};

struct TrajectoryPoint {
  float x = 0, y = 0, z = 0;
  int hit = 0;
};
struct Trajectory {
  int startStep = 0;  // NewtonFrameCount at its start
  std::vector<TrajectoryPoint> points;
};
struct FlipperTestResult {
  float contactPoint = 0;  // 0 at the pivot, 1 at the tip
  float ballSpeed = 0;
  int fireStep = 0;
};

extern TestBallState TestBall;
extern TestTarget TestTargetState;
extern TestRun TestRunState;
extern std::vector<std::vector<Trajectory>> TestTrajectories;  // one list per iteration
extern Trajectory CurrentTrajectory;
extern std::vector<FlipperTestResult> TestResults;  // sorted by fireStep
extern FlipperTestResult CurrentTestResult;
extern bool CurrentTestResultValid;
// The joint whose swing graph is drawn next; -1 when none.
extern int graphRequest;

// After every physics sub-step.
void StepFlipperTest();
// True while the hold key is down or a ball row is selected: the force and
// spin interceptions then give ball bodies nothing.
bool IsTestBallHeld(const NewtonBody* body);
// A ball contact between the tester's ball and flipper raises its hit flag.
void NoteFlipperTestContact(const NewtonBody* body0, const NewtonBody* body1);
// Once per frame from the end-of-frame pass: the hold key and the selection
// the menu hooks reported.
void FlipperTestFrame();

// Menu callbacks and hooks.
void RunFlipperTest(int key = 0);
void AbortFlipperTest(int key = 0);
bool IsFlipperTestIdle();
bool IsFlipperTestRunning();
bool ClampFlipperTestSettings();
bool IsTestParamVisible(int32_t ownId, int32_t selectedId);
bool IsTestParamHidden(int32_t ownId, int32_t selectedId);
bool TrackBallPositionEditing(int32_t ownId, int32_t selectedId);
bool PlaceTestBallWhileEditing(int32_t ownId, int32_t selectedId);

// The hold key went down: the test ball (or the ball closest to the capture
// box) becomes the test ball and its state the start state.
void CaptureTestBall();
// Writes the page's ball values from the start state when that changed, else
// rebuilds the state from the values when they changed and moves the ball.
void PlaceTestBall();

// Game end: the bodies are gone; a run in progress stops.
void ForgetFlipperTestBodies();
// Idle, nothing recorded, settings as at load (for a new game and tests).
void ResetFlipperTester();

// The flipper set-up script for the clipboard, from each flipper
// extension's name and its values; `loadedReleaseOmega` is the physics
// document's. Names are escaped for the script's string and identifiers.
struct FlipperSetupEntry {
  std::wstring name;
  FlipperSettings settings;
};
std::string BuildFlipperSetupScript(const std::vector<FlipperSetupEntry>& flippers, float loadedReleaseOmega);
