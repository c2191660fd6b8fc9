// The camera family of JIX's exported interface (exports_camera.cpp): what
// its calibration entry points keep besides the stereo calibration's record.
#pragma once
#include <cstdint>

namespace camexports {
// The nine camera parameters plug-ins hand over, in order: the five of
// JIX_calibrateCams, then the four of JIX_set_CamsParams. The stereo
// calibration does not use them yet; they are kept as given.
extern int32_t CameraParams[9];
}  // namespace camexports
