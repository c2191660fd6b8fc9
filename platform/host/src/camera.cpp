#include "camera.h"

#include <cmath>
#include <utility>

namespace host {
namespace {

constexpr double kPi = 3.14159265358979323846;

void Normalize(float v[3]) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (l > 0)
    for (int i = 0; i < 3; ++i) v[i] /= l;
}

void CrossProduct(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

Mat4 Identity() {
  Mat4 m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

Mat4 HeadingMatrix(float x, float y, float z, float heading_deg) {
  const double a = double(heading_deg) * kPi / 180.0;
  const float c = float(std::cos(a)), s = float(std::sin(a));
  Mat4 m = Identity();
  m[0] = c;
  m[2] = s;
  m[8] = -s;
  m[10] = c;
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

void Transform(const Mat4& m, const float in[3], float out[3]) {
  for (int row = 0; row < 3; ++row)
    out[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row];
}

ViewSize RotatedView(const PlayerSettings& s) {
  const int w = int(s.width), h = int(s.height);
  return (s.rotate_degrees & 1) ? ViewSize{h, w} : ViewSize{w, h};
}

Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

Mat4 ScreenTurn(int quarters) {
  // Exact values: quarter turns need no rounding.
  static const float kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, -1, 0, 1};  // about -z
  const int q = quarters & 3;
  Mat4 m = Identity();
  m[0] = kCos[q];
  m[1] = kSin[q];
  m[4] = -kSin[q];
  m[5] = kCos[q];
  return m;
}

Mat4 LookAtRotation(const float eye[3], const float target[3], const float up[3]) {
  float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  Normalize(f);
  float u[3] = {up[0], up[1], up[2]};
  Normalize(u);
  float s[3];
  CrossProduct(f, u, s);
  Normalize(s);
  float v[3];
  CrossProduct(s, f, v);
  Mat4 m = Identity();
  // Rows of the upper 3x3: s, v, -f (column-major storage).
  for (int i = 0; i < 3; ++i) {
    m[i * 4 + 0] = s[i];
    m[i * 4 + 1] = v[i];
    m[i * 4 + 2] = -f[i];
  }
  return m;
}

Camera DesktopCamera(float table_width, float table_length, const PlayerSettings& s) {
  Camera c;
  const ViewSize view = RotatedView(s);
  const double aspect = view.height > 0 ? double(view.width) / double(view.height) : 1.0;
  const double fovy_deg = 45.0;
  c.near_plane = 10.0;
  c.far_plane = 20000.0;
  double top = c.near_plane * std::tan(fovy_deg * kPi / 360.0), right = top * aspect;
  c.rotate_quarters = int(s.rotate_degrees & 3);
  // The view is turned in the modelview, so the frustum spans the window as
  // it stands: across the window lies what the turned view shows upright.
  if (c.rotate_quarters & 1) std::swap(top, right);
  c.top = top;
  c.bottom = -top;
  c.right = right;
  c.left = -right;
  // Above the player's end of the table, looking at a point a little nearer
  // than the centre; the distance grows with the table so that all of it shows.
  const float size = table_length > table_width * 1.3f ? table_length : table_width * 1.3f;
  const float eye[3] = {0.0f, 0.95f * size, 0.85f * size};
  const float target[3] = {0.0f, 0.0f, 0.06f * size};
  const float up[3] = {0.0f, 1.0f, 0.0f};
  c.rotation = Multiply(ScreenTurn(c.rotate_quarters), LookAtRotation(eye, target, up));
  for (int i = 0; i < 3; ++i) c.translation[i] = -double(eye[i]);
  return c;
}

Camera BackboxCamera(float table_width, float table_length, float far_height, float backbox_height,
                     const PlayerSettings& s) {
  Camera c = DesktopCamera(table_width, table_length, s);
  const float size = table_length > table_width * 1.3f ? table_length : table_width * 1.3f;
  const float eye[3] = {0.0f, 0.95f * size, 0.85f * size};
  const float target[3] = {0.0f, far_height + backbox_height / 2, -table_length / 2};
  const float up[3] = {0.0f, 1.0f, 0.0f};
  c.rotation = Multiply(ScreenTurn(c.rotate_quarters), LookAtRotation(eye, target, up));
  return c;
}

Camera ArcadeCamera(const PlayerSettings& s) {
  Camera c;
  c.arcade = true;
  // The window as it stands, turned or not: libraries that take this
  // camera over centre their own picture on (Width / 2, Height / 2).
  c.left = 0;
  c.right = s.width;
  c.bottom = 0;
  c.top = s.height;
  c.near_plane = 1;
  c.far_plane = 10000;
  c.rotate_quarters = int(s.rotate_degrees & 3);
  const float x = float(s.arcade_camera_x), y = float(s.arcade_camera_y), z = float(s.arcade_camera_z);
  const float eye[3] = {x, y, z};
  const float target[3] = {0, 0, 0};
  const float up[3] = {0, 1, 0};
  // Exactly the look-at, so that the arcade camera is recognised.
  c.rotation = LookAtRotation(eye, target, up);
  // X pairs with z and Z with x: the arcade pattern the tracking code recognises.
  c.translation[0] = -double(s.arcade_camera_z);
  c.translation[1] = -double(s.arcade_camera_y);
  c.translation[2] = -double(s.arcade_camera_x);
  return c;
}

Mat4 ProjectionMatrix(const Camera& c) {
  Mat4 p{};
  const double l = c.left, r = c.right, b = c.bottom, t = c.top, n = c.near_plane, f = c.far_plane;
  if (c.arcade) {
    p[0] = float(2 / (r - l));
    p[5] = float(2 / (t - b));
    p[10] = float(-2 / (f - n));
    p[12] = float(-(r + l) / (r - l));
    p[13] = float(-(t + b) / (t - b));
    p[14] = float(-(f + n) / (f - n));
    p[15] = 1;
  } else {
    p[0] = float(2 * n / (r - l));
    p[5] = float(2 * n / (t - b));
    p[8] = float((r + l) / (r - l));
    p[9] = float((t + b) / (t - b));
    p[10] = float(-(f + n) / (f - n));
    p[11] = -1;
    p[14] = float(-2 * f * n / (f - n));
  }
  return p;
}

Mat4 ModelviewMatrix(const Camera& c) {
  Mat4 t = Identity();
  t[12] = float(c.translation[0]);
  t[13] = float(c.translation[1]);
  t[14] = float(c.translation[2]);
  return Multiply(c.rotation, t);
}

bool Project(const Camera& c, int view_width, int view_height, const float world[3], float out_xy[2]) {
  const Mat4 m = Multiply(ProjectionMatrix(c), ModelviewMatrix(c));
  float clip[4];
  for (int row = 0; row < 4; ++row)
    clip[row] = m[row] * world[0] + m[4 + row] * world[1] + m[8 + row] * world[2] + m[12 + row];
  if (clip[3] <= 0) return false;
  out_xy[0] = (clip[0] / clip[3] * 0.5f + 0.5f) * float(view_width);
  out_xy[1] = (clip[1] / clip[3] * 0.5f + 0.5f) * float(view_height);
  return true;
}

}  // namespace host
