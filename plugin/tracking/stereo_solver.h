// The stereo solver: the camera calibration, triangulation and transform
// solving of stereo_calibration, built on OpenCV into a library of its own
// ("jix_stereo.dll") that JIX loads the first time one is needed, so OpenCV
// and its dependencies never come into the host for players without
// infrared cameras. A C interface on plain records: the library keeps no
// state and knows nothing of JIX.
#pragma once

#include "tracking/stereo_calibration.h"

extern "C" {

// Calibrates both cameras and the pair; on success writes the camera,
// distortion, rectification, projection and disparity blocks and the quality
// into `out` (nothing else) and returns 1. Inputs are checked by the caller.
using JixStereoCalibrateFn = int (*)(const StereoCalibration::Dot* left, const StereoCalibration::Dot* right,
                                     int views, const PlayerPosition* objectPoints, int pointsPerView,
                                     StereoCalibrationData* out);
// The tracker point of a dot pair under `data`'s calibration and the
// residual; 0 when the pair cannot be triangulated.
using JixStereoTriangulateFn = int (*)(const StereoCalibrationData* data, const StereoCalibration::Dot* left,
                                       const StereoCalibration::Dot* right, PlayerPosition* out, double* residual);
// The tracker-to-table transform from three tracker points and the table
// targets t0 and t1; 0 for points without a plane or targets without a scale.
using JixStereoSolveFn = int (*)(const PlayerPosition* trackerPoints, const PlayerPosition* t0,
                                 const PlayerPosition* t1, double tilt, double transform[4][4]);

}  // extern "C"

namespace StereoCalibration {
inline constexpr const char* kSolverModule = "jix_stereo.dll";
}
