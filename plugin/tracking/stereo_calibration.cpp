/*
 * Holds the stereo cameras' calibration in one global record that is built in stages: a
 * calibration fills the camera matrices, three measured points then give the tracker-to-table
 * transform, and after that tracker points can be carried into table coordinates. The numerical
 * work is done by solver functions looked up by name; the code here checks inputs, stores results
 * and guards the record with one mutex. A new calibration or newly loaded bytes invalidate the
 * transform, so a solve must follow either one.
 */
#include "tracking/stereo_calibration.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/lazy_module.h"
#include "files/input_limits.h"
#include "tracking/stereo_solver.h"

namespace StereoCalibration {

StereoCalibrationData Data{};

namespace {

// Guards Data: camera and tracker threads triangulate and transform while the
// host's thread calibrates, solves or loads.
std::mutex g_lock;
// Guarded by g_lock like Data, and meaningful only while g_haveLastWritten is true.
StereoCalibrationData g_lastWritten{};
bool g_haveLastWritten = false;

// What a solve can give, with room to spare: intrinsics and projections in
// pixels, board and table units; the rectifications are rotations; the
// quality a mean distance in pixels.
using Record = StereoCalibrationData;
// transformValid has no entry: SetData clears it before a loaded record is checked.
constexpr settings::FieldRange kRanges[] = {
    JIX_FIELD_RANGE(Record, leftCamera, 'd', 9, -1e7, 1e7),
    JIX_FIELD_RANGE(Record, rightCamera, 'd', 9, -1e7, 1e7),
    JIX_FIELD_RANGE(Record, leftDistortion, 'd', 8, -1e4, 1e4),
    JIX_FIELD_RANGE(Record, rightDistortion, 'd', 8, -1e4, 1e4),
    JIX_FIELD_RANGE(Record, leftRectification, 'd', 9, -1.001, 1.001),
    JIX_FIELD_RANGE(Record, rightRectification, 'd', 9, -1.001, 1.001),
    JIX_FIELD_RANGE(Record, leftProjection, 'd', 12, -1e9, 1e9),
    JIX_FIELD_RANGE(Record, rightProjection, 'd', 12, -1e9, 1e9),
    JIX_FIELD_RANGE(Record, disparityToDepth, 'd', 16, -1e9, 1e9),
    JIX_FIELD_RANGE(Record, transform, 'd', 16, -1e9, 1e9),
    JIX_FIELD_RANGE(Record, verticalPair, 'b', 1, 0, 1),
    JIX_FIELD_RANGE(Record, calibrated, 'b', 1, 0, 1),
    JIX_FIELD_RANGE(Record, quality, 'd', 1, 0.0, 1e7),
};

// The file's name in `path`, for the log.
const char* FileName(const char* path) {
  // Both separators count, so "a\b/c.cfg" gives "c.cfg"; a path without one is returned whole.
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

constexpr int kMaxViews = input_limits::kMaxCalibrationViews;
constexpr int kMaxPointsPerView = input_limits::kMaxCalibrationPointsPerView;

bool Finite(const PlayerPosition& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

void SetIdentity4(double m[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// The solver library, loaded the first time a calibration, triangulation or
// solve needs it.
LazyModule g_solver(kSolverModule, "The stereo solver library", "stereo calibration and camera tracking stay off");

template <typename Fn>
Fn Solver(const char* name) {
  // Nothing checks that Fn matches the export called `name`, so the two must be changed together.
  // Callers test the result for null before calling it.
  return reinterpret_cast<Fn>(g_solver.Resolve(name));
}

// Unlocked: callers hold g_lock.
bool TriangulateLocked(const Dot& left, const Dot& right, PlayerPosition& out, double& residual) {
  // The static keeps the first lookup's result, null included, so a failed lookup is not repeated
  // here.
  static const auto fn = Solver<JixStereoTriangulateFn>("JixStereo_Triangulate");
  if (!fn || !fn(&Data, &left, &right, &out, &residual)) return false;
  Data.calibrated = 1;
  return true;
}

bool SolveLocked(const PlayerPosition P[3], const PlayerPosition& t0, const PlayerPosition& t1, double tilt) {
  for (int i = 0; i < 3; ++i)
    if (!Finite(P[i])) return false;
  if (!Finite(t0) || !Finite(t1) || !std::isfinite(tilt)) return false;
  static const auto fn = Solver<JixStereoSolveFn>("JixStereo_Solve");
  // The solver writes to a local matrix, so a failed solve leaves the transform in force
  // untouched.
  double T[4][4];
  if (!fn || !fn(P, &t0, &t1, tilt, T)) return false;
  std::memcpy(Data.transform, T, sizeof T);
  Data.transformValid = 1;
  return true;
}

}  // namespace

bool Calibrate(const Dot* left, const Dot* right, int views, const PlayerPosition* objectPoints,
               int pointsPerView) {
  // The counts are bounded before their product is used to index the dot arrays below.
  if (!left || !right || !objectPoints || views < 1 || views > kMaxViews || pointsPerView < 4 ||
      pointsPerView > kMaxPointsPerView)
    return false;
  for (int i = 0; i < pointsPerView; ++i)
    if (!Finite(objectPoints[i])) return false;
  for (int i = 0; i < views * pointsPerView; ++i)
    if (!std::isfinite(left[i].x) || !std::isfinite(left[i].y) || !std::isfinite(right[i].x) ||
        !std::isfinite(right[i].y))
      return false;
  static const auto fn = Solver<JixStereoCalibrateFn>("JixStereo_Calibrate");
  // The solver fills a local record without the lock held: other threads go on using the old
  // calibration meanwhile, and a failure leaves it in place.
  StereoCalibrationData solved{};
  if (!fn || !fn(left, right, views, objectPoints, pointsPerView, &solved)) return false;

  std::lock_guard<std::mutex> lock(g_lock);
  std::memcpy(Data.leftCamera, solved.leftCamera, sizeof Data.leftCamera);
  std::memcpy(Data.rightCamera, solved.rightCamera, sizeof Data.rightCamera);
  std::memcpy(Data.leftDistortion, solved.leftDistortion, sizeof Data.leftDistortion);
  std::memcpy(Data.rightDistortion, solved.rightDistortion, sizeof Data.rightDistortion);
  std::memcpy(Data.leftRectification, solved.leftRectification, sizeof Data.leftRectification);
  std::memcpy(Data.rightRectification, solved.rightRectification, sizeof Data.rightRectification);
  std::memcpy(Data.leftProjection, solved.leftProjection, sizeof Data.leftProjection);
  std::memcpy(Data.rightProjection, solved.rightProjection, sizeof Data.rightProjection);
  std::memcpy(Data.disparityToDepth, solved.disparityToDepth, sizeof Data.disparityToDepth);
  const double quality = solved.quality;
  // The old transform was solved from tracker points of the previous calibration, so it cannot be
  // kept with the new matrices.
  SetIdentity4(Data.transform);
  Data.transformValid = 0;  // identity until a solve
  Data.quality = quality;
  // The fourth column of the right projection carries the offset between the cameras, x in row 0
  // and y in row 1. With -50 in row 0 and 900 in row 1 the pair counts as vertical; a tie counts
  // as horizontal.
  Data.verticalPair = std::abs(Data.rightProjection[1][3]) > std::abs(Data.rightProjection[0][3]);
  Data.calibrated = 1;
  return true;
}

bool CalibrateCheckerboard(const Dot* left, const Dot* right, int columns, int rows, int views) {
  if (columns < 1 || rows < 1 || columns > kMaxPointsPerView || rows > kMaxPointsPerView ||
      columns * rows > kMaxPointsPerView)
    return false;
  std::vector<PlayerPosition> object;
  // The order must match the order of the image dots: 3 columns and 2 rows give (0,0), (1,0),
  // (2,0), (0,1), (1,1), (2,1).
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) object.push_back({double(j), double(i), 0.0});
  return Calibrate(left, right, views, object.data(), columns * rows);
}

double TriangulatePair(const Dot& left, const Dot& right, PlayerPosition& out) {
  std::lock_guard<std::mutex> lock(g_lock);
  double residual = 0.0;
  if (TriangulateLocked(left, right, out, residual)) return residual;
  out = {};
  // Failure returns a value above any finite residual, so a caller that accepts only small
  // residuals rejects it without a separate check.
  return HUGE_VAL;
}

bool SolveThreePoints(const PointPair points[3], double tilt) {
  const PlayerPosition P[3] = {points[0].tracker, points[1].tracker, points[2].tracker};
  std::lock_guard<std::mutex> lock(g_lock);
  // Only the first two table targets are passed on; the third point adds its tracker position, and
  // the tilt is given as an angle.
  return SolveLocked(P, points[0].table, points[1].table, tilt);
}

bool SolveBoardPoints(const DotPair points[3], double tilt) {
  // Held across all three triangulations and the solve, so that every point comes from the same
  // calibration.
  std::lock_guard<std::mutex> lock(g_lock);
  PlayerPosition P[3];
  double residual = 0.0;
  for (int i = 0; i < 3; ++i)
    if (!TriangulateLocked(points[i].left, points[i].right, P[i], residual)) return false;
  return SolveLocked(P, points[0].table, points[1].table, tilt);
}

void TransformToTable(const PlayerPosition& p, PlayerPosition& out) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!Data.transformValid) {
    out = {};
    return;
  }
  // The fourth column is the translation. `out` must not be the same object as `p`, because out.x
  // is written before p.x is read for the next row.
  const double(&T)[4][4] = Data.transform;
  out.x = T[0][0] * p.x + T[0][1] * p.y + T[0][2] * p.z + T[0][3];
  out.y = T[1][0] * p.x + T[1][1] * p.y + T[1][2] * p.z + T[1][3];
  out.z = T[2][0] * p.x + T[2][1] * p.y + T[2][2] * p.z + T[2][3];
}

bool IsTransformValid() {
  std::lock_guard<std::mutex> lock(g_lock);
  return Data.transformValid != 0;
}

void SetData(const void* bytes, std::size_t count) {
  std::lock_guard<std::mutex> lock(g_lock);
  unsigned char* dst = reinterpret_cast<unsigned char*>(&Data);
  if (!bytes || count == 0) {
    std::memset(dst, 0, sizeof(Data));
  } else if (count == kOldFileSize) {
    // The older layout: same fields, five distortion coefficients, no
    // vertical flag.
    const unsigned char* src = static_cast<const unsigned char*>(bytes);
    // Zeroing first gives the fields the older layout lacks a defined value: distortion
    // coefficients 5 to 7 and verticalPair stay 0.
    std::memset(dst, 0, sizeof(Data));
    auto take = [&](void* field, std::size_t from, std::size_t size) {
      std::memcpy(field, src + from, size);
    };
    take(Data.leftCamera, 0, 72);
    take(Data.rightCamera, 72, 72);
    // Five doubles of 8 bytes, 40 in all, go into the first five of eight slots, which is why
    // source offsets from here on are smaller than those in the struct.
    take(Data.leftDistortion, 144, 40);
    take(Data.rightDistortion, 184, 40);
    take(Data.leftRectification, 224, 72);
    take(Data.rightRectification, 296, 72);
    take(Data.leftProjection, 368, 96);
    take(Data.rightProjection, 464, 96);
    take(Data.disparityToDepth, 560, 128);
    take(Data.transform, 688, 128);
    take(&Data.transformValid, 817, 1);
    take(&Data.calibrated, 818, 1);
    take(&Data.quality, 824, 8);
  } else {
    // A shorter count leaves the bytes after it as they were; a longer one is cut at the record's
    // size.
    std::memcpy(dst, bytes, count < sizeof(Data) ? count : sizeof(Data));
  }
  // Done for every input, so neither descriptor bytes nor a valid flag from a file survive, and
  // each load needs a new solve.
  std::memset(Data.descriptors, 0, sizeof(Data.descriptors));
  Data.transformValid = 0;
}

bool Load(const char* path) {
  std::vector<unsigned char> bytes;
  const settings::FileRead read = settings::ReadFileBytes(path, 2048, &bytes);
  if (read == settings::FileRead::kMissing) {
    SetData(nullptr, 0);
    return false;
  }
  const char* name = FileName(path);
  // A solve is whole or meaningless: only a record of either layout is one.
  const std::size_t layout = bytes.size() == kOldFileSize ? kOldFileSize : kFileSize;
  const char* fault = settings::SizeFault(read, bytes.size(), layout);
  // SetData takes g_lock itself and the mutex is not recursive, so this call must come before the
  // lock below. It also converts an older file, so the range checks see one layout.
  if (!fault) SetData(bytes.data(), bytes.size());
  std::lock_guard<std::mutex> lock(g_lock);
  static const StereoCalibrationData none{};
  // Skipped after a size fault, when Data still holds the previous record and not this file's.
  if (!fault && settings::MostlyImplausible(kRanges, &Data)) fault = "holds mostly values out of range";
  if (fault) {
    // Not calibrated; the file kept as it is until a calibration is saved.
    Data = none;
    // Remembering a zero record as already written makes Save find no difference and return
    // without touching the damaged file, until Data changes.
    g_lastWritten = none;
    g_haveLastWritten = true;
    settings::LogFileDamage(name, fault, "the cameras not calibrated, the file kept as it is");
    // True although nothing was usable: false is kept for a missing file.
    return true;
  }
  if (settings::CheckRecord(kRanges, &Data, &none, name) > 0) {
    // One damaged value leaves the rest of the solve meaningless: the cameras
    // count as not calibrated until they are calibrated again, and the file
    // is kept as it is until then.
    Data = none;
    g_lastWritten = none;
    g_haveLastWritten = true;
    WriteDebugLog((std::string(name) + ": the camera calibration is not used: calibrate again\n").c_str());
  }
  return true;
}

std::span<const settings::FieldRange> Ranges() { return kRanges; }

bool Save(const char* path) {
  StereoCalibrationData copy;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Compares all 1160 bytes, flags included, so a solve that only sets transformValid still
    // causes a write.
    if (g_haveLastWritten && std::memcmp(&g_lastWritten, &Data, sizeof(Data)) == 0) return true;
    copy = Data;
  }
  // Written from the copy with the lock released, so camera threads do not wait for the disk.
  if (!path || !win::ReplaceFileContents(path, &copy, sizeof(copy))) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  // Remembers the copy rather than Data, which may have changed during the write; such a change is
  // then still seen as unsaved. A failed write never gets here, so the next Save tries again.
  g_lastWritten = copy;
  g_haveLastWritten = true;
  return true;
}

void ForgetLastWritten() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_haveLastWritten = false;
}

}  // namespace StereoCalibration
