// What the shared block's writer links from the rest of tracking and the
// platform. The fuzz target maps its own block and drives the block protocol
// alone: reaching one of these is a fault of the target.
#include "core/debug_log.h"
#include "tracking/filters.h"
#include "tracking/player.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"
#include "windows.h"
#include "win/mapped_view_io.h"

namespace tracking {
PlayerInputs Inputs;
FilterParams FilterConfig;
SharedPosition RawMid, RawLeftEye, RawRightEye, TrackedPosition;
std::atomic<double> LastPushMs{0.0};
PlayerPosition RateFilter(RateFilterState&, FilterParams&, const PlayerPosition&) { __builtin_trap(); }
double RingClockMs() { __builtin_trap(); }
void RingClockOrigin(int64_t&, double&) { __builtin_trap(); }
int32_t GetSmoothCount() { __builtin_trap(); }
double GetTimeMs() { __builtin_trap(); }
}  // namespace tracking

void StereoCalibration::TransformToTable(const PlayerPosition&, PlayerPosition&) { __builtin_trap(); }

HANDLE WINAPI CreateFileMappingA(HANDLE, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD, LPCSTR) { __builtin_trap(); }
LPVOID WINAPI MapViewOfFile(HANDLE, DWORD, DWORD, DWORD, SIZE_T) { __builtin_trap(); }
BOOL WINAPI UnmapViewOfFile(LPCVOID) { __builtin_trap(); }
BOOL WINAPI CloseHandle(HANDLE) { __builtin_trap(); }

// The writer's checks of the block's backing and its log line: the target
// writes through the block protocol, never through the mapped writer.
namespace win {
SIZE_T MappedViewBacking(LPCVOID) { __builtin_trap(); }
SIZE_T RegrowMappedView(LPCVOID) { __builtin_trap(); }
uint64_t GrowMapping(HANDLE, uint64_t) { __builtin_trap(); }
bool ReadMappedView(LPCVOID, SIZE_T, void*, SIZE_T) { __builtin_trap(); }
bool WriteMappedView(LPCVOID, SIZE_T, const void*, SIZE_T) { __builtin_trap(); }
}  // namespace win
void WriteDebugLog(const char*) { __builtin_trap(); }
