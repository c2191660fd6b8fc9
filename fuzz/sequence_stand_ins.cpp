// What the sequence readers link from camera control, the view and the
// platform. The fuzz targets read and write sequences and never play them
// or save a file: reaching one of these is a fault of the target.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/debug_log.h"
#include "tracking/camera_control.h"
#include "tracking/samples.h"
#include "tracking/view.h"
#include "windows.h"

void EulerFromQuat(const float*, double*) { __builtin_trap(); }

namespace camctl {
void HermiteBasis(float, float*) { __builtin_trap(); }
void DesktopSequencePlay(const std::vector<DesktopKeyframe>*, bool) { __builtin_trap(); }
void PlayCabinetSequence(const std::vector<CabinetKeyframe>*, bool) { __builtin_trap(); }
}  // namespace camctl

namespace tracking {
double GetTimeMs() { __builtin_trap(); }
}  // namespace tracking

namespace view {
Config Cfg;
}  // namespace view

BOOL WINAPI CreateDirectoryA(LPCSTR, LPSECURITY_ATTRIBUTES) { __builtin_trap(); }
DWORD WINAPI GetLastError() { __builtin_trap(); }

// A keyframe out of range is left out with a line; damaged input is what
// these targets feed, so the line goes nowhere.
void WriteDebugLog(const char*) {}

// The debug log's number formatter brings the whole log with it; the block
// only needs the number written with its precision to read it back.
std::string FormatFixed(int width, double value, int precision) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%*.*f", width, precision, value);
  return n < 0 ? std::string() : std::string(buf, std::size_t(std::min<int>(n, sizeof buf - 1)));
}
