// The camera family of JIX's exported interface: the five camera images that
// tracker plug-ins fill (possibly from their own threads), the newest image as
// a texture, and the stereo calibration's entry points.
#include "loader/exports_camera.h"

#include "JIX.h"
#include "hud/hud_draw.h"
#include "core/export_guard.h"
#include "loader/plugins.h"
#include "render/textures/texture_stream.h"
#include "core/config_path.h"
#include "tracking/calibration_files.h"
#include "tracking/camera_dots.h"
#include "tracking/stereo_calibration.h"

namespace camexports {
int32_t CameraParams[9] = {};
}  // namespace camexports

// Each export runs behind plugins::ExportGuard (the calibration allocates).
using plugins::ExportGuard;

extern "C" {

void* JIX_get_cam_buffer(int i) {
  return ExportGuard(__func__, static_cast<void*>(nullptr), [&] { return pbo::CamBuffer(i); });
}

double JIX_get_cam_update_completed(int slot) {
  return ExportGuard(__func__, 0.0, [&] { return pbo::CamUpdateCompleted(slot); });
}

unsigned int JIX_GetCamImage(int* width, int* height) {
  return ExportGuard(__func__, 0u, [&] {
    plugins::PollRawCameras([](const void* data, int w, int h, int format) {
      pbo::SetRawCamImage(data, w, h, GLenum(format));
    });
    return pbo::GetCamImage(width, height);
  });
}

int JIX_calibrate(const double* pointsA, const double* pointsB, int columns, int rows, int views) {
  using StereoCalibration::Dot;
  static_assert(sizeof(Dot) == 2 * sizeof(double));
  return ExportGuard(__func__, 0, [&] {
    return StereoCalibration::CalibrateCheckerboard(reinterpret_cast<const Dot*>(pointsA),
                                                    reinterpret_cast<const Dot*>(pointsB), columns, rows, views)
               ? 1
               : 0;
  });
}

// Plain stores and reads below: nothing in them can throw.
int JIX_calibrateCams(int a, int b, int c, int d, int e) {
  const int32_t v[5] = {a, b, c, d, e};
  for (int k = 0; k < 5; ++k) camexports::CameraParams[k] = v[k];
  return e;
}

int JIX_set_CamsParams(int a, int b, int c, int d) {
  const int32_t v[4] = {a, b, c, d};
  for (int k = 0; k < 4; ++k) camexports::CameraParams[5 + k] = v[k];
  return d;
}

void* JIX_get_CalbrationBoard(void) { return &calib::BoardData; }

void JIX_showCheckerboard(int on) { hud::checkerboardMode = on; }

double* JIX_get_checerboard_points(void) { return &hud::checkerboardCornersMetres[0][0]; }

void JIX_set_checkerboard_3points(const double* points) {
  ExportGuard(__func__, [&] {
    if (!points) return;
    calib::SetCheckerboard3Points(points, hud::checkerboardCornersHud, GetConfigPath("set3points", "dat"));
  });
}

}  // extern "C"
