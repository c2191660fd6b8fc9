// Which eye a frame is for, the eye offset and the odd frames' pixel shift.
#include "tracking/stereo_eye.h"

#include <cmath>

namespace stereo {

Links links;
bool Active = false;
EyeOffsetState EyeOffset;

Inputs ReadInputs() { return links.read ? links.read() : Inputs{}; }

int32_t FrameMode(const Inputs& in, bool active) { return active ? in.mode : 0; }

bool CurrentEye(const Inputs& in, bool active) {
  const bool odd = (in.frame & 1) != 0;
  const int32_t m = FrameMode(in, active);
  bool eye = false;
  if (m == 4) eye = (in.eyeSequence == 1) ? odd : !odd;
  else if (m >= 1 && m <= 3) eye = odd;
  return in.swapEyes == 1 ? !eye : eye;
}

void PixelShift(const Inputs& in, bool active, float& px, float& py) {
  if (!active || (in.mode != 1 && in.mode != 2) || (in.frame & 1) == 0 || in.castar) return;
  // Widened: damaged settings must not overflow the sum.
  switch (int64_t(in.direction) + 2 * int64_t(in.split)) {
    case 0: px += 1.0f; break;
    case 1: px -= 1.0f; break;
    case 2: py += 1.0f; break;
    case 3: py -= 1.0f; break;
    default: break;
  }
}

bool EyeOffsetFactor(const Inputs& in, double axisLength, double* k) {
  if (!(axisLength >= 0.5)) return false;
  // The screen height's share of the diagonal, from the view's aspect.
  const double r = in.viewHeight / in.viewWidth;
  const double share = std::sqrt(r * r / (r * r + 1.0));
  const double slope = in.tableHeightA - in.tableHeightB;
  const double span = std::sqrt(in.tableLength * in.tableLength + slope * slope);
  const double value = span / (share * in.screenDiagonalIn) / 2.54 / (2.0 * axisLength);
  // No view size or screen yet: the previous offset is kept rather than
  // replaced by an infinity or NaN that would throw the eye away.
  if (!std::isfinite(value)) return false;
  *k = value;
  return true;
}

bool AppliesEyeOffset(const Inputs& in, bool active) {
  // A mode outside 1..4 (a damaged Reality.dat) is drawn mono: no eye.
  if (!active || in.mode < 1 || in.mode > 4) return false;
  return in.mode != 4 || in.quadBufferStereo;
}

}  // namespace stereo

namespace JIX {

void s3d_EyeOffset(double ax, double ay, double az) {
  stereo::EyeOffsetState& s = stereo::EyeOffset;
  const double len = std::sqrt(ax * ax + ay * ay + az * az);
  s.axisLength = len;
  double k = 0.0;
  if (!stereo::EyeOffsetFactor(stereo::ReadInputs(), len, &k)) return;
  s.offset[0] = k * ax;
  s.offset[1] = k * ay;
  s.offset[2] = k * az;
}

void s3d_ApplyEyeOffset(double& x, double& y, double& z) {
  const stereo::Inputs in = stereo::ReadInputs();
  if (!stereo::AppliesEyeOffset(in, stereo::Active)) return;
  const double d = stereo::CurrentEye(in, stereo::Active) ? in.eyeSeparationCm : -in.eyeSeparationCm;
  const double* o = stereo::EyeOffset.offset;
  x += o[0] * d;
  y += o[1] * d;
  z += o[2] * d;
}

bool s3d_CurrentEye() { return stereo::CurrentEye(stereo::ReadInputs(), stereo::Active); }

void s3d_PixelShift(float& px, float& py) { stereo::PixelShift(stereo::ReadInputs(), stereo::Active, px, py); }

void s3d_EyeViewport(int viewport[4]) {
  if (stereo::links.savedViewport) {
    stereo::links.savedViewport(viewport);
    return;
  }
  viewport[0] = viewport[1] = viewport[2] = viewport[3] = -1;
}

}  // namespace JIX
