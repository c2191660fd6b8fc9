// Infrared dots of the two tracking cameras: the dot lists, the capture of
// the four-LED calibration board, the head triangulation from every left x
// right dot pair, and the three-point and board calibrations built on the
// captured record.
#pragma once
#include <cstdint>
#include <mutex>

#include "settings/player_position.h"
#include "tracking/stereo_calibration.h"

namespace tracking {

using Dot = StereoCalibration::Dot;

// Camera pixels of a 1016 x 760 image, y upwards; (-1, -1) is no dot, valid
// dots first.
struct DotList {
  Dot dots[4];
  int32_t count = 0;
};

// The dot lists, the board samples and the triangulation state: written by
// camera threads and plug-ins, read by the host's thread, all under one lock.
extern std::mutex DotsMutex;
extern DotList LeftDots, RightDots;
extern bool BoardInView;

// What the triangulation reads from the cabinet record.
struct TriangulationSettings {
  int32_t irLedCount = 0;  // 0 one LED, 1 two LEDs
  int32_t irEye = 0;       // 0 left, 1 centre, 2 right
  double irMaxSpeed = 100.0;         // inches per second
  double irMaxLedSpacingCm = 35.0;
  double eyeSeparationCm = 6.5;
};
TriangulationSettings CurrentTriangulationSettings();

struct TriangulationState {
  PlayerPosition lastHead;
  double lastHeadMs = 0.0;
  PlayerPosition previousPair[2];
  double previousPairSum = 0.0;
  bool firstPick = true;
};
extern TriangulationState Triangulation;

// One candidate: a left x right dot pair triangulated and mapped.
struct HeadCandidate {
  PlayerPosition camera;  // tracker coordinates
  PlayerPosition table;
  double error = 0.0;
  int32_t left = 0, right = 0;
};

// The camera callback and the back end of the dot push: copies both blocks
// (counts clamped to 0..4), captures a board sample, triangulates the head.
void OnCamDots(const void* left, int32_t leftCount, const void* right, int32_t rightCount);
// Triangulates the head from the dot lists into the tracker input state.
// Call with DotsMutex held.
void TriangulateHead();
// The triangulation over explicit inputs; the pair solver is a parameter so
// the choice logic can be checked alone.
using PairSolver = double (*)(const Dot& left, const Dot& right, PlayerPosition& out);
void TriangulateHeadWith(const DotList& left, const DotList& right, const TriangulationSettings& settings,
                         double quality, PairSolver solve, TriangulationState& state);

// Everything back to load time (tests).
void ResetCameraDots();

}  // namespace tracking

namespace calib {

constexpr int32_t kBoardSamples = 20;
struct BoardSamples {
  tracking::Dot left[kBoardSamples][4];
  tracking::Dot right[kBoardSamples][4];
  int32_t count = 0;  // the set-up HUD sets 0 to start a capture
  uint32_t lastMs = 0;
};
extern BoardSamples Board;

// Takes a board sample from the dot lists (DotsMutex held): four left dots,
// 400 ms since the last one, every coordinate within 0..10000; sorts both
// lists in place first.
void CaptureBoardSample();
// Board order: by x, then each half by y: (first pair low y, second pair low
// y, first pair high y, second pair high y).
void SortBoardDots(tracking::Dot dots[4]);

// The screen targets of the three calibration points in table units and the
// screen's tilt.
struct ScreenGeometry {
  double viewWidth = 0.0, viewHeight = 0.0;  // pixels, after rotation
  double registryWidth = 0.0, registryHeight = 0.0;  // before rotation
  double tableWidth = 0.0;
  double slantedLength = 0.0;  // table units
  double screenDiagonalIn = 0.0;
  double shiftY = 0.0, frontGlassPos = 0.0, rearGlassPos = 0.0;  // inches
  double unitsPerInch = 0.0;  // table units per inch
};
struct ScreenTargets {
  PlayerPosition target[3];
  double tilt = 0.0;
};
ScreenTargets ComputeTargets(const ScreenGeometry& g);
ScreenGeometry CurrentScreenGeometry();

// Three screen points measured at checkerboard corners C0, C1, C2 (HUD
// units, `corners`): written to set3points.dat at `path` (whole, then
// replaced), extrapolated to the screen's calibration points and applied.
// Points at one spot or on one line are refused: false, nothing saved.
bool SetCheckerboard3Points(const double points[9], const double corners[4][2], const char* path);
// Where the calibration steps report what they refused (the debug log
// unless replaced).
extern void (*Message)(const char* text);
// Recompute the tracker-to-table transform from the record. A solve that
// fails is reported and changes nothing.
void ApplyThreePoints(bool force);
void ApplyBoardCalibration(bool force);
// Newly measured screen points (tracker coordinates) or dot pairs (left x,
// y, right x, y): put in force and taken into the record when they solve;
// otherwise the record and the calibration in force stay as they were and
// the reason is reported and returned (null when taken).
const char* UseThreePoints(const double points[3][3]);
const char* UseDotPairs(const double pairs[3][4]);
inline constexpr const char* kPointsRefused = "Points refused: they lie at one spot or on one line";
inline constexpr const char* kCamerasNotCalibrated = "Points refused: the cameras are not calibrated yet";

}  // namespace calib
