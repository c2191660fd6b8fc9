// The tracker family of JIX's exported interface: head samples pushed by
// tracker plug-ins from their own threads, their rate, and the clock.
#include "JIX.h"
#include "loader/view_glue.h"
#include "core/export_guard.h"
#include "loader/plugins.h"
#include "tracking/samples.h"

static tracking::PushContext Context() { return TrackerPushContext(); }

extern "C" {

int JIX_push_raw_XYZ(int trackerId, double x, double y, double z) {
  return plugins::ExportGuard("JIX_push_raw_XYZ", -1,
                              [&] { return tracking::PushRawXYZ(Context(), trackerId, x, y, z); });
}

int JIX_push_raw_XYZ_wts(int trackerId, double x, double y, double z, double timestamp) {
  return plugins::ExportGuard("JIX_push_raw_XYZ_wts", -1,
                              [&] { return tracking::PushRawXYZWithTime(Context(), trackerId, x, y, z, timestamp); });
}

int JIX_push_raw_XYZ_2Eyes(int trackerId, double lx, double ly, double lz, double rx, double ry, double rz) {
  return plugins::ExportGuard("JIX_push_raw_XYZ_2Eyes", -1,
                              [&] { return tracking::PushRawXYZ2Eyes(Context(), trackerId, lx, ly, lz, rx, ry, rz); });
}

int JIX_push_raw_XYZ_2Eyes_wts(int trackerId, double lx, double ly, double lz, double rx, double ry, double rz,
                               double timestamp) {
  return plugins::ExportGuard("JIX_push_raw_XYZ_2Eyes_wts", -1, [&] {
    return tracking::PushRawXYZ2EyesWithTime(Context(), trackerId, lx, ly, lz, rx, ry, rz, timestamp);
  });
}

int JIX_push_setFrameRate(int trackerId, double fps) {
  return plugins::ExportGuard("JIX_push_setFrameRate", 0, [&] { return tracking::PushSetFrameRate(trackerId, fps); });
}

// These two carry no tracker id: the calling plug-in is told by where the
// call comes from, so that only the selected tracker moves the head.
void JIX_testing_SetCamXYZ(double x, double y, double z) {
  if (!plugins::MayPushWithoutId(__builtin_return_address(0))) return;
  plugins::ExportGuard("JIX_testing_SetCamXYZ", [&] { tracking::TestingSetCamXYZ(x, y, z); });
}

void JIX_push_raw_cam(const void* dotsA, int countA, const void* dotsB, int countB) {
  if (!plugins::MayPushWithoutId(__builtin_return_address(0))) return;
  plugins::ExportGuard("JIX_push_raw_cam", [&] { tracking::PushRawCam(Context(), dotsA, countA, dotsB, countB); });
}

double JIX_GetTime() {
  return plugins::ExportGuard("JIX_GetTime", 0.0, [] { return tracking::GetTimeMs(); });
}

}  // extern "C"
