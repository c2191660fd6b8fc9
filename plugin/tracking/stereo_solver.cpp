// The OpenCV side of the stereo calibration (see stereo_solver.h).
#include "tracking/stereo_solver.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

#define JIX_STEREO_EXPORT extern "C" __attribute__((visibility("default")))

using StereoCalibration::Dot;

namespace {

cv::Mat View(const double* p, int rows, int cols) { return cv::Mat(rows, cols, CV_64F, const_cast<double*>(p)); }

cv::Vec3d Vec(const PlayerPosition& p) { return {p.x, p.y, p.z}; }

void CopyInto(double* dst, const cv::Mat& src, int count) {
  cv::Mat d;
  src.convertTo(d, CV_64F);
  const int have = static_cast<int>(d.total());
  for (int i = 0; i < count; ++i) dst[i] = i < have ? d.ptr<double>()[i] : 0.0;
}

}  // namespace

static int CalibrateBody(const Dot* left, const Dot* right, int views, const PlayerPosition* objectPoints,
                         int pointsPerView, StereoCalibrationData* out) {
  // OpenCV's calibration takes single-precision points.
  std::vector<cv::Point3f> object;
  for (int i = 0; i < pointsPerView; ++i)
    object.emplace_back(static_cast<float>(objectPoints[i].x), static_cast<float>(objectPoints[i].y),
                        static_cast<float>(objectPoints[i].z));
  std::vector<std::vector<cv::Point3f>> objects(views, object);
  std::vector<std::vector<cv::Point2f>> imgL(views), imgR(views);
  std::vector<cv::Point2d> allL, allR;
  for (int v = 0; v < views; ++v) {
    for (int i = 0; i < pointsPerView; ++i) {
      const Dot& a = left[v * pointsPerView + i];
      const Dot& b = right[v * pointsPerView + i];
      imgL[v].emplace_back(static_cast<float>(a.x), static_cast<float>(a.y));
      imgR[v].emplace_back(static_cast<float>(b.x), static_cast<float>(b.y));
      allL.emplace_back(a.x, a.y);
      allR.emplace_back(b.x, b.y);
    }
  }
  const cv::Size size(StereoCalibration::kImageWidth, StereoCalibration::kImageHeight);
  cv::Mat K1 = cv::Mat::eye(3, 3, CV_64F), K2 = cv::Mat::eye(3, 3, CV_64F);
  cv::Mat D1 = cv::Mat::zeros(1, 5, CV_64F), D2 = cv::Mat::zeros(1, 5, CV_64F);
  cv::Mat R, T, E, F, R1, R2, P1, P2, Q;
  double quality = 0.0;
  try {
    const cv::TermCriteria mono(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-6);
    cv::calibrateCamera(objects, imgL, size, K1, D1, cv::noArray(), cv::noArray(), 0, mono);
    cv::calibrateCamera(objects, imgR, size, K2, D2, cv::noArray(), cv::noArray(), 0, mono);
    const cv::TermCriteria pair(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-6);
    cv::stereoCalibrate(objects, imgL, imgR, K1, D1, K2, D2, size, R, T, E, F, cv::CALIB_FIX_INTRINSIC, pair);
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
    return 0;
  }
  if (!std::isfinite(quality)) return 0;
  CopyInto(&out->leftCamera[0][0], K1, 9);
  CopyInto(&out->rightCamera[0][0], K2, 9);
  CopyInto(out->leftDistortion, D1, 8);
  CopyInto(out->rightDistortion, D2, 8);
  CopyInto(&out->leftRectification[0][0], R1, 9);
  CopyInto(&out->rightRectification[0][0], R2, 9);
  CopyInto(&out->leftProjection[0][0], P1, 12);
  CopyInto(&out->rightProjection[0][0], P2, 12);
  CopyInto(&out->disparityToDepth[0][0], Q, 16);
  out->quality = quality;
  return 1;
}

