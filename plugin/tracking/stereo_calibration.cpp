#include "tracking/stereo_calibration.h"

#include <windows.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace StereoCalibration {

StereoCalibrationData Data{};

namespace {

// Guards Data: camera and tracker threads triangulate and transform while the
// host's thread calibrates, solves or loads.
std::mutex g_lock;
StereoCalibrationData g_lastWritten{};
bool g_haveLastWritten = false;

constexpr int kMaxViews = 1000;
constexpr int kMaxPointsPerView = 10000;

cv::Mat View(double* p, int rows, int cols) { return cv::Mat(rows, cols, CV_64F, p); }

bool Finite(const PlayerPosition& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

cv::Vec3d Vec(const PlayerPosition& p) { return {p.x, p.y, p.z}; }

void CopyInto(double* dst, const cv::Mat& src, int count) {
  cv::Mat d;
  src.convertTo(d, CV_64F);
  const int have = static_cast<int>(d.total());
  for (int i = 0; i < count; ++i) dst[i] = i < have ? d.ptr<double>()[i] : 0.0;
}

void SetIdentity4(double m[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// Unlocked: callers hold g_lock.
double TriangulateLocked(const Dot& left, const Dot& right, PlayerPosition& out) {
  const cv::Mat K1 = View(&Data.leftCamera[0][0], 3, 3), K2 = View(&Data.rightCamera[0][0], 3, 3);
  const cv::Mat D1 = View(Data.leftDistortion, 1, 8), D2 = View(Data.rightDistortion, 1, 8);
  const cv::Mat R1 = View(&Data.leftRectification[0][0], 3, 3);
  const cv::Mat R2 = View(&Data.rightRectification[0][0], 3, 3);
  const cv::Mat P1 = View(&Data.leftProjection[0][0], 3, 4);
  const cv::Mat P2 = View(&Data.rightProjection[0][0], 3, 4);
  const cv::Mat Q = View(&Data.disparityToDepth[0][0], 4, 4);
  std::vector<cv::Point2d> l{{left.x, left.y}}, r{{right.x, right.y}}, lu, ru;
  cv::undistortPoints(l, lu, K1, D1, R1, P1);
  cv::undistortPoints(r, ru, K2, D2, R2, P2);
  const double xl = lu[0].x, yl = lu[0].y, xr = ru[0].x, yr = ru[0].y;
  double error, disparity;
  if (Data.verticalPair) {
    error = xl - xr;
    disparity = yl - yr;
  } else {
    error = yl - yr;
    disparity = xl - xr;
  }
  // The disparity is measured between rectified points, and the
  // disparity-to-depth matrix already holds the rectified principal points'
  // offset: adding the cameras' own cx difference would bias the depth.
  std::vector<cv::Point3d> in{{xl, yl, disparity}}, res;
  cv::perspectiveTransform(in, res, Q);
  out = {res[0].x, res[0].y, res[0].z};
  Data.calibrated = 1;
  return std::abs(error);
}

bool SolveLocked(const PlayerPosition P[3], const PlayerPosition& t0, const PlayerPosition& t1,
                 double tilt) {
  for (int i = 0; i < 3; ++i)
    if (!Finite(P[i])) return false;
  if (!Finite(t0) || !Finite(t1) || !std::isfinite(tilt)) return false;
  const cv::Vec3d p0 = Vec(P[0]);
  cv::Vec3d u = Vec(P[1]) - p0, v = Vec(P[2]) - p0;
  cv::Vec3d n = v.cross(u);
  cv::Vec3d w = n.cross(u);
  const double lu = cv::norm(u), ln = cv::norm(n), lw = cv::norm(w);
  const double d = std::hypot(t1.x - t0.x, t1.y - t0.y);
  // Equal or collinear points give no plane, equal targets no scale: the
  // transform would be made of NaNs yet marked valid.
  const double lv = cv::norm(v);
  if (lu < 1e-9 || lv < 1e-9 || ln < 1e-6 * lu * lv || lw < 1e-12 || d < 1e-9) return false;
  u /= lu;
  n /= ln;
  w /= lw;
  const double s = lu / d;
  cv::Matx44d A = cv::Matx44d::eye();
  for (int r = 0; r < 3; ++r) {
    A(r, 0) = s * u[r];
    A(r, 1) = s * n[r];
    A(r, 2) = s * w[r];
  }
  cv::Mat T;
  if (cv::invert(cv::Mat(A), T, cv::DECOMP_LU) == 0.0) return false;
  cv::Matx44d Tm(T);
  const cv::Vec4d moved = Tm * cv::Vec4d(p0[0], p0[1], p0[2], 1.0);
  for (int r = 0; r < 3; ++r) Tm(r, 3) = -moved[r];
  const double c = std::cos(tilt), sn = std::sin(tilt);
  const cv::Matx44d Rx(1, 0, 0, 0, 0, c, -sn, 0, 0, sn, c, 0, 0, 0, 0, 1);
  Tm = Rx * Tm;
  Tm(0, 3) += t0.x;
  Tm(1, 3) += t0.y;
  Tm(2, 3) += t0.z;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) Data.transform[r][k] = Tm(r, k);
  Data.transformValid = 1;
  return true;
}

}  // namespace

bool Calibrate(const Dot* left, const Dot* right, int views, const PlayerPosition* objectPoints,
               int pointsPerView) {
  if (!left || !right || !objectPoints || views < 1 || views > kMaxViews || pointsPerView < 4 ||
      pointsPerView > kMaxPointsPerView)
    return false;
  // OpenCV's calibration takes single-precision points.
  std::vector<cv::Point3f> object;
  for (int i = 0; i < pointsPerView; ++i) {
    if (!Finite(objectPoints[i])) return false;
    object.emplace_back(static_cast<float>(objectPoints[i].x), static_cast<float>(objectPoints[i].y),
                        static_cast<float>(objectPoints[i].z));
  }
  std::vector<std::vector<cv::Point3f>> objects(views, object);
  std::vector<std::vector<cv::Point2f>> imgL(views), imgR(views);
  std::vector<cv::Point2d> allL, allR;
  for (int v = 0; v < views; ++v) {
    for (int i = 0; i < pointsPerView; ++i) {
      const Dot& a = left[v * pointsPerView + i];
      const Dot& b = right[v * pointsPerView + i];
      if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
        return false;
      imgL[v].emplace_back(static_cast<float>(a.x), static_cast<float>(a.y));
      imgR[v].emplace_back(static_cast<float>(b.x), static_cast<float>(b.y));
      allL.emplace_back(a.x, a.y);
      allR.emplace_back(b.x, b.y);
    }
  }
  const cv::Size size(kImageWidth, kImageHeight);
  cv::Mat K1 = cv::Mat::eye(3, 3, CV_64F), K2 = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat D1 = cv::Mat::zeros(1, 5, CV_64F), D2 = cv::Mat::zeros(1, 5, CV_64F);
  cv::Mat R, T, E, F, R1, R2, P1, P2, Q;
  double quality = 0.0;
  try {
    const cv::TermCriteria mono(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-6);
    cv::calibrateCamera(objects, imgL, size, K1, D1, cv::noArray(), cv::noArray(), 0, mono);
    cv::calibrateCamera(objects, imgR, size, K2, D2, cv::noArray(), cv::noArray(), 0, mono);
    const cv::TermCriteria pair(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-6);
    cv::stereoCalibrate(objects, imgL, imgR, K1, D1, K2, D2, size, R, T, E, F,
                        cv::CALIB_FIX_INTRINSIC, pair);
    // Quality: how far each undistorted point lies from the epipolar line of
    // its partner, both ways, per point pair.
    std::vector<cv::Point2d> uL, uR;
    cv::undistortPoints(allL, uL, K1, D1, cv::noArray(), K1);
    cv::undistortPoints(allR, uR, K2, D2, cv::noArray(), K2);
    std::vector<cv::Vec3d> linesL, linesR;
    cv::computeCorrespondEpilines(uL, 1, F, linesL);
    cv::computeCorrespondEpilines(uR, 2, F, linesR);
    double sum = 0.0;
    for (size_t i = 0; i < uL.size(); ++i) {
      sum += std::abs(linesL[i][0] * uR[i].x + linesL[i][1] * uR[i].y + linesL[i][2]);
      sum += std::abs(linesR[i][0] * uL[i].x + linesR[i][1] * uL[i].y + linesR[i][2]);
    }
    quality = sum / static_cast<double>(uL.size());
    // Flags 0: the C++ default would shift the principal points together.
    cv::stereoRectify(K1, D1, K2, D2, size, R, T, R1, R2, P1, P2, Q, 0, -1, cv::Size());
  } catch (const cv::Exception&) {
    return false;
  }
  if (!std::isfinite(quality)) return false;

  std::lock_guard<std::mutex> lock(g_lock);
  CopyInto(&Data.leftCamera[0][0], K1, 9);
  CopyInto(&Data.rightCamera[0][0], K2, 9);
  CopyInto(Data.leftDistortion, D1, 8);
  CopyInto(Data.rightDistortion, D2, 8);
  CopyInto(&Data.leftRectification[0][0], R1, 9);
  CopyInto(&Data.rightRectification[0][0], R2, 9);
  CopyInto(&Data.leftProjection[0][0], P1, 12);
  CopyInto(&Data.rightProjection[0][0], P2, 12);
  CopyInto(&Data.disparityToDepth[0][0], Q, 16);
  SetIdentity4(Data.transform);
  Data.transformValid = 0;  // identity until a solve
  Data.quality = quality;
  Data.verticalPair = std::abs(Data.rightProjection[1][3]) > std::abs(Data.rightProjection[0][3]);
  Data.calibrated = 1;
  return true;
}

bool CalibrateCheckerboard(const Dot* left, const Dot* right, int columns, int rows, int views) {
  if (columns < 1 || rows < 1 || columns > kMaxPointsPerView || rows > kMaxPointsPerView ||
      columns * rows > kMaxPointsPerView)
    return false;
  std::vector<PlayerPosition> object;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) object.push_back({double(j), double(i), 0.0});
  return Calibrate(left, right, views, object.data(), columns * rows);
}

double TriangulatePair(const Dot& left, const Dot& right, PlayerPosition& out) {
  std::lock_guard<std::mutex> lock(g_lock);
  try {
    return TriangulateLocked(left, right, out);
  } catch (const cv::Exception&) {
    out = {};
    return HUGE_VAL;
  }
}

bool SolveThreePoints(const PointPair points[3], double tilt) {
  const PlayerPosition P[3] = {points[0].tracker, points[1].tracker, points[2].tracker};
  std::lock_guard<std::mutex> lock(g_lock);
  return SolveLocked(P, points[0].table, points[1].table, tilt);
}

bool SolveBoardPoints(const DotPair points[3], double tilt) {
  std::lock_guard<std::mutex> lock(g_lock);
  PlayerPosition P[3];
  try {
    for (int i = 0; i < 3; ++i) TriangulateLocked(points[i].left, points[i].right, P[i]);
  } catch (const cv::Exception&) {
    return false;
  }
  return SolveLocked(P, points[0].table, points[1].table, tilt);
}

void TransformToTable(const PlayerPosition& p, PlayerPosition& out) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!Data.transformValid) {
    out = {};
    return;
  }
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
    std::memset(dst, 0, sizeof(Data));
    auto take = [&](void* field, std::size_t from, std::size_t size) {
      std::memcpy(field, src + from, size);
    };
    take(Data.leftCamera, 0, 72);
    take(Data.rightCamera, 72, 72);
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
    std::memcpy(dst, bytes, count < sizeof(Data) ? count : sizeof(Data));
  }
  std::memset(Data.descriptors, 0, sizeof(Data.descriptors));
  Data.transformValid = 0;
}

bool Load(const char* path) {
  std::FILE* f = path ? win::fopen_path(path, "rb") : nullptr;
  if (!f) {
    SetData(nullptr, 0);
    return false;
  }
  unsigned char buf[2048];
  const std::size_t n = std::fread(buf, 1, sizeof(buf), f);
  std::fclose(f);
  SetData(buf, n);
  return true;
}

bool Save(const char* path) {
  StereoCalibrationData copy;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_haveLastWritten && std::memcmp(&g_lastWritten, &Data, sizeof(Data)) == 0) return true;
    copy = Data;
  }
  if (!path || !win::ReplaceFileContents(path, &copy, sizeof(copy))) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  g_lastWritten = copy;
  g_haveLastWritten = true;
  return true;
}

}  // namespace StereoCalibration
