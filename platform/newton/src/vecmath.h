// Small vector and frame arithmetic for the solver. Body state is stored in
// floats (exact round trips through the interface); work is done in doubles.
#pragma once
#include <cmath>

namespace newton {

struct Vec3 {
  double x = 0, y = 0, z = 0;
  Vec3() = default;
  constexpr Vec3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
  double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(double s, Vec3 a) { return a * s; }
inline Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, Vec3 b) { return a = a - b; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalized(Vec3 a, Vec3 fallback) {
  const double l = Length(a);
  return l > 1e-300 ? a * (1.0 / l) : fallback;
}
inline bool Finite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

inline Vec3 Load3(const float* p) { return {p[0], p[1], p[2]}; }
inline void Store3(Vec3 v, float* p) {
  p[0] = static_cast<float>(v.x);
  p[1] = static_cast<float>(v.y);
  p[2] = static_cast<float>(v.z);
}

// Any unit vector perpendicular to unit `n`, chosen the same way every time.
inline Vec3 Perpendicular(Vec3 n) {
  const Vec3 a = std::fabs(n.x) < 0.57 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  return Normalized(Cross(n, a), Vec3{0, 0, 1});
}

// A rigid placement in the interface's layout: axis[i] is row i of the
// matrix (local axis i in the parent's coordinates), origin is row 3.
struct Frame {
  Vec3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vec3 origin;

  static Frame FromMatrix(const float* m) {
    Frame f;
    for (int i = 0; i < 3; ++i) f.axis[i] = Load3(m + 4 * i);
    f.origin = Load3(m + 12);
    return f;
  }
  Vec3 Rotate(Vec3 local) const { return axis[0] * local.x + axis[1] * local.y + axis[2] * local.z; }
  Vec3 Transform(Vec3 local) const { return origin + Rotate(local); }
  // The inverse of Rotate/Transform for orthonormal axes.
  Vec3 Unrotate(Vec3 v) const { return {Dot(v, axis[0]), Dot(v, axis[1]), Dot(v, axis[2])}; }
  Vec3 Untransform(Vec3 p) const { return Unrotate(p - origin); }
  // This frame (given relative to `parent`) expressed in the parent's parent.
  Frame In(const Frame& parent) const {
    Frame f;
    for (int i = 0; i < 3; ++i) f.axis[i] = parent.Rotate(axis[i]);
    f.origin = parent.Transform(origin);
    return f;
  }
};

// Rotates v about unit `axis` by `angle` radians (right-handed).
inline Vec3 RotateAbout(Vec3 v, Vec3 axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1 - c));
}

}  // namespace newton