static int TriangulateBody(const StereoCalibrationData* data, const Dot* left, const Dot* right,
                           PlayerPosition* out, double* residual) {
  try {
    const cv::Mat K1 = View(&data->leftCamera[0][0], 3, 3), K2 = View(&data->rightCamera[0][0], 3, 3);
    const cv::Mat D1 = View(data->leftDistortion, 1, 8), D2 = View(data->rightDistortion, 1, 8);
    const cv::Mat R1 = View(&data->leftRectification[0][0], 3, 3);
    const cv::Mat R2 = View(&data->rightRectification[0][0], 3, 3);
    const cv::Mat P1 = View(&data->leftProjection[0][0], 3, 4);
    const cv::Mat P2 = View(&data->rightProjection[0][0], 3, 4);
    const cv::Mat Q = View(&data->disparityToDepth[0][0], 4, 4);
    std::vector<cv::Point2d> l{{left->x, left->y}}, r{{right->x, right->y}}, lu, ru;
    cv::undistortPoints(l, lu, K1, D1, R1, P1);
    cv::undistortPoints(r, ru, K2, D2, R2, P2);
    const double xl = lu[0].x, yl = lu[0].y, xr = ru[0].x, yr = ru[0].y;
    double error, disparity;
    if (data->verticalPair) {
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
    *out = {res[0].x, res[0].y, res[0].z};
    *residual = std::abs(error);
    return 1;
  } catch (const cv::Exception&) {
    return 0;
  }
}

static int SolveBody(const PlayerPosition* P, const PlayerPosition* t0, const PlayerPosition* t1, double tilt,
                     double transform[4][4]) {
  const cv::Vec3d p0 = Vec(P[0]);
  cv::Vec3d u = Vec(P[1]) - p0, v = Vec(P[2]) - p0;
  cv::Vec3d n = v.cross(u);
  cv::Vec3d w = n.cross(u);
  const double lu = cv::norm(u), ln = cv::norm(n), lw = cv::norm(w);
  const double d = std::hypot(t1->x - t0->x, t1->y - t0->y);
  // Equal or collinear points give no plane, equal targets no scale: the
  // transform would be made of NaNs yet marked valid.
  const double lv = cv::norm(v);
  if (lu < 1e-9 || lv < 1e-9 || ln < 1e-6 * lu * lv || lw < 1e-12 || d < 1e-9) return 0;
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
  try {
    if (cv::invert(cv::Mat(A), T, cv::DECOMP_LU) == 0.0) return 0;
  } catch (const cv::Exception&) {
    return 0;
  }
  cv::Matx44d Tm(T);
  const cv::Vec4d moved = Tm * cv::Vec4d(p0[0], p0[1], p0[2], 1.0);
  for (int r = 0; r < 3; ++r) Tm(r, 3) = -moved[r];
  const double c = std::cos(tilt), sn = std::sin(tilt);
  const cv::Matx44d Rx(1, 0, 0, 0, 0, c, -sn, 0, 0, sn, c, 0, 0, 0, 0, 1);
  Tm = Rx * Tm;
  Tm(0, 3) += t0->x;
  Tm(1, 3) += t0->y;
  Tm(2, 3) += t0->z;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) transform[r][k] = Tm(r, k);
  return 1;
}

// The exports: nothing thrown inside (OpenCV's errors, memory) reaches the
// caller's frames; it answers 0, "cannot", instead.
template <typename F>
static int Contained(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return 0;
  }
}

JIX_STEREO_EXPORT int JixStereo_Calibrate(const Dot* left, const Dot* right, int views,
                                          const PlayerPosition* objectPoints, int pointsPerView,
                                          StereoCalibrationData* out) {
  return Contained([&] { return CalibrateBody(left, right, views, objectPoints, pointsPerView, out); });
}

JIX_STEREO_EXPORT int JixStereo_Triangulate(const StereoCalibrationData* data, const Dot* left, const Dot* right,
                                            PlayerPosition* out, double* residual) {
  return Contained([&] { return TriangulateBody(data, left, right, out, residual); });
}

JIX_STEREO_EXPORT int JixStereo_Solve(const PlayerPosition* P, const PlayerPosition* t0, const PlayerPosition* t1,
                                      double tilt, double transform[4][4]) {
  return Contained([&] { return SolveBody(P, t0, t1, tilt, transform); });
}
