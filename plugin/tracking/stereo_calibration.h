// Calibration of the two infrared tracking cameras: intrinsics and rectification
// of the pair from views of a known pattern, triangulation of a dot pair into a
// tracker point, and the tracker-to-table transform solved from three points.
// One global record, kept as the file stereoCalibrationData.cfg.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "settings/field_check.h"
#include "settings/player_position.h"

// The file's memory image: doubles, matrices row-major, little-endian.
struct StereoCalibrationData {
  double leftCamera[3][3];
  double rightCamera[3][3];
  double leftDistortion[8];
  double rightDistortion[8];
  double leftRectification[3][3];
  double rightRectification[3][3];
  double leftProjection[3][4];
  double rightProjection[3][4];
  double disparityToDepth[4][4];
  double transform[4][4];  // tracker to table
  uint8_t verticalPair;    // the cameras are displaced vertically
  uint8_t transformValid;  // set by the solvers, cleared on every load
  uint8_t calibrated;      // set by calibration and triangulation
  uint8_t pad867[5];
  double quality;  // mean epipolar distance per point pair in pixels; 0: not calibrated
  // Matrix descriptors of the original in-memory layout; never interpreted,
  // kept zero here.
  uint8_t descriptors[280];
};
static_assert(sizeof(StereoCalibrationData) == 1160);
static_assert(offsetof(StereoCalibrationData, rightCamera) == 72);
static_assert(offsetof(StereoCalibrationData, leftDistortion) == 144);
static_assert(offsetof(StereoCalibrationData, rightDistortion) == 208);
static_assert(offsetof(StereoCalibrationData, leftRectification) == 272);
static_assert(offsetof(StereoCalibrationData, rightRectification) == 344);
static_assert(offsetof(StereoCalibrationData, leftProjection) == 416);
static_assert(offsetof(StereoCalibrationData, rightProjection) == 512);
static_assert(offsetof(StereoCalibrationData, disparityToDepth) == 608);
static_assert(offsetof(StereoCalibrationData, transform) == 736);
static_assert(offsetof(StereoCalibrationData, verticalPair) == 864);
static_assert(offsetof(StereoCalibrationData, transformValid) == 865);
static_assert(offsetof(StereoCalibrationData, calibrated) == 866);
static_assert(offsetof(StereoCalibrationData, quality) == 872);
static_assert(offsetof(StereoCalibrationData, descriptors) == 880);

namespace StereoCalibration {

constexpr int kImageWidth = 1016;
constexpr int kImageHeight = 760;
constexpr std::size_t kFileSize = 1160;
constexpr std::size_t kOldFileSize = 1112;

// A camera dot in pixels of the 1016 x 760 image.
struct Dot {
  double x = 0.0;
  double y = 0.0;
};

// A table target point and the tracker point measured for it.
struct PointPair {
  PlayerPosition table;
  PlayerPosition tracker;
};

// A table target point and the dots the two cameras saw for it.
struct DotPair {
  PlayerPosition table;
  Dot left;
  Dot right;
};

// The live record. Readers on camera threads go through the functions below.
extern StereoCalibrationData Data;

// Calibrates both cameras and the pair from `views` views, each of
// `pointsPerView` image points per camera of the same object points. On
// failure (bad counts, points that are not numbers, a pattern OpenCV cannot
// use) returns false and keeps the previous calibration.
bool Calibrate(const Dot* left, const Dot* right, int views, const PlayerPosition* objectPoints,
               int pointsPerView);
// The same for a checkerboard of columns x rows corners, one unit per square,
// object points (column, row, 0) with rows outer.
bool CalibrateCheckerboard(const Dot* left, const Dot* right, int columns, int rows, int views);

// The tracker point of a dot pair; returns the residual (the rectified rows
// of the two dots differ by it).
double TriangulatePair(const Dot& left, const Dot& right, PlayerPosition& out);

// Solve the tracker-to-table transform. tilt in radians. Points that are
// equal or in a line, table targets t0 and t1 at one spot, or values that are
// not numbers leave the transform as it was and return false.
bool SolveThreePoints(const PointPair points[3], double tilt);
bool SolveBoardPoints(const DotPair points[3], double tilt);

// (0, 0, 0) without a valid transform.
void TransformToTable(const PlayerPosition& p, PlayerPosition& out);
bool IsTransformValid();

// The file. SetData with no bytes zeroes the record; 1112 bytes are the older
// layout; any other count overwrites that many leading bytes (at most 1160).
void SetData(const void* bytes, std::size_t count);
// False when the file cannot be opened (the record is then zeroed). A value
// outside what a solve gives (or not a number) leaves the whole record zero:
// not calibrated, one log line for each such value and one for the record.
bool Load(const char* path);
std::span<const settings::FieldRange> Ranges();
// Writes only when the record differs from what was last written; a file
// that cannot be written leaves everything as it was and returns false.
bool Save(const char* path);
// Forgets what was last written (the next Save writes).
void ForgetLastWritten();

}  // namespace StereoCalibration
