// The host's cameras as plain arithmetic, so that tests can project table
// points with the very numbers the host draws with.
#pragma once
#include <array>
#include <cstdint>

namespace host {

using Mat4 = std::array<float, 16>;  // column-major, as GL takes it

// The player settings of the registry key "Software\Future Pinball\GamePlayer",
// with the host's defaults for missing values.
struct PlayerSettings {
  uint32_t arcade_camera_x = 0;
  uint32_t arcade_camera_y = 500;
  uint32_t arcade_camera_z = 650;
  uint32_t rotate_degrees = 0;  // quarter turns, 0..3
  uint32_t height = 768;
  uint32_t width = 1024;
  uint32_t second_monitor_enable = 0;
  uint32_t second_monitor_height = 768;
  uint32_t second_monitor_width = 1024;
  uint32_t arcade_mode = 0;
  uint32_t ball_dirt = 0;
  uint32_t render_ball_mirrors = 0;
  uint32_t full_screen = 0;
  // The stand-in's own switch: the desktop view shows the backbox picture
  // over the top of the window ("DesktopBackbox").
  uint32_t desktop_backbox = 0;
};

// Width and height of the view once the screen rotation is applied.
struct ViewSize {
  int width, height;
};
ViewSize RotatedView(const PlayerSettings& s);

struct Camera {
  bool arcade = false;
  // Projection: glFrustum(left, right, bottom, top, near, far) on the desktop,
  // glOrtho with the same six values in arcade mode.
  double left = 0, right = 0, bottom = 0, top = 0, near_plane = 1, far_plane = 10000;
  int rotate_quarters = 0;  // the screen rotation, in quarter turns
  // glMultMatrixf(rotation). On the desktop it turns the view by the screen
  // rotation, q quarter turns about (0, 0, -1) after the look-at, and the
  // frustum is that of the window as it stands (its extents exchanged when q
  // is odd): the projection itself is never turned.
  Mat4 rotation{};
  double translation[3]{};  // then glTranslated(translation)
};

// The rotation part of a look-at from `eye` to `target` with `up`, built as
// gluLookAt builds it (rows side, up, -forward), no translation.
Mat4 LookAtRotation(const float eye[3], const float target[3], const float up[3]);

// The desktop camera over a table of `width` x `length` (table units): it looks
// down the table from above the player's end and frames the whole playfield.
Camera DesktopCamera(float table_width, float table_length, const PlayerSettings& s);
// The look at the backbox (Tab held, or the script's LookAtBackbox): the
// desktop camera's frustum and eye, turned up to the middle of the backbox,
// which stands on the far end of the table (`far_height` above the
// playfield) and is `backbox_height` tall.
Camera BackboxCamera(float table_width, float table_length, float far_height, float backbox_height,
                     const PlayerSettings& s);
// The arcade camera: rotation of the look-at from (X, Y, Z) of the registry to
// the origin, exactly, translation (-Z, -Y, -X), glOrtho(0, Width, 0, Height,
// 1, 10000) with the window's Width and Height as the registry gives them.
Camera ArcadeCamera(const PlayerSettings& s);

Mat4 Identity();
// Translation to (x, y, z) turned by `heading_deg` about y: heading 0 leaves
// local -z pointing at the table's far end, positive headings turn clockwise
// seen from above (local -z goes to (sin h, 0, -cos h)), and
// atan2(m[2], m[10]) gives the heading back.
Mat4 HeadingMatrix(float x, float y, float z, float heading_deg);
// Applies m to a point.
void Transform(const Mat4& m, const float in[3], float out[3]);

Mat4 ProjectionMatrix(const Camera& c);
Mat4 ModelviewMatrix(const Camera& c);
Mat4 Multiply(const Mat4& a, const Mat4& b);
// The screen rotation's turn of the view: q quarter turns about (0, 0, -1).
Mat4 ScreenTurn(int quarters);

// Window coordinates (origin bottom-left, pixels) of a world point seen by the
// camera in a view of `view_width` x `view_height`; false when behind the eye.
bool Project(const Camera& c, int view_width, int view_height, const float world[3], float out_xy[2]);

}  // namespace host
