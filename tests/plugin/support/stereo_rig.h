// A synthetic stereo rig: known points projected through two known pinhole
// cameras, shared by the calibration, triangulation and camera tests.
#pragma once
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tracking/stereo_calibration.h"

namespace stereo_rig {

using StereoCalibration::Dot;

struct Vec3 {
  double x, y, z;
};
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
inline double Dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Norm(Vec3 a) { return std::sqrt(Dot3(a, a)); }
inline Vec3 V(const PlayerPosition& p) { return {p.x, p.y, p.z}; }
inline PlayerPosition P(Vec3 v) { return {v.x, v.y, v.z}; }

struct Mat3 {
  double m[3][3];
  Vec3 operator*(Vec3 v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  Mat3 operator*(const Mat3& o) const {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
    return r;
  }
};
inline Mat3 RotX(double a) { return {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}}; }
inline Mat3 RotY(double a) { return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}}; }
inline Mat3 RotZ(double a) { return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }

// A pinhole camera without distortion; the left camera's frame is the world.
struct Camera {
  double fx, fy, cx, cy;
  Mat3 R;  // world to camera
  Vec3 t;
  Dot Project(Vec3 X) const {
    const Vec3 c = R * X + t;
    return {fx * c.x / c.z + cx, fy * c.y / c.z + cy};
  }
};

inline bool Inside(const Dot& d) { return d.x > 10 && d.x < 1006 && d.y > 10 && d.y < 750; }

struct Rig {
  Camera left, right;
};

inline Rig HorizontalRig(double baseline) {
  return {{1300, 1300, 508, 380, RotZ(0), {0, 0, 0}},
          {1250, 1250, 508, 372, RotY(0.04), {-baseline, 0, 0}}};
}
inline Rig VerticalRig(double baseline) {
  return {{1300, 1300, 508, 380, RotZ(0), {0, 0, 0}},
          {1300, 1300, 508, 380, RotX(0.03), {0, -baseline, 0}}};
}

// Views of a planar pattern at random poses in front of the rig.
struct Views {
  std::vector<Dot> left, right;
  int count = 0;
};
inline Views MakeViews(const Rig& rig, const std::vector<Vec3>& pattern, int views, Vec3 centre,
                double distance, double noisePx, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> tilt(-0.45, 0.45), spin(-0.2, 0.2), shift(-1, 1);
  std::normal_distribution<double> noise(0.0, noisePx > 0 ? noisePx : 1.0);
  Views v;
  while (v.count < views) {
    const Mat3 R = RotX(tilt(rng)) * RotY(tilt(rng)) * RotZ(spin(rng));
    const Vec3 where{shift(rng) * distance * 0.1, shift(rng) * distance * 0.08,
                     distance * (1.0 + 0.2 * shift(rng))};
    std::vector<Dot> l, r;
    bool ok = true;
    for (Vec3 p : pattern) {
      const Vec3 X = R * (p - centre) + where;
      Dot a = rig.left.Project(X), b = rig.right.Project(X);
      if (noisePx > 0) {
        a.x += noise(rng), a.y += noise(rng), b.x += noise(rng), b.y += noise(rng);
      }
      ok = ok && Inside(a) && Inside(b);
      l.push_back(a);
      r.push_back(b);
    }
    if (!ok) continue;
    v.left.insert(v.left.end(), l.begin(), l.end());
    v.right.insert(v.right.end(), r.begin(), r.end());
    ++v.count;
  }
  return v;
}

// Checkerboard corners as the checkerboard calibration numbers them.
inline std::vector<Vec3> Checkerboard(int columns, int rows) {
  std::vector<Vec3> out;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) out.push_back({double(j), double(i), 0});
  return out;
}

inline Vec3 Rectified(Vec3 X) {
  Mat3 R1;
  std::memcpy(R1.m, StereoCalibration::Data.leftRectification, sizeof(R1.m));
  return R1 * X;
}

}  // namespace stereo_rig
