// The few GLU helpers the system uses. Like the real GLU they call GL
// through its exported entry points, so interceptions of glOrtho and
// glMultMatrixd see them.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

extern "C" {

__attribute__((visibility("default"))) void gluOrtho2D(GLdouble left, GLdouble right,
                                                       GLdouble bottom, GLdouble top) {
  glOrtho(left, right, bottom, top, -1.0, 1.0);
}

__attribute__((visibility("default"))) void gluPerspective(GLdouble fovy_deg, GLdouble aspect,
                                                           GLdouble z_near, GLdouble z_far) {
  const double half_rad = fovy_deg * M_PI / 360.0;
  const double depth = z_far - z_near;
  const double s = std::sin(half_rad);
  if (depth == 0 || s == 0 || aspect == 0) return;
  const double f = std::cos(half_rad) / s;
  // Column-major, as GL takes it.
  const GLdouble m[16] = {f / aspect, 0, 0, 0,
                          0, f, 0, 0,
                          0, 0, -(z_far + z_near) / depth, -1,
                          0, 0, -2 * z_near * z_far / depth, 0};
  glMultMatrixd(m);
}

__attribute__((visibility("default"))) void gluLookAt(GLdouble eye_x, GLdouble eye_y,
                                                      GLdouble eye_z, GLdouble center_x,
                                                      GLdouble center_y, GLdouble center_z,
                                                      GLdouble up_x, GLdouble up_y,
                                                      GLdouble up_z) {
  auto normalise = [](double v[3]) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len == 0) return;
    for (int i = 0; i < 3; ++i) v[i] /= len;
  };
  auto cross = [](const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  double forward[3] = {center_x - eye_x, center_y - eye_y, center_z - eye_z};
  double up[3] = {up_x, up_y, up_z};
  normalise(forward);
  double side[3], true_up[3];
  cross(forward, up, side);
  normalise(side);
  cross(side, forward, true_up);
  const GLdouble m[16] = {side[0], true_up[0], -forward[0], 0,
                          side[1], true_up[1], -forward[1], 0,
                          side[2], true_up[2], -forward[2], 0,
                          0, 0, 0, 1};
  glMultMatrixd(m);
  glTranslated(-eye_x, -eye_y, -eye_z);
}

}  // extern "C"
