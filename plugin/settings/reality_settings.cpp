/*
 * Holds the live cabinet record and converts between table units and real lengths, both as plain
 * lengths and as a pair of matrices for points. SetGeometry stores the view and table sizes;
 * UpdateTransform combines them with the cabinet fields of LiveReality and rebuilds FpToReal and
 * RealToFp when an input has changed. The matrices therefore stay at their old state after an edit
 * until UpdateTransform runs.
 */
#include "settings/reality_settings.h"

#include <cmath>
#include <cstring>

RealitySettings::RealitySettings() {
  for (int i = 0; i < 3; ++i) globalCameraPresets[i] = MakeCameraPreset(i);
}

RealitySettings LiveReality;

namespace Reality {

namespace {

constexpr double kPi = 3.14159265358979323846;

Geometry g_geometry;

// What the last transform was computed from; starts zeroed.
struct TransformInputs {
  Geometry geometry;
  double screenDiagonalIn = 0.0;
  double rearGlassPos = 0.0;
  double frontGlassPos = 0.0;
  double rearCabHeight = 0.0;
  double frontCabHeight = 0.0;
  double screenAngleDeg = 0.0;
  int32_t cabinetMode = 0;
};
TransformInputs g_last;

TransformInputs CurrentInputs() {
  TransformInputs in;
  in.geometry = g_geometry;
  in.screenDiagonalIn = LiveReality.screenDiagonalIn;
  in.rearGlassPos = LiveReality.rearGlassPos;
  in.frontGlassPos = LiveReality.frontGlassPos;
  in.rearCabHeight = LiveReality.rearCabHeight;
  in.frontCabHeight = LiveReality.frontCabHeight;
  in.screenAngleDeg = LiveReality.screenAngleDeg;
  in.cabinetMode = LiveReality.cabinetMode;
  return in;
}

// A new input must be added to the struct, to CurrentInputs and here, or its changes go unnoticed.
// A NaN equals nothing, so it forces a rebuild on every update.
bool SameInputs(const TransformInputs& a, const TransformInputs& b) {
  return a.geometry.viewWidth == b.geometry.viewWidth &&
         a.geometry.viewHeight == b.geometry.viewHeight &&
         a.geometry.tableLength == b.geometry.tableLength &&
         a.geometry.tableHeightA == b.geometry.tableHeightA &&
         a.geometry.tableHeightB == b.geometry.tableHeightB &&
         a.screenDiagonalIn == b.screenDiagonalIn && a.rearGlassPos == b.rearGlassPos &&
         a.frontGlassPos == b.frontGlassPos && a.rearCabHeight == b.rearCabHeight &&
         a.frontCabHeight == b.frontCabHeight && a.screenAngleDeg == b.screenAngleDeg &&
         a.cabinetMode == b.cabinetMode;
}

// Indexes 0, 5, 10 and 15 are the diagonal.
void SetIdentity(float m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

float FpToReal[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float RealToFp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void SetGeometry(const Geometry& g) { g_geometry = g; }
const Geometry& CurrentGeometry() { return g_geometry; }

// The share of the diagonal that runs along the view height: 50 inches on a 3 by 4 view give 50 *
// 4 / 5 = 40.
double ScreenLengthInches() {
  const double w = g_geometry.viewWidth, h = g_geometry.viewHeight;
  const double diag = std::sqrt(w * w + h * h);
  if (!(diag > 0.0)) return 0.0;
  return LiveReality.screenDiagonalIn * h / diag;
}

// A table 400 long with a height difference of 300 measures 500 along its slope.
double SlantedTableLength() {
  const double rise = g_geometry.tableHeightA - g_geometry.tableHeightB;
  return std::sqrt(g_geometry.tableLength * g_geometry.tableLength + rise * rise);
}

double ToDisplayUnits(double inches) {
  return LiveReality.displayUnits == 1 ? inches * 2.54 : inches;
}

double CmToDisplayUnits(double cm) { return LiveReality.displayUnits != 0 ? cm : cm / 2.54; }

// Without a known screen or table a length has no conversion: 0.
double TableUnitsToInches(double x) {
  const double s = SlantedTableLength();
  return s > 0.0 ? x * ScreenLengthInches() / s : 0.0;
}

// Inverse of TableUnitsToInches: on a 40 inch screen showing a 1000 unit table, 10 inches are 250
// units.
double InchesToTableUnits(double x) {
  const double p = ScreenLengthInches();
  return p > 0.0 ? x * SlantedTableLength() / p : 0.0;
}

double TableUnitsToDisplayUnits(double x) {
  const double inches = TableUnitsToInches(x);
  return LiveReality.displayUnits == 1 ? inches * 2.54 : inches;
}

// Centimetres are divided by 2.54 and inches pass unchanged, as the two factors cancel.
double UnitToTable(double length) {
  const double inches = length * (LiveReality.displayUnits != 0 ? 1.0 : 2.54) / 2.54;
  return InchesToTableUnits(inches);
}

bool MetricUnits() { return LiveReality.displayUnits == 1; }

bool InputsUnchanged() { return SameInputs(CurrentInputs(), g_last); }

void ResetTransform() {
  g_last = TransformInputs();
  SetIdentity(FpToReal);
  SetIdentity(RealToFp);
}

void UpdateTransform() {
  if (InputsUnchanged()) return;
  // Stored before the early returns below, so inputs that give no transform leave the identity and
  // are not tried again until one changes.
  g_last = CurrentInputs();
  SetIdentity(FpToReal);
  SetIdentity(RealToFp);
  const double p = ScreenLengthInches();
  const double s = SlantedTableLength();
  // Without a screen or a table the transform stays the identity.
  if (!(p > 0.0) || !(s > 0.0) || !std::isfinite(p) || !std::isfinite(s)) return;
  double phi;
  // The angle is measured from the vertical here: 90 degrees gives no tilt, 60 gives 30.
  if (LiveReality.cabinetMode == 1) {
    phi = (90.0 - LiveReality.screenAngleDeg) * kPi / 180.0;
  } else {
    // Height of the rear glass edge above the front one, as a share of the screen length: (38 -
    // 28) / 20 = 0.5, a tilt of 30 degrees.
    const double rise = ((LiveReality.rearCabHeight - LiveReality.rearGlassPos) -
                         (LiveReality.frontCabHeight - LiveReality.frontGlassPos)) / p;
    // A rise longer than the display (or not a number) has no angle.
    if (!(rise >= -1.0 && rise < 1.0)) return;
    phi = std::asin(rise);
  }
  if (!std::isfinite(phi)) return;
  // Inches per table unit.
  const double c = p / s;
  const double cs = std::cos(phi), sn = std::sin(phi);
  const double half = s / 2.0;
  const double glass = LiveReality.frontGlassPos;
  // A record read from a damaged file: no transform rather than NaN in the view.
  if (!std::isfinite(glass)) return;
  // real = c * Rx * (p - (0, 0, S/2)) + (0, -glass, 0)
  double fwd[16] = {c, 0, 0, 0,  // column 0
                    0, c * cs, c * sn, 0,  // column 1
                    0, -c * sn, c * cs, 0,  // column 2
                    0, c * sn * half - glass, -c * cs * half, 1};  // column 3
  // p = Rx^T * (real + (0, glass, 0)) / c + (0, 0, S/2)
  const double ic = 1.0 / c;
  // A rotation's inverse is its transpose, so no general matrix inversion is needed.
  double inv[16] = {ic, 0, 0, 0,
                    0, ic * cs, -ic * sn, 0,
                    0, ic * sn, ic * cs, 0,
                    0, ic * cs * glass, -ic * sn * glass + half, 1};
  float f[16], r[16];
  // Converted into local copies first, so a failure leaves both matrices at the identity and never
  // a mismatched pair.
  for (int i = 0; i < 16; ++i) {
    f[i] = static_cast<float>(fwd[i]);
    r[i] = static_cast<float>(inv[i]);
    // Extreme cabinet values overflow a float: no transform rather than
    // infinities in the view.
    if (!std::isfinite(f[i]) || !std::isfinite(r[i])) return;
  }
  std::memcpy(FpToReal, f, sizeof f);
  std::memcpy(RealToFp, r, sizeof r);
}

// Matrices are stored by column, with the translation in 12 to 14. The local result lets `in` and
// `out` be the same array.
void Apply(const float m[16], const double in[3], double out[3]) {
  double r[3];
  for (int row = 0; row < 3; ++row)
    r[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row];
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

}  // namespace Reality
