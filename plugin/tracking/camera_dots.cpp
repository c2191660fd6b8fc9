/*
 * Turns infrared dots from two cameras into a head position, and turns measured points into the
 * tracker-to-table transform. OnCamDots copies both dot lists under DotsMutex, lets the board
 * capture look at them, then triangulates. PushRawCam wraps that path for plug-in input and
 * forwards the stored result as a tracker sample. In namespace calib, new measurements are tried
 * on a copy of BoardData and stored only when the solve succeeds. The transform solved there is
 * the one the triangulation applies to its candidates.
 */
#include "tracking/camera_dots.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/debug_log.h"
#include "files/fpt_file_reader/table_info.h"
#include "settings/host_player_settings.h"
#include "tracking/calibration_files.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"

namespace tracking {

std::mutex DotsMutex;
DotList LeftDots, RightDots;
bool BoardInView = false;
TriangulationState Triangulation;

namespace {

double Dist(const PlayerPosition& a, const PlayerPosition& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// t may leave 0..1, which extrapolates past a or b. With LEDs 5 cm apart and a 6.5 cm eye
// separation, the left eye gets t = 0.5 - 3.25 / 5 = -0.15.
PlayerPosition Blend(const PlayerPosition& a, const PlayerPosition& b, double t) {
  return {(1.0 - t) * a.x + t * b.x, (1.0 - t) * a.y + t * b.y, (1.0 - t) * a.z + t * b.z};
}

// Exactly (0, 0, 0) serves as the mark for "no previous pair".
bool IsZero(const PlayerPosition& p) { return p.x == 0.0 && p.y == 0.0 && p.z == 0.0; }

void InitialLists() {
  LeftDots = RightDots = DotList{};
  LeftDots.dots[0] = {-1.0, 0.0};
  RightDots.dots[0] = {-1.0, 0.0};
}

// Runs InitialLists during static initialisation, so both lists start with the no-dot mark. It has
// to stay below the definitions of LeftDots and RightDots, because initialisation within a source
// file follows their order.
const bool kListsSet = (InitialLists(), true);

// A non-null block must hold four whole dots whatever count says, since the full array is copied.
// A null block sets the count to 0 and leaves the old coordinates in place, so readers must go by
// count.
void CopyDots(DotList& to, const void* from, int32_t count) {
  to.count = from ? std::clamp(count, 0, 4) : 0;
  if (from) std::memcpy(to.dots, from, sizeof to.dots);
}

}  // namespace

TriangulationSettings CurrentTriangulationSettings() {
  TriangulationSettings s;
  s.irLedCount = LiveReality.irLedCount;
  s.irEye = LiveReality.irEye;
  s.irMaxSpeed = LiveReality.irMaxSpeed;
  s.irMaxLedSpacingCm = LiveReality.irMaxLedSpacingCm;
  s.eyeSeparationCm = LiveReality.eyeSeparationCm;
  return s;
}

// Every early return leaves lastHead and lastHeadMs as they were, so a frame without an accepted
// head only lengthens dt for the next one. The remembered LED pair can already have changed when
// the speed check rejects the frame.
void TriangulateHeadWith(const DotList& left, const DotList& right, const TriangulationSettings& settings,
                         double quality, PairSolver solve, TriangulationState& state) {
  // 1.
  const int32_t nl = std::clamp(left.count, 0, 4), nr = std::clamp(right.count, 0, 4);
  if (nl < 1 || nr < 1) return;
  if (settings.irLedCount == 1 && (nl < 2 || nr < 2)) return;
  // 2. Every plausible pair.
  HeadCandidate cand[16];
  int32_t n = 0;
  const double bound = 5.0 * quality;
  for (int32_t i = 0; i < nl; ++i)
    for (int32_t j = 0; j < nr; ++j) {
      HeadCandidate c;
      c.error = solve(left.dots[i], right.dots[j], c.camera);
      // The negated comparisons also drop NaN results. The error bound scales with the
      // calibration's quality figure, so a quality of 0 lets through only an error of 0. Four dots
      // a side give at most 16 candidates, the size of cand.
      if (!(c.error <= bound) || !(c.camera.z >= 0.0)) continue;
      StereoCalibration::TransformToTable(c.camera, c.table);
      c.left = i;
      c.right = j;
      cand[n++] = c;
    }
  if (n == 0) return;
  // 3.
  const double now = GetTimeMs();
  // Two calls with the same clock reading would make dt zero, and the speeds below divide by it.
  if (now == state.lastHeadMs) return;
  const double dt = now - state.lastHeadMs;

  if (settings.irLedCount == 0) {
    // 4. One LED.
    int32_t k = 0;
    // With no earlier head to compare with, the first pick takes the candidate highest in camera y
    // and skips the speed check. Later picks take the one nearest the last head.
    if (state.firstPick) {
      for (int32_t i = 1; i < n; ++i)
        if (cand[i].camera.y > cand[k].camera.y) k = i;
      state.firstPick = false;
    } else {
      for (int32_t i = 1; i < n; ++i)
        if (Dist(cand[i].table, state.lastHead) < Dist(cand[k].table, state.lastHead)) k = i;
      // Inches per second. A 10 inch jump after 50 ms is 200 and is refused at a limit of 100. If
      // the head stays there, the same jump after 100 ms comes to 100 and passes, because a
      // refusal does not advance lastHeadMs.
      const double speed = Reality::TableUnitsToInches(Dist(cand[k].table, state.lastHead)) * 1000.0 / dt;
      if (speed > settings.irMaxSpeed) return;
    }
    state.lastHead = cand[k].table;
    TrackedPosition.Store(cand[k].table);
    RawMid.Store(cand[k].camera);
  } else {
    // 5. Two LEDs: the pair.
    int32_t usedLeft[4] = {}, usedRight[4] = {};
    // Counts how many candidates each dot takes part in. A dot used more than once means the
    // left-right matching is ambiguous.
    for (int32_t i = 0; i < n; ++i) {
      ++usedLeft[cand[i].left];
      ++usedRight[cand[i].right];
    }
    int32_t a = 0, b = 0, most = 0;
    for (int32_t k = 0; k < 4; ++k) {
      a += usedLeft[k] > 0;
      b += usedRight[k] > 0;
      most = std::max({most, usedLeft[k], usedRight[k]});
    }
    // Two distinct dots on each side also guarantee at least two candidates, so the default choice
    // of 0 and 1 exists.
    if (std::min(a, b) < 2) return;
    int32_t c0 = 0, c1 = 1;
    // When no dot is used twice and two are used on a side, there are exactly two candidates and
    // nothing to choose. Otherwise every scored pair must use different dots on both sides, since
    // one dot cannot be two LEDs.
    if (!(most <= 1 && std::min(a, b) == 2)) {
      const double maxSep = Reality::InchesToTableUnits(settings.irMaxLedSpacingCm / 2.54);
      const bool noPrevious = IsZero(state.previousPair[0]) && IsZero(state.previousPair[1]);
      double best = 0.0, bestD = 0.0;
      bool found = false;
      int32_t visited = 0;
      for (int32_t i = 0; i < n && visited < 16; ++i)
        for (int32_t j = i + 1; j < n && visited < 16; ++j) {
          ++visited;
          const HeadCandidate &p = cand[i], &q = cand[j];
          if (p.left == q.left || p.right == q.right) continue;
          double d = 2.0 * Dist(p.table, q.table);
          if (d >= 2.0 * maxSep) continue;
          // A pair no wider than the remembered sum scores that sum, and a wider one pays its
          // excess twice. With 100 remembered, 80 becomes 100 and 120 becomes 140.
          if (state.previousPairSum > 0.0) d += std::abs(state.previousPairSum - d);
          const PlayerPosition &A = state.previousPair[0], &B = state.previousPair[1];
          // Lowest score wins. Without a previous pair, level pairs beat upright ones: 60 apart
          // along x gives 940 + 0 + 120 = 1060, but 60 apart along y gives 1000 + 60 + 120 = 1180.
          // With a previous pair, the smaller of the two ways to match the ends is used, so the
          // order of p and q does not matter.
          const double score =
              noPrevious ? (1000.0 - std::abs(p.table.x - q.table.x)) + std::abs(p.table.y - q.table.y) + d
                         : std::min(Dist(p.table, A) + Dist(q.table, B), Dist(p.table, B) + Dist(q.table, A)) + d;
          if (!found || score < best) {
            found = true;
            best = score;
            bestD = d;
            c0 = i;
            c1 = j;
          }
        }
      if (!found) {
        c0 = 0;
        c1 = 1;
        bestD = 0.0;
      }
      state.previousPair[0] = cand[c0].table;
      state.previousPair[1] = cand[c1].table;
      state.previousPairSum = bestD;
    }
    // 6. The head between the two LEDs.
    const HeadCandidate* L = &cand[c0];
    const HeadCandidate* R = &cand[c1];
    // From here L is the LED with the smaller table x, which the left and right eye choices below
    // rely on.
    if (R->table.x < L->table.x) std::swap(L, R);
    const PlayerPosition mid = Blend(L->table, R->table, 0.5);
    const double speed = Reality::TableUnitsToInches(Dist(mid, state.lastHead)) * 1000.0 / dt;
    if (speed > settings.irMaxSpeed) return;
    const double sep = Dist(L->table, R->table);
    // LEDs less than one table unit apart give no usable direction, and half / sep would grow
    // without bound.
    if (sep * sep < 1.0) return;
    const double half = Reality::InchesToTableUnits(settings.eyeSeparationCm / 2.54) * 0.5;
    double t = 0.5;
    // Places the chosen eye half the eye separation from the midpoint, along the LED line. With
    // 6.5 cm between the eyes and LEDs 13 cm apart, half / sep is 0.25, so t is 0.25 for the left
    // eye and 0.75 for the right.
    if (settings.irEye == 0) t = 0.5 - half / sep;
    if (settings.irEye == 2) t = 0.5 + half / sep;
    // The speed check follows the midpoint, not the chosen eye, so changing irEye does not look
    // like a head movement.
    state.lastHead = mid;
    RawLeftEye.Store(L->camera);
    RawRightEye.Store(R->camera);
    TrackedPosition.Store(Blend(L->table, R->table, t));
    RawMid.Store(Blend(L->camera, R->camera, t));
    TwoEyesPushMs.store(now, std::memory_order_relaxed);
  }
  // 7.
  state.lastHeadMs = now;
  LastPushMs.store(now, std::memory_order_relaxed);
}

void TriangulateHead() {
  TriangulateHeadWith(LeftDots, RightDots, CurrentTriangulationSettings(), StereoCalibration::Data.quality,
                      StereoCalibration::TriangulatePair, Triangulation);
}

void OnCamDots(const void* left, int32_t leftCount, const void* right, int32_t rightCount) {
  // Held across copy, capture and triangulation, so the three steps see one consistent pair of
  // lists. The mutex is not recursive: nothing called from here may lock it again.
  std::lock_guard<std::mutex> lock(DotsMutex);
  CopyDots(LeftDots, left, leftCount);
  CopyDots(RightDots, right, rightCount);
  calib::CaptureBoardSample();
  TriangulateHead();
}

void PushRawCam(const PushContext& ctx, const void* left, int32_t leftCount, const void* right,
                int32_t rightCount) {
  // The counts come from a plug-in: never more dots than a block holds.
  leftCount = left ? std::clamp(leftCount, 0, 4) : 0;
  rightCount = right ? std::clamp(rightCount, 0, 4) : 0;
  const double now = GetTimeMs();
  // Advances on dots alone, even when no head comes out of them. That lets the gap to
  // TwoEyesPushMs grow when two-LED solutions stop.
  if (leftCount > 0 || rightCount > 0) LastPushMs.store(now, std::memory_order_relaxed);
  OnCamDots(left, leftCount, right, rightCount);
  auto toTable = [](const PlayerPosition& p) {
    PlayerPosition out;
    StereoCalibration::TransformToTable(p, out);
    return out;
  };
  const PlayerPosition p = toTable(RawMid.Load());
  PlayerPosition axis{1.0, 0.0, 0.0};
  const double sinceTwoEyes =
      TwoEyesPushMs.load(std::memory_order_relaxed) - LastPushMs.load(std::memory_order_relaxed);
  // The eye axis is used only while the last two-LED solution is less than 100 ms away from the
  // last push. Otherwise the sample keeps the plain x axis.
  if (std::fabs(sinceTwoEyes) < 100.0 && ctx.stereoMode != 0) {
    const PlayerPosition l = toTable(RawLeftEye.Load()), r = toTable(RawRightEye.Load());
    axis = {r.x - l.x, r.y - l.y, r.z - l.z};
    // Keeps the axis pointing towards positive x, so (-3, 1, 0) becomes (3, -1, 0).
    if (axis.x < 0.0) axis = {-axis.x, -axis.y, -axis.z};
  }
  TrackerSample s{0.0, now, p.x, p.y, p.z, axis.x, axis.y, axis.z};
  PushSample(s);
}

void ResetCameraDots() {
  std::lock_guard<std::mutex> lock(DotsMutex);
  InitialLists();
  BoardInView = false;
  Triangulation = TriangulationState{};
  calib::Board = calib::BoardSamples{};
}

}  // namespace tracking

namespace calib {

BoardSamples Board;

namespace {
void LogMessage(const char* text) {
  std::string line = std::string(text) + "\n";
  WriteDebugLog(line.c_str());
}
}  // namespace
void (*Message)(const char* text) = LogMessage;

// Three passes are enough to sort four dots by x. For example (10,50) (100,5) (12,8) (90,60) ends
// as (12,8) (100,5) (10,50) (90,60).
void SortBoardDots(tracking::Dot d[4]) {
  for (int pass = 0; pass < 3; ++pass)
    for (int k = 0; k < 3; ++k)
      if (d[k].x > d[k + 1].x) std::swap(d[k], d[k + 1]);
  if (d[1].y < d[0].y) std::swap(d[0], d[1]);
  if (d[3].y < d[2].y) std::swap(d[2], d[3]);
  // (A low, A high, B low, B high) -> (A low, B low, A high, B high)
  std::swap(d[1], d[2]);
}

void CaptureBoardSample() {
  using tracking::LeftDots;
  using tracking::RightDots;
  // Set before the early returns, so it stays current when the sample store is full or the 400 ms
  // have not passed.
  tracking::BoardInView = LeftDots.count == 4;
  if (Board.count >= kBoardSamples || LeftDots.count != 4) return;
  const uint32_t now = timeGetTime();
  // Unsigned subtraction keeps the interval right when the millisecond counter wraps round to 0.
  if (now - Board.lastMs < 400) return;
  // All four slots of both lists are tested, so a (-1, -1) slot rejects the sample. This comes
  // before the sorting, which would otherwise move such a slot ahead of the valid dots.
  for (const tracking::DotList* l : {&LeftDots, &RightDots})
    for (const tracking::Dot& d : l->dots)
      if (!(d.x >= 0.0 && d.x <= 10000.0 && d.y >= 0.0 && d.y <= 10000.0)) return;
  SortBoardDots(LeftDots.dots);
  SortBoardDots(RightDots.dots);
  std::memcpy(Board.left[Board.count], LeftDots.dots, sizeof LeftDots.dots);
  std::memcpy(Board.right[Board.count], RightDots.dots, sizeof RightDots.dots);
  ++Board.count;
  Board.lastMs = now;
}

ScreenTargets ComputeTargets(const ScreenGeometry& g) {
  ScreenTargets t;
  const double w = g.viewWidth, h = g.viewHeight;
  // Pixels per table unit, taking the tighter of the two fits. A 1080 x 1920 view of a table 540
  // wide and 960 long gives 2, so half1 is (540 - 15) / 2 = 262.5 and half2 is (960 - 15) / 2 =
  // 472.5. A missing size gives 0, and both halves then stay 0.
  const double C = std::min(g.slantedLength > 0.0 ? h / g.slantedLength : 0.0,
                            g.tableWidth > 0.0 ? w / g.tableWidth : 0.0);
  const double m = std::min(w, h), M = std::max(w, h);
  const double half1 = C > 0.0 ? (m / 2.0 - m * 15.0 / 1080.0) / C : 0.0;
  const double half2 = C > 0.0 ? (M / 2.0 - m * 15.0 / 1080.0) / C : 0.0;
  const double height = (g.shiftY + g.frontGlassPos) * g.unitsPerInch;
  t.target[0] = {-half1, height, half2};
  t.target[1] = {half1, height, half2};
  t.target[2] = {0.0, height, 0.0};
  double u = 0.0;
  if (g.registryWidth > 0.0 && g.registryHeight > 0.0)
    u = std::max(g.registryWidth / g.registryHeight, g.registryHeight / g.registryWidth);
  // The screen's long side, from its diagonal and the aspect ratio u, which is at least 1 in
  // either orientation. A 40 inch 16:9 screen gives about 34.9 inches. The tilt is in radians.
  const double L = g.screenDiagonalIn * std::sqrt(u * u / (u * u + 1.0));
  t.tilt = std::atan2(g.rearGlassPos - g.frontGlassPos, L);
  return t;
}

ScreenGeometry CurrentScreenGeometry() {
  // From the host's registry and the table record directly: the calibration
  // runs at the first frame, before any view call has told the cabinet
  // geometry.
  ScreenGeometry g;
  const HostPlayerSettingsRecord& h = HostPlayerSettings;
  g.registryWidth = h.Width;
  g.registryHeight = h.Height;
  g.viewWidth = h.Width;
  g.viewHeight = h.Height;
  // Goes by the lowest bit: 1 and 3 swap the sides, 0 and 2 do not.
  if (h.RotateDegrees & 1) std::swap(g.viewWidth, g.viewHeight);
  g.tableWidth = TableInfo::Width;
  const double rise = double(TableInfo::HeightA) - double(TableInfo::HeightB);
  g.slantedLength = std::sqrt(double(TableInfo::Length) * TableInfo::Length + rise * rise);
  g.screenDiagonalIn = LiveReality.screenDiagonalIn;
  g.shiftY = LiveReality.shiftY;
  g.frontGlassPos = LiveReality.frontGlassPos;
  g.rearGlassPos = LiveReality.rearGlassPos;
  // S / (sqrt(r^2 / (r^2 + 1)) D), r = h / w.
  const double diag = std::sqrt(g.viewWidth * g.viewWidth + g.viewHeight * g.viewHeight);
  const double screenHeightIn = diag > 0.0 ? g.screenDiagonalIn * g.viewHeight / diag : 0.0;
  // Relates the slanted table length to the screen side it runs along. With 34.9 inches of screen
  // height and a length of 1000 units, one inch is about 28.7 units.
  g.unitsPerInch = screenHeightIn > 0.0 ? g.slantedLength / screenHeightIn : 0.0;
  return g;
}

namespace {

// Three points at one spot or on one line give no plane to solve from.
bool Degenerate(const double p[9]) {
  const double u[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
  const double v[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int k = 0; k < 9; ++k)
    if (!std::isfinite(p[k])) return true;
  // The cross product's length is lu * lv times the sine of the angle between the edges, so the
  // last test measures the angle and does not depend on the units of the points.
  return !(lu > 1e-6 && lv > 1e-6 && ln > 1e-6 * lu * lv);
}

}  // namespace

bool SetCheckerboard3Points(const double points[9], const double corners[4][2], const char* path) {
  if (Degenerate(points)) {
    Message("Three points refused: they lie at one spot or on one line");
    return false;
  }
  ThreePointsRecord rec;
  std::memcpy(rec.points, points, sizeof rec.points);
  std::memcpy(rec.corners, corners, sizeof rec.corners);
  // The raw measurement is saved before the solve, and a failed write is only reported: the
  // calibration still goes ahead.
  if (!WriteThreePoints(path, rec)) Message((std::string("set3points.dat could not be written: ") + (path ? path : "")).c_str());
  const double du = corners[1][0] - corners[0][0];
  const double dv = corners[2][1] - corners[0][1];
  // Both spans are divisors below.
  if (du == 0.0 || dv == 0.0) return false;
  double s[3][3];
  for (int k = 0; k < 3; ++k) {
    const double m0 = points[k], m1 = points[3 + k], m2 = points[6 + k];
    // a is the tracker movement per HUD unit along x, and b the movement per HUD unit of
    // decreasing y, measured from the third point to the midpoint of the first two. This needs
    // corners 0 and 1 on one row and corner 2 midway between them in x.
    const double a = (m1 - m0) / du;
    const double b = -(m2 - (m0 + m1) / 2.0) / dv;
    // Moves the first two points to (15, 15) and (1065, 15), the same 15 in 1080 inset
    // ComputeTargets uses. From a corner at (115, 215), that is -100 steps of a and 200 steps of
    // b. The third point stays where it was measured.
    s[0][k] = m0 + a * (15.0 - corners[0][0]) + b * (corners[0][1] - 15.0);
    s[1][k] = m1 + a * (1065.0 - corners[1][0]) + b * (corners[0][1] - 15.0);
    s[2][k] = m2;
  }
  return UseThreePoints(s) == nullptr;
}

namespace {

// Solves the transform from a candidate record's screen points; the record
// takes the third point's stand-in when all three depths are equal.
bool SolveScreenPoints(CalibrationBoardData& d) {
  double sum = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) sum += std::abs(d.screenPoint[i][k]);
  // A record of zeros means no points were measured.
  if (!(sum > 0.01)) return false;
  // This rewrites the record, which is why callers pass a copy and store it only after a
  // successful solve.
  if (d.screenPoint[0][2] == d.screenPoint[1][2] && d.screenPoint[1][2] == d.screenPoint[2][2]) {
    d.screenPoint[0][2] = d.screenPoint[1][2] = 0.0;
    d.screenPoint[2][0] = (d.screenPoint[0][0] + d.screenPoint[1][0]) / 2.0;
    d.screenPoint[2][1] = (d.screenPoint[0][1] + d.screenPoint[1][1]) / 2.0;
    d.screenPoint[2][2] = -1000.0;
  }
  const ScreenTargets t = ComputeTargets(CurrentScreenGeometry());
  StereoCalibration::PointPair pairs[3];
  // Target and measured point are matched by index, so the order of measurement has to follow
  // ComputeTargets.
  for (int i = 0; i < 3; ++i) {
    pairs[i].table = t.target[i];
    pairs[i].tracker = {d.screenPoint[i][0], d.screenPoint[i][1], d.screenPoint[i][2]};
  }
  return StereoCalibration::SolveThreePoints(pairs, t.tilt);
}

bool SolveDotPairs(const CalibrationBoardData& d) {
  const ScreenTargets t = ComputeTargets(CurrentScreenGeometry());
  StereoCalibration::DotPair pairs[3];
  for (int i = 0; i < 3; ++i) {
    pairs[i].table = t.target[i];
    pairs[i].left = {d.dotPair[i][0], d.dotPair[i][1]};
    pairs[i].right = {d.dotPair[i][2], d.dotPair[i][3]};
  }
  return StereoCalibration::SolveBoardPoints(pairs, t.tilt);
}

// A negative or NaN coordinate marks a pair as not captured; 0 counts as a valid pixel.
bool DotPairsCaptured(const CalibrationBoardData& d) {
  for (const auto& pair : d.dotPair)
    for (double v : pair)
      if (!(v >= 0.0)) return false;
  return true;
}

const char* Refuse(const char* why) {
  Message(why);
  return why;
}

}  // namespace

// A failed solve leaves the transform and the record as they were, so the
// record never names a calibration that cannot be put in force.
void ApplyThreePoints(bool force) {
  // calibrationInForce is 2 for three points and 1 for the board. Without force, only the kind
  // already in force is recomputed, so calling both functions does not switch between them.
  if (!force && BoardData.calibrationInForce != 2) return;
  CalibrationBoardData d = BoardData;
  if (!SolveScreenPoints(d)) {
    Message("Three-point calibration refused: the points lie at one spot or on one line");
    return;
  }
  d.calibrationInForce = 2;
  BoardData = d;
}

void ApplyBoardCalibration(bool force) {
  if (!force && BoardData.calibrationInForce != 1) return;
  // Dot pairs have to be triangulated first, so without a camera calibration there is nothing to
  // solve; this case returns without a report.
  if (!(StereoCalibration::Data.quality > 0.0)) return;
  if (!DotPairsCaptured(BoardData)) return;
  if (!SolveDotPairs(BoardData)) {
    Message("Board calibration refused: the dot pairs lie at one spot or on one line");
    return;
  }
  BoardData.calibrationInForce = 1;
}

const char* UseThreePoints(const double points[3][3]) {
  CalibrationBoardData d = BoardData;
  std::memcpy(d.screenPoint, points, sizeof d.screenPoint);
  if (!SolveScreenPoints(d)) return Refuse(kPointsRefused);
  d.calibrationInForce = 2;
  BoardData = d;
  return nullptr;
}

const char* UseDotPairs(const double pairs[3][4]) {
  if (!(StereoCalibration::Data.quality > 0.0)) return Refuse(kCamerasNotCalibrated);
  CalibrationBoardData d = BoardData;
  std::memcpy(d.dotPair, pairs, sizeof d.dotPair);
  // The capture check runs first, so pairs with missing dots never reach the solver.
  if (!DotPairsCaptured(d) || !SolveDotPairs(d)) return Refuse(kPointsRefused);
  d.calibrationInForce = 1;
  BoardData = d;
  return nullptr;
}

}  // namespace calib
