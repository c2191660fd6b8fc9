// The view from the player's eye, the lighting of the host's 3D pass and the
// backbox layouts.
#include "tracking/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/gl_state_cache.h"
#include "tracking/anim_seq.h"
#include "tracking/camera_control.h"
#include "tracking/tracking_links.h"
#include "tracking/stereo_eye.h"
#include "tracking/player.h"

// The frame counter is core's module global; a program without core's
// globals (the tracking library alone) counts the player inputs' frames.
extern int SwapBufferCount __attribute__((weak));

namespace view {

GlEntries Real;
Config Cfg;
// Optional: ResetView calls it, when set, before it reads the arcade camera from Cfg.
void (*ConfigSync)() = nullptr;

// Set by OnTranslated and OnTranslatef when the host's camera differs from the arcade camera, and
// cleared whenever ApplyPlayerView starts. OnLightPosition reads it to choose between the player's
// view and the host's own.
bool HostCameraActive = false;
PlayerPosition HostEye;
double HostTranslation[3] = {0.0, 0.0, 0.0};
// The modelview captured while the eye sits at the origin. It is set to identity instead when
// tracking is off or the host's own camera is in use.
float HostMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The rotation of the arcade camera as ResetView builds it; a host matrix within kSameCamera of it
// counts as that camera.
float ReferenceView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float HostLoadedMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Left, right, bottom and top of the last reported ortho. The backbox layouts use only the
// differences, so all zeros gives them a view without size.
double HostOrtho[4] = {0.0, 0.0, 0.0, 0.0};
// Translation in 0 to 2, scale in 3 to 5, angles in degrees in 6 to 8. Index 1 runs along the
// table and index 2 is height, so drawing sends 1 to GL's negative z and 2 to GL's y.
double TablePose[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
double PluginEyeOffset[3] = {0.0, 0.0, 0.0};
// The first factor runs from 0 to 1, the second from -1 to 1, its sign giving the side.
double KickFactors[2] = {0.0, 0.0};
// Only the value 3 lets OnTranslatef and OnScalef replace the host's placement.
int32_t OverlayPassState = 0;
int32_t OverlayObject = 0;
// The frame in which OnTranslatef last placed the backbox; -1 until then. ResetState leaves it
// alone.
int32_t BackboxPlacedFrame = -1;

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The threshold as the single-precision value it was written in.
constexpr double kSameCamera = static_cast<double>(0.00001f);
constexpr double kPi = 3.14159265;

// Most fields hold the number of the frame in which a step last ran; the step is skipped while
// that number equals Frame(). The start value of -1 matches no frame counted from 0 up, so each
// step runs the first time.
struct Guards {
  int32_t cameraSeen = -1;   // frame that saw a camera translation
  int32_t ortho = -1;        // forced arcade projection
  int32_t desktop = -1;      // desktop camera control
  int32_t hostCapture = -1;  // host matrix capture
  int32_t kick = -1;         // kick factors
  int32_t lightTasks = -1;   // first light call of a frame
  int32_t loadedCompare = -1;
  // This field and the next hold overlay object ids instead of frames, so an object is moved and
  // scaled once until another one takes its turn.
  int32_t lastTranslateObject = -1;
  int32_t lastScaleObject = -1;
  bool lightCaptured = false;  // main light taken from the host once per load
  double translatedY = 0.0;    // y of the host's last glTranslated (the backbox layouts' Y)
};
Guards g;

int32_t Frame() {
  // A weak symbol that nothing defines has a null address, so this test must come before the read.
  if (&SwapBufferCount) return SwapBufferCount;
  return tracking::Inputs.frame;
}

double Sq(double v) { return v * v; }

// The sum of the 16 absolute differences: 0 for equal matrices, and one element off by 0.5 already
// gives 0.5, far above kSameCamera.
double MatrixDistance(const float a[16], const float b[16]) {
  double d = 0.0;
  for (int i = 0; i < 16; ++i) d += std::abs(static_cast<double>(a[i]) - b[i]);
  return d;
}

// The player-position code reads these from the view and the settings.
void SyncPlayerInputs() {
  // This is a snapshot: a later change to Cfg, HostCameraActive or HostEye reaches the
  // player-position code only at the next call, so callers sync before they ask for the position.
  tracking::PlayerInputs& in = tracking::Inputs;
  in.frame = Frame();
  in.trackingMode = Cfg.trackingMode;
  in.staticCam = {Cfg.staticCam[0], Cfg.staticCam[1], Cfg.staticCam[2]};
  in.forceArcadeMode = Cfg.forceArcadeMode;
  in.activeTrackerId = Cfg.activeTrackerId;
  in.stereoMode = Cfg.stereoMode;
  in.hostCameraActive = HostCameraActive;
  in.hostEye = HostEye;
  in.pluginViewActive = tracking::IsPluginViewActive();
}

void ComputeKick() {
  Config& c = Cfg;
  // Keeps the range at least 1 wide, so the division below cannot be by zero. With both limits at
  // 40, kickHigh becomes 41, and the change stays in Cfg.
  if (c.kickLow > c.kickHigh - 1.0) c.kickHigh = c.kickLow + 1.0;
  // State 2 turns the kick on, state 1 follows kickDefault, and any other state leaves both
  // factors at 0.
  const bool on = c.kickState == 2 || (c.kickState == 1 && c.kickDefault != 0);
  double b = 0.0, a = 0.0;
  if (on) {
    // With limits 20 and 60, a ball value of 0.4 gives v = 40 and a factor of (40 - 20) / (60 -
    // 20) = 0.5.
    const double v = tracking::BallVerticalValue() * 100.0;
    // A value of 1.0 is what an unfilled link answers; it gives 100 here, so no ball means no
    // kick. This test has to come before the one against kickHigh, which would turn 100 into a
    // full kick.
    if (v >= 99.9) b = 0.0;
    else if (v > c.kickHigh) b = 1.0;
    else if (v > c.kickLow) b = (v - c.kickLow) / (c.kickHigh - c.kickLow);
    const double hv = tracking::BallHorizontalValue();
    // The size is worked out without the sign, which is put back at the end. With limits 20 and
    // 100, a value of -0.3 gives h = 60, then 0.5, then -0.5.
    const double h = std::abs(hv * 200.0);
    if (h < c.kickHorizLow) a = 0.0;
    else if (h > c.kickHorizHigh) a = 1.0;
    else if (c.kickHorizHigh > c.kickHorizLow) a = (h - c.kickHorizLow) / (c.kickHorizHigh - c.kickHorizLow);
    if (hv < 0.0) a = -a;
  }
  KickFactors[0] = b;
  KickFactors[1] = a;
}

// Moves made through Real are repeated here for the software matrix copy. Outside modelview mode
// nothing is recorded, since the move then belongs to another matrix.
void ShadowTranslate(double x, double y, double z) {
  if (GlStateCache::InModelview()) GlStateCache::Translate(x, y, z);
}

// Step 12: a camera like the host's own, looking from the eye at the centre.
int HostLikeView(const PlayerPosition& e) {
  const Config& c = Cfg;
  float m[16] = {};
  const double horizontal = std::sqrt(e.x * e.x + e.y * e.y);
  const double length = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
  m[0] = static_cast<float>(c.tableScale[0]);
  // Stretches y by the eye's distance over its offset within the xy plane: an eye at (0, 600, 800)
  // gives 1000 / 600, about 1.67 times the scale. An eye on the z axis has no such offset and
  // keeps the plain scale.
  m[5] = static_cast<float>(horizontal > 0.0 ? c.tableScale[1] * length / horizontal : c.tableScale[1]);
  m[10] = static_cast<float>(c.tableScale[2]);
  m[15] = 1.0f;
  m[12] = static_cast<float>(c.tableTranslate[0]);
  m[13] = static_cast<float>(c.tableTranslate[1]);
  // Multiplies onto the screen matrix that ApplyPlayerView loaded just before, so this function
  // cannot be used without that step.
  Real.MultMatrixf(m);
  const float eye[3] = {static_cast<float>(e.x), static_cast<float>(e.y), static_cast<float>(e.z)};
  const float target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  MultLookAt(eye, target, up);
  // The move to the eye is there only for the capture into HostMatrix. It is taken back after
  // ResetStacks, so the software copy starts over at the captured matrix and records the move
  // back.
  Real.Translated(e.x, e.y, e.z);
  Real.GetFloatv(GL_MODELVIEW_MATRIX, HostMatrix);
  GlStateCache::ResetStacks();
  Real.Translated(-e.x, -e.y, -e.z);
  ShadowTranslate(-e.x, -e.y, -e.z);
  const double theta = std::atan2(c.heightB - c.heightA, c.tableLength);
  Real.Rotatef(static_cast<float>(theta * 180.0 / kPi + c.tableAngle), -1.0f, 0.0f, 0.0f);
  // Puts the middle height of the playfield at zero: heights 0 and 100 with no translation and
  // scale 1 give -50.
  const double ty = (c.tableTranslate[2] - (c.heightA + c.heightB) / 2.0) * c.tableScale[2];
  Real.Translated(c.tableTranslate[0], ty, -c.tableTranslate[1]);
  ShadowTranslate(c.tableTranslate[0], ty, -c.tableTranslate[1]);
  // ApplyPlayerView returns straight after this function and never reaches its own copy of the
  // pose, so TablePose must be filled here.
  TablePose[0] = c.tableTranslate[0];
  TablePose[1] = c.tableTranslate[1];
  TablePose[2] = c.tableTranslate[2];
  TablePose[3] = c.tableScale[0];
  TablePose[4] = c.tableScale[1];
  TablePose[5] = c.tableScale[2];
  TablePose[6] = c.tableAngle;
  TablePose[7] = TablePose[8] = 0.0;
  return 0;
}

// The eye expressed in the table pose's own frame: rotations undone, then
// scaled and translated.
void EyeInPoseFrame(const PlayerPosition& e, const double pose[9]) {
  double p[3] = {e.x, e.y, e.z};
  // Turns p by minus deg in the plane of axes a and b. Both results are computed before either is
  // stored, because each needs the old values of both.
  auto rotate = [&](double deg, int a, int b) {
    const double r = -deg * kPi / 180.0;
    const double u = p[a] * std::cos(r) - p[b] * std::sin(r);
    const double v = p[a] * std::sin(r) + p[b] * std::cos(r);
    p[a] = u;
    p[b] = v;
  };
  rotate(pose[6], 1, 2);
  rotate(pose[7], 0, 1);
  rotate(pose[8], 2, 0);
  for (int i = 0; i < 3; ++i) {
    // A scale of 0 counts as 1 to avoid dividing by zero. The translation is in unscaled units, so
    // it comes off after the division: 500 at scale 0.5 with translation 100 gives 900.
    const double s = pose[3 + i] != 0.0 ? pose[3 + i] : 1.0;
    PluginEyeOffset[i] = p[i] / s - pose[i];
  }
}

}  // namespace

// ---- pure maths ----

void ViewSize(const Config& c, double& w, double& h) {
  w = c.width;
  h = c.height;
  // Despite its name, rotateDegrees counts quarter turns. An odd count lays the view on its side:
  // 1920 by 1080 becomes 1080 by 1920.
  if (c.rotateDegrees & 1) std::swap(w, h);
}

// The largest scale at which the table fits both ways, its length measured along the slope. A 1080
// by 1920 view and a level table of 1000 by 2000 give 1.08 and 0.96, so 0.96 is used. A table size
// of 0 gives a scale of 0 instead of a division by zero.
double FitScale(const Config& c) {
  double w, h;
  ViewSize(c, w, h);
  const double slanted = std::sqrt(Sq(c.tableLength) + Sq(c.heightA - c.heightB));
  const double a = slanted > 0.0 ? h / slanted : 0.0;
  const double b = c.tableWidth > 0.0 ? w / c.tableWidth : 0.0;
  return std::min(a, b);
}

// Measures the length flat, ignoring the height difference. For a 2000 long table rising 500 in a
// view 1920 high this gives 0.96 where the sloped length gives about 0.93.
double FitScaleNoOffset(const Config& c) {
  double w, h;
  ViewSize(c, w, h);
  const double a = c.tableLength > 0.0 ? h / c.tableLength : 0.0;
  const double b = c.tableWidth > 0.0 ? w / c.tableWidth : 0.0;
  return std::min(a, b);
}

// Fills a column-major matrix. One quarter turn sends x to negative y: at fit 0.5 the point (100,
// 0) lands at (tx, ty - 50). The mask keeps the turn within 0 to 3 for any count.
void ScreenMatrix(int32_t rotateDegrees, double fit, double tx, double ty, float out[16]) {
  std::fill(out, out + 16, 0.0f);
  const float f = static_cast<float>(fit);
  switch (rotateDegrees & 3) {
    case 0: out[0] = f; out[5] = f; break;
    case 1: out[4] = f; out[1] = -f; break;
    case 2: out[0] = -f; out[5] = -f; break;
    case 3: out[4] = -f; out[1] = f; break;
  }
  // Depth gets the same scale as the picture, so heights keep their proportion to the table.
  out[10] = f;
  out[15] = 1.0f;
  out[12] = static_cast<float>(tx);
  out[13] = static_cast<float>(ty);
}

// Only the height is limited, because the projections divide by it; x and z pass through
// unchanged.
PlayerPosition SafeEye(PlayerPosition eye) {
  if (!(eye.y >= kMinEyeHeight)) eye.y = kMinEyeHeight;  // also catches NaN
  return eye;
}

// Projects from the eye onto the plane y = 0. Points on that plane stay at (x, -z) wherever the
// eye is; higher points are divided by w = 1 - y / e.y. With the eye at (0, 1000, 500), the point
// (100, 500, 0) gives (100, 250) with w 0.5, which lands at (200, 500). viewExtra shifts depth
// only.
void OffAxisMatrix(PlayerPosition eye, double viewExtra, float out[16]) {
  const PlayerPosition e = SafeEye(eye);
  const float m[16] = {1.0f, 0.0f, 0.0f, 0.0f,
                       static_cast<float>(-e.x / e.y), static_cast<float>(e.z / e.y), 1.0f,
                       static_cast<float>(-1.0 / e.y),
                       0.0f, -1.0f, 0.0f, 0.0f,
                       0.0f, 0.0f, static_cast<float>(viewExtra), 1.0f};
  std::memcpy(out, m, sizeof m);
}

// The same projection as OffAxisMatrix, worked out for one point. With the eye at (200, 1000, 0),
// the point (0, 200, -100) has d = 800 and lands at (-50, 125).
bool ProjectOntoTable(PlayerPosition eye, PlayerPosition v, double& sx, double& sy) {
  const PlayerPosition e = SafeEye(eye);
  const double d = e.y - v.y;
  // A point level with the eye or above it has no image on the table. The caller gets false and sx
  // and sy keep their old values, so it must check the result. The negated test also refuses NaN.
  if (!(d > 0.0)) return false;
  sx = (v.x * e.y - e.x * v.y) / d;
  sy = -(v.z * e.y - e.z * v.y) / d;
  return true;
}

// Builds the rotation only: unlike gluLookAt it does not move the eye to the origin, so callers
// add that translation themselves.
void LookAtMatrix(const float eye[3], const float target[3], const float up[3], float out[16]) {
  double f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
  const double fl = std::sqrt(Sq(f[0]) + Sq(f[1]) + Sq(f[2]));
  if (fl > 0.0) for (double& v : f) v /= fl;
  double u[3] = {up[0], up[1], up[2]};
  // s = f x up, u' = s x f, as gluLookAt does.
  double s[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
  // When the view runs along the up vector, s has no length and stays zero. The matrix then has no
  // inverse, which is how ApplyPlayerView notices the case and picks another up vector.
  const double sl = std::sqrt(Sq(s[0]) + Sq(s[1]) + Sq(s[2]));
  if (sl > 0.0) for (double& v : s) v /= sl;
  const double w[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
  std::fill(out, out + 16, 0.0f);
  for (int i = 0; i < 3; ++i) {
    out[i * 4 + 0] = static_cast<float>(s[i]);
    out[i * 4 + 1] = static_cast<float>(w[i]);
    out[i * 4 + 2] = static_cast<float>(-f[i]);
  }
  out[15] = 1.0f;
}

// Computes a times b for column-major matrices, so b acts on a point first. The result is built in
// a local array, which lets out be the same array as a or b.
void MultiplyMatrix(const float a[16], const float b[16], float out[16]) {
  float r[16];
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a[k * 4 + row]) * b[col * 4 + k];
      r[col * 4 + row] = static_cast<float>(sum);
    }
  std::memcpy(out, r, sizeof r);
}

// Divides the matrix of cofactors by the determinant. The input is copied to double first, which
// keeps precision in the long products and lets out be the same array as m.
bool InvertMatrix(const float m[16], float out[16]) {
  double inv[16];
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = m[i];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Only a determinant of exactly 0 or one that is not finite is refused, and out is then left
  // untouched.
  if (det == 0.0 || !std::isfinite(det)) return false;
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(inv[i] / det);
  return true;
}

// Presets 0 to 4 select layouts 2 to 6, so a preset of 9 ends at 6. Without the cabinet setting
// the mode is the layout itself, which also allows 0 for the host's placement and 1 for the stored
// one.
int32_t BackboxLayout(const Config& c) {
  // A damaged cabinet file may carry any preset: keep it to the rows there are.
  if (c.backboxUseSetting == 1) return std::clamp(c.backboxPreset + 2, 2, 6);
  return std::clamp(c.backboxMode, 0, 6);
}

// Works out position and scale together; OnTranslatef uses the first pair and OnScalef the second.
BackboxValues BackboxLayoutValues(const Config& c, int32_t layout, const double ortho[4], double hostX,
                                  double hostY, double lastY, bool forScale) {
  const double wd = std::abs(ortho[1] - ortho[0]);
  const double hd = std::abs(ortho[3] - ortho[2]);
  // A zero size gives a scale of 0, not infinity, as when backboxWidth is exactly 19.
  auto safe = [](double n, double d) { return d != 0.0 ? n / d : 0.0; };
  const double sH = safe(wd, c.backboxHeight);
  const double sV = safe(hd, c.backboxWidth - 19.0);
  // The smaller of the two scales fits both ways without distortion. An ortho of 1280 by 1024 with
  // backboxHeight 640 and backboxWidth 531 gives 2 for both.
  const double s = std::min(sV, sH);
  const double sV2 = safe(hd, c.heightB + 19.0 + c.backboxWidth);
  const double s2 = std::min(sV2, sH);
  (void)forScale;
  switch (layout) {
    // The host's pair is returned in both places, since each caller passes its own x and y and
    // reads only its own half.
    case 0: return {hostX, hostY, hostX, hostY};
    case 1: return {c.backboxPlacement[0], c.backboxPlacement[1], c.backboxPlacement[2], c.backboxPlacement[3]};
    // The lastY term makes up for scaling about the origin. With an ortho height of 1024, both
    // scales 2 and lastY -100, y is 512 - 19 - 100 = 393.
    case 2: return {wd / 2.0, hd / 2.0 - sV * 19.0 / 2.0 + (s - 1.0) * lastY, s, s};
    case 3: return {wd / 2.0, hd / 2.0 - sV * 19.0 / 2.0 + (sV - 1.0) * lastY, sH, sV};
    case 4: return {wd / 2.0, (2.0 * hd - wd) / 2.0 + (sH - 1.0) * lastY, sH, sH};
    case 5: return {wd / 2.0, -lastY, s2, s2};
    default: return {wd / 2.0, -lastY, sH, sV2};
  }
}

// ---- interface ----

double GetFitScale() { return FitScale(Cfg); }
double GetFitScaleNoOffset() { return FitScaleNoOffset(Cfg); }

// The HUD is 1080 units wide whatever the window, so only the shape of the view matters: 1080 by
// 1920 gives 960, 1920 by 1080 gives 303.75.
double HudHalfHeight() {
  double w, h;
  ViewSize(Cfg, w, h);
  return w > 0.0 ? 1080.0 / w * h * 0.5 : 0.0;
}

double HudScale() {
  double w, h;
  ViewSize(Cfg, w, h);
  return w > 0.0 ? GetFitScale() * 1080.0 / w : 0.0;
}

void SetViewLookAt(const float eye[3], const float target[3], const float up[3]) {
  LookAtMatrix(eye, target, up, ReferenceView);
}

// Multiplies the rotation onto whichever matrix is current, so the caller must have chosen the
// matrix mode.
void MultLookAt(const float eye[3], const float target[3], const float up[3]) {
  float m[16];
  LookAtMatrix(eye, target, up, m);
  Real.MultMatrixf(m);
}

// Call this after ResetState, which sets ReferenceView to identity; until it is rebuilt here, the
// host's camera would be compared with the wrong rotation.
void ResetView() {
  if (ConfigSync) ConfigSync();
  const float eye[3] = {static_cast<float>(Cfg.arcadeCamera[0]), static_cast<float>(Cfg.arcadeCamera[1]),
                        static_cast<float>(Cfg.arcadeCamera[2])};
  const float target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  SetViewLookAt(eye, target, up);
}

void ResetState() {
  // Replacing the whole struct also clears lightCaptured, so the next main light call is
  // considered again as the source of the light's position. Cfg and TablePose are kept.
  g = Guards{};
  HostCameraActive = false;
  HostEye = {};
  std::fill(HostTranslation, HostTranslation + 3, 0.0);
  std::memcpy(HostMatrix, kIdentity, sizeof kIdentity);
  std::memcpy(ReferenceView, kIdentity, sizeof kIdentity);
  std::memcpy(HostLoadedMatrix, kIdentity, sizeof kIdentity);
  std::fill(HostOrtho, HostOrtho + 4, 0.0);
  std::fill(PluginEyeOffset, PluginEyeOffset + 3, 0.0);
  KickFactors[0] = KickFactors[1] = 0.0;
  OverlayPassState = 0;
  OverlayObject = 0;
}

void OnHostOrtho(double left, double right, double bottom, double top) {
  HostOrtho[0] = left;
  HostOrtho[1] = right;
  HostOrtho[2] = bottom;
  HostOrtho[3] = top;
}

// Keeps the matrix for OnTranslatef, which compares it with ReferenceView on its first call in a
// frame.
void OnHostCameraMatrix(const float m[16]) { std::memcpy(HostLoadedMatrix, m, sizeof HostLoadedMatrix); }

// Lets OnScalef scale the same overlay object again; the marker for translations is not touched.
void ResetScaleMarker() { g.lastScaleObject = -1; }

int ApplyPlayerView() {
  const Config& c = Cfg;
  // Must be cleared before SyncPlayerInputs, which passes it on to the player-position code.
  HostCameraActive = false;
  std::fill(PluginEyeOffset, PluginEyeOffset + 3, 0.0);
  SyncPlayerInputs();
  const int32_t frame = Frame();
  const bool pluginView = tracking::IsPluginViewActive();

  // 2. Screen matrix: table units to the host's pixels.
  float s[16];
  float shiftX = 0.0f, shiftY = 0.0f;
  JIX::s3d_PixelShift(shiftX, shiftY);
  // The table's origin goes to the middle of the window, (960, 540) for 1920 by 1080, plus the
  // shift of the stereo output. The full fit scale is used, so later steps work in table units.
  ScreenMatrix(c.rotateDegrees, GetFitScale(), c.width / 2.0 + shiftX, c.height / 2.0 + shiftY, s);
  Real.LoadMatrixf(s);

  // 3, 4.
  PlayerPosition e;
  tracking::GetPlayerPosition(e.x, e.y, e.z, false);
  // By now the screen matrix is loaded and the position fetched; 1 leaves the rest of the camera
  // to the host.
  if (c.trackingMode == kTrackingOff) return 1;
  if (c.trackingMode == kTrackingHostCamera) return HostLikeView(e);
  e = SafeEye(e);

  // 5. Kick factors.
  if (g.kick != frame) {
    // The view can be applied more than once in a frame, so the factors are computed once and
    // reused to keep those views alike.
    g.kick = frame;
    ComputeKick();
  }
  const double b = KickFactors[0], a = KickFactors[1];

  // 6. Pose.
  double pose[9];
  // A full kick turns the table by kickVertRotation degrees: angle 6, rotation 2 and factor 0.5
  // give 5.
  pose[6] = c.tableAngle - c.kickVertRotation * b;
  pose[1] = c.tableTranslate[1] - c.tableLength * b * c.kickVertShift / 100.0;
  // The factor reaches from -1 to 1, so dividing by 200 makes the percentage the whole swing.
  // Width 1000 and shift 10 move the table by at most 50 to either side.
  pose[0] = c.tableTranslate[0] - c.tableWidth * a * c.kickHorizShift / 200.0;
  pose[2] = c.tableTranslate[2];
  pose[3] = c.tableScale[0];
  pose[4] = c.tableScale[1];
  pose[5] = c.tableScale[2];
  pose[7] = pose[8] = 0.0;

  // 7. Off-axis projection onto the table plane.
  float offAxis[16];
  OffAxisMatrix(e, c.viewExtra, offAxis);
  Real.MultMatrixf(offAxis);

  // 8. The eye's own frame.
  if (c.lightSystem < 2) {
    // Moves the origin to the eye for the capture and then back again, so the picture is unchanged
    // while HostMatrix holds the view measured from the eye.
    Real.Translated(e.x, e.y, e.z);
    Real.GetFloatv(GL_MODELVIEW_MATRIX, HostMatrix);
    GlStateCache::ResetStacks();
    Real.Translated(-e.x, -e.y, -e.z);
    ShadowTranslate(-e.x, -e.y, -e.z);
  } else {
    // The renderer wants a camera: the modelview becomes a look-at from the
    // eye and the projection takes the rest, so that their product is the
    // off-axis view above.
    const float eye[3] = {static_cast<float>(e.x), static_cast<float>(e.y), static_cast<float>(e.z)};
    const float target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    float v[16], vInv[16], p[16], m[16], pm[16], proj[16];
    LookAtMatrix(eye, target, up, v);
    if (!InvertMatrix(v, vInv)) {
      // An eye straight above the centre looks along the up vector: take the
      // table's far end as up instead.
      const float farUp[3] = {0, 0, -1};
      LookAtMatrix(eye, target, farUp, v);
      if (!InvertMatrix(v, vInv)) std::memcpy(vInv, kIdentity, sizeof kIdentity);
    }
    Real.GetFloatv(GL_PROJECTION_MATRIX, p);
    Real.GetFloatv(GL_MODELVIEW_MATRIX, m);
    // The projection becomes p times m times the inverse of v. Multiplied by the new modelview v
    // it gives p times m again, so points land where the off-axis view put them.
    MultiplyMatrix(p, m, pm);
    MultiplyMatrix(pm, vInv, proj);
    Real.MatrixMode(GL_PROJECTION);
    Real.LoadMatrixf(proj);
    Real.MatrixMode(GL_MODELVIEW);
    Real.LoadMatrixf(v);
    // The eye offset has to be in the modelview before the tracker plug-in may change it, and the
    // result is read back because the plug-in may have done so.
    Real.Translated(e.x, e.y, e.z);
    tracking::UpdateViewFromGL();
    Real.GetFloatv(GL_MODELVIEW_MATRIX, HostMatrix);
    GlStateCache::ResetStacks();
    // Camera position from the captured view: R^T t.
    const float* h = HostMatrix;
    double cam[3];
    // The translation column is the rotation applied to the eye, so the transposed rotation
    // recovers it. If the plug-in changed nothing, cam equals e.
    for (int i = 0; i < 3; ++i) cam[i] = h[i * 4 + 0] * h[12] + h[i * 4 + 1] * h[13] + h[i * 4 + 2] * h[14];
    if (pluginView) {
      for (double& v2 : cam) v2 = -v2;
      PluginEyeOffset[0] = c.tableScale[0] != 0.0 ? cam[0] / c.tableScale[0] : cam[0];
      PluginEyeOffset[1] = c.tableScale[2] != 0.0 ? cam[1] / c.tableScale[2] : cam[1];
      PluginEyeOffset[2] = c.tableScale[1] != 0.0 ? cam[2] / c.tableScale[1] : cam[2];
    }
    // The modelview is the look-at with the eye moved to the origin; the
    // projection gets the eye's distance back along its axis.
    Real.LoadMatrixf(v);
    ShadowTranslate(-cam[0], -cam[1], -cam[2]);
    tracking::SetModelCamera(pluginView, cam);
    if (!pluginView) {
      Real.Translated(-cam[0], -cam[1], -cam[2]);
      const double dist = std::sqrt(Sq(cam[0]) + Sq(cam[1]) + Sq(cam[2]));
      Real.MatrixMode(GL_PROJECTION);
      // Moving the eye to the origin shifts the view by its distance along the view axis, and this
      // shift cancels it. An eye at (0, 600, 800) needs 1000. Leaving it out would change the
      // picture.
      Real.Translated(0.0, 0.0, dist);
      tracking::SetCameraTranslation(cam);
      // The slope and pose that follow belong to the modelview, so the mode has to be restored.
      Real.MatrixMode(GL_MODELVIEW);
    }
    double px = cam[0], py = cam[1], pz = cam[2];
    tracking::GetPlayerPosition(px, py, pz, true);
  }

  // 9. Slope of the playfield.
  const double theta = std::atan2((c.heightB - c.heightA) * c.tableScale[2], c.tableLength * c.tableScale[1]);
  // The slope is taken from scaled sizes because the scale is applied nearer to the table than
  // this rotation. Heights 0 and 100 over a length of 2000 give about 2.9 degrees, and 5.7 with
  // the height scale doubled.
  Real.Rotatef(pluginView ? 0.0f : static_cast<float>(theta * 180.0 / kPi), -1.0f, 0.0f, 0.0f);

  // 10. Animation and the cabinet camera move the pose.
  JIX::AnimSeq::Play(pose);
  if (!pluginView) camctl::UpdateCabinet(pose);
  else EyeInPoseFrame(e, pose);
  // Stored only after the animation and cabinet camera, so readers of TablePose get the pose that
  // is drawn.
  std::memcpy(TablePose, pose, sizeof pose);

  // 11. The pose.
  Real.Rotatef(static_cast<float>(pose[6]), -1.0f, 0.0f, 0.0f);
  Real.Rotatef(static_cast<float>(pose[7]), 0.0f, 0.0f, 1.0f);
  Real.Rotatef(static_cast<float>(pose[8]), 0.0f, 1.0f, 0.0f);
  // Translations are multiplied by the scale here because Scaled comes after Translated and
  // therefore does not affect them.
  const double tx = pose[0] * pose[3];
  const double ty = (pose[2] - (c.heightA + c.heightB) / 2.0) * pose[5];
  const double tz = -pose[1] * pose[4];
  Real.Translated(tx, ty, tz);
  // The order is 3, 5, 4 because GL's y is the table's height and GL's z its length.
  Real.Scaled(pose[3], pose[5], pose[4]);
  if (GlStateCache::InModelview()) {
    GlStateCache::Translate(tx, ty, tz);
    GlStateCache::Scale(pose[3], pose[5], pose[4]);
  }
  return 0;
}

// 1 after a translation that matched the arcade camera, -1 after one that did not, 0 before the
// first comparison. Calls with tracking off do not change it.
int32_t HostCameraChangeCounter = 0;
bool HostCameraUnchanged = false;

int OnTranslated(double x, double y, double z) {
  HostTranslation[0] = x;
  HostTranslation[1] = y;
  HostTranslation[2] = z;
  // Saved before the check for tracking, since the backbox layouts need it with tracking off too.
  g.translatedY = y;
  if (Cfg.trackingMode == kTrackingOff) {
    std::memcpy(HostMatrix, kIdentity, sizeof kIdentity);
    return 1;
  }
  // The host's camera rotation is what it loaded before this translation.
  Real.GetFloatv(GL_MODELVIEW_MATRIX, HostLoadedMatrix);
  const double* cam = Cfg.arcadeCamera;
  double d = std::abs(static_cast<float>(cam[2]) + x) + std::abs(static_cast<float>(cam[1]) + y) +
             std::abs(static_cast<float>(cam[0]) + z);
  // Standing in the same place is not enough: the rotation must match as well. It is compared only
  // once the position agrees, and both share one tolerance.
  if (d < kSameCamera) d += MatrixDistance(HostLoadedMatrix, ReferenceView);
  g.cameraSeen = Frame();
  HostCameraUnchanged = d < kSameCamera;
  HostCameraChangeCounter = HostCameraUnchanged ? 1 : -1;
  if (d < kSameCamera) return ApplyPlayerView();
  HostCameraActive = true;
  // The host moves the world by minus its camera position, so the negated translation is the eye.
  HostEye = {-x, -y, -z};
  return 1;
}

int OnTranslatef(float x, float y, float z) {
  HostTranslation[0] = x;
  HostTranslation[1] = y;
  HostTranslation[2] = z;
  const int32_t frame = Frame();
  // Only the first translation of a frame is compared with the reference. A mismatch sets
  // HostCameraActive, but a match does not clear it.
  if (g.loadedCompare != frame) {
    g.loadedCompare = frame;
    if (MatrixDistance(HostLoadedMatrix, ReferenceView) >= kSameCamera) HostCameraActive = true;
    g.cameraSeen = frame;
  }
  // Only the first translation of an overlay object in the backbox pass is replaced; later ones
  // belong to its parts and stay the host's.
  if (OverlayPassState != 3 || g.lastTranslateObject == OverlayObject) return 1;
  g.lastTranslateObject = OverlayObject;
  BackboxPlacedFrame = frame;
  const int32_t layout = BackboxLayout(Cfg);
  const BackboxValues v = BackboxLayoutValues(Cfg, layout, HostOrtho, x, y, g.translatedY, false);
  // The computed place is written back to the settings, so a change to layout 1 starts from it.
  // Layout 1 already reads those values, and a cabinet preset must not overwrite them.
  if (layout != 1 && Cfg.backboxUseSetting != 1) {
    Cfg.backboxPlacement[0] = v.tx;
    Cfg.backboxPlacement[1] = v.ty;
  }
  Real.Translatef(static_cast<float>(v.tx), static_cast<float>(v.ty), z);
  return 0;
}

int OnScalef(float x, float y, float z) {
  // The same rule as in OnTranslatef, but with its own marker, so moving an object does not use up
  // its scaling.
  if (OverlayPassState != 3 || g.lastScaleObject == OverlayObject) return 1;
  g.lastScaleObject = OverlayObject;
  const int32_t layout = BackboxLayout(Cfg);
  const BackboxValues v = BackboxLayoutValues(Cfg, layout, HostOrtho, x, y, g.translatedY, true);
  if (layout != 1 && Cfg.backboxUseSetting != 1) {
    Cfg.backboxPlacement[2] = v.sx;
    Cfg.backboxPlacement[3] = v.sy;
  }
  Real.Scalef(static_cast<float>(v.sx), static_cast<float>(v.sy), z);
  return 0;
}

// Returns 1 when the caller should still make the host's call, with params possibly pointing at a
// moved position, and 0 when light 0 has been set completely here.
int OnLightPosition(GLenum light, GLenum pname, const GLfloat*& params) {
  // The caller makes the host's call with params afterwards: a moved
  // position must outlive this call.
  static thread_local float moved[4];
  const bool tableLight = light >= GL_LIGHT1 && light <= GL_LIGHT7;
  // 1. A table light rides with its mini-playfield.
  if (tableLight && pname == GL_POSITION && params) {
    std::memcpy(moved, params, sizeof moved);
    tracking::MapPointThroughMiniPlayfield(moved);
    params = moved;
  }
  const int32_t frame = Frame();
  // 12. The first light call of a frame runs the frame's light tasks.
  if (g.lightTasks != frame) {
    // Marked before the tasks run, so a light call made from within them does not start them
    // again.
    g.lightTasks = frame;
    tracking::RunFirstLightTasks(Cfg.hideOverlays == 2);
  }
  // 2.
  tracking::SetLight(light, pname, params);
  // Light 0 is left out here because its final position is recorded further down.
  if (tableLight) tracking::OnHostLight(light, pname, params);
  // 3.
  if (light != GL_LIGHT0 || pname != GL_POSITION || !params) return 1;

  // 4. The 3D frame opens.
  Config& c = Cfg;
  SyncPlayerInputs();
  // Copied now because camctl::Update may point params elsewhere before the main light is
  // captured.
  const float hostLight[4] = {params[0], params[1], params[2], params[3]};
  Real.Enable(GL_DEPTH_TEST);
  Real.DepthMask(GL_TRUE);
  if (g.cameraSeen != frame || HostCameraActive) {
    if (c.forceArcadeMode != 0) {
      // The projection is set once per frame, while the player's view below is applied on each
      // main light call that gets here.
      if (g.ortho != frame) {
        g.ortho = frame;
        Real.MatrixMode(GL_PROJECTION);
        Real.LoadIdentity();
        // Depth on both sides of the screen plane, as the host's own ortho
        // gets it with head tracking on: a near plane at 1 would clip the
        // playfield, which lies on the screen plane, and all above it.
        Real.Ortho(0, c.width, 0, c.height, c.trackingMode != kTrackingOff ? -10000.0 : 1.0, 10000);
        int vp[4];
        JIX::s3d_EyeViewport(vp);
        // A first value of -1 means there is no viewport for the eye, and the current one stays.
        if (vp[0] != -1) Real.Viewport(vp[0], vp[1], vp[2], vp[3]);
        Real.MatrixMode(GL_MODELVIEW);
      }
      ApplyPlayerView();
    } else if (g.desktop != frame) {
      g.desktop = frame;
      params = camctl::Update(params);
    }
  }

  // 5. The main light: the host's own position once per load.
  if (!g.lightCaptured) {
    // Set whether or not the position is taken, so only the first main light after a reset can
    // supply it.
    g.lightCaptured = true;
    if (!c.settingsFileRead && c.arcadeMode != 0) {
      c.mainLightPos[0] = hostLight[0];
      // A light behind the origin and lower than 10 is raised: (0, 5, -200) becomes (0, 1500,
      // -200), while a height of 50 is kept.
      c.mainLightPos[1] = (hostLight[2] < 0.0f && hostLight[1] < 10.0f) ? 1500.0 : hostLight[1];
      c.mainLightPos[2] = hostLight[2];
      c.mainLightPos[3] = hostLight[3];
    }
  }
  float p[4] = {static_cast<float>(c.mainLightPos[0]), static_cast<float>(c.mainLightPos[1]),
                static_cast<float>(c.mainLightPos[2]), static_cast<float>(c.mainLightPos[3])};
  if (c.lockLightPosition != 0) {
    double x, y, z;
    tracking::GetPlayerPosition(x, y, z, false);
    p[0] = static_cast<float>(x);
    p[1] = static_cast<float>(y);
    p[2] = static_cast<float>(z);
  }
  // Recorded before the light follows the player and before its w is replaced by the size.
  tracking::OnHostLight(light, pname, p);

  // 6.
  double size = c.lightSize;
  if (c.lightSystem == 1 && !HostCameraActive) {
    double qx, qy, qz;
    tracking::GetPlayerPosition(qx, qy, qz, false);
    p[0] = static_cast<float>(c.mainLightPos[0] + qx);
    p[1] = static_cast<float>(qy);
    p[2] = static_cast<float>(c.mainLightPos[2] + qz);
    // In front of the table the light grows with the eye's height: size 1 at height 1000 becomes
    // 2, at 250 it becomes 0.5.
    if (qz > 0.0) size = qy / 500.0 * size;
  }

  // 7.
  float m[16];
  Real.GetFloatv(GL_MODELVIEW_MATRIX, m);
  // Under the host's own camera the capture happens here, once per frame, when its rotation and
  // translation are both in the modelview.
  if (HostCameraActive && g.hostCapture != frame) {
    g.hostCapture = frame;
    GlStateCache::ResetStacks();
    tracking::OnHostMultMatrix(m);
    std::memcpy(HostMatrix, kIdentity, sizeof kIdentity);
    HostEye = {-HostTranslation[0], -HostTranslation[1], -HostTranslation[2]};
  }

  // 8. The light's eye-space w is the light size.
  if (HostCameraActive || c.lightSystem >= 2) {
    p[3] = static_cast<float>(size);
  } else {
    const double mw = m[15] != 0.0f ? m[15] : 1.0;
    // GL multiplies the position by the modelview, so w is solved from the matrix's last row to
    // come out as size. With m[7] = -0.001, m[15] = 1, height 500 and size 1, w is 1.5, and -0.5 +
    // 1.5 gives 1 again.
    p[3] = static_cast<float>((size - (m[3] * p[0] + m[7] * p[1] + m[11] * p[2])) / mw);
  }

  // 9.
  const float amb = static_cast<float>(c.ambient);
  const float spec = static_cast<float>(c.lightSpecular);
  const float diff = static_cast<float>(c.lightDiffuse);
  const float ambient[4] = {amb, amb, amb, amb};
  const float specular[4] = {spec, spec, spec, spec};
  const float diffuse[4] = {diff, diff, diff, diff};
  Real.Lightfv(GL_LIGHT0, GL_POSITION, p);
  tracking::SetLight(GL_LIGHT0, GL_POSITION, p);
  Real.Lightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  tracking::SetLight(GL_LIGHT0, GL_AMBIENT, ambient);
  Real.Lightfv(GL_LIGHT0, GL_SPECULAR, specular);
  tracking::SetLight(GL_LIGHT0, GL_SPECULAR, specular);
  Real.Lightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  tracking::SetLight(GL_LIGHT0, GL_DIFFUSE, diffuse);

  // 10, 13. Attenuations, kept to a sane range.
  auto clampAtt = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 9999999999999.0); };
  for (int i = 0; i < 3; ++i) {
    // NaN needs its own case because std::clamp would pass it through. The limited value goes back
    // into the settings.
    c.attenuation1[i] = clampAtt(c.attenuation1[i]);
    c.attenuation2[i] = clampAtt(c.attenuation2[i]);
  }
  // The settings hold handier numbers than GL needs: a linear 2 becomes 0.002 and a quadratic 3
  // becomes 0.00003.
  const float att1[3] = {static_cast<float>(c.attenuation1[0]), static_cast<float>(c.attenuation1[1] * 0.001),
                         static_cast<float>(c.attenuation1[2] * 0.00001)};
  Real.Lightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, att1[0]);
  Real.Lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, att1[1]);
  Real.Lightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, att1[2]);
  // One mirror call carries all three factors in the array, unlike the three calls to GL, so the
  // receiver must read three values under this name.
  tracking::SetLight(GL_LIGHT0, GL_CONSTANT_ATTENUATION, att1);
  const float att2[3] = {static_cast<float>(c.attenuation2[0]), static_cast<float>(c.attenuation2[1] * 0.001),
                         static_cast<float>(c.attenuation2[2] * 0.00001)};
  // The table lights share the second set of factors, which is written again on each main light
  // position.
  for (GLenum l = GL_LIGHT1; l <= GL_LIGHT7; ++l) {
    Real.Lightf(l, GL_CONSTANT_ATTENUATION, att2[0]);
    Real.Lightf(l, GL_LINEAR_ATTENUATION, att2[1]);
    Real.Lightf(l, GL_QUADRATIC_ATTENUATION, att2[2]);
    tracking::SetLight(l, GL_CONSTANT_ATTENUATION, att2);
  }
  return 0;
}

}  // namespace view

