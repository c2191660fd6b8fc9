// Stand-ins for calls into parts of JIX that are not built yet; each leaves
// behaviour unchanged and is replaced by the real function when it lands.
#include "tracking/pending.h"

namespace tracking {
// Tracker shared-memory block: nothing is published yet.
void WriteSharedMemory() {}
}  // namespace tracking

namespace plugins {
// Plug-in loader: no tracker plug-in is loaded yet, so there is nothing to ask.
void UpdatePlayerPosition() {}
}  // namespace plugins

namespace JIX {
// Stereo output: without it every frame is seen from the middle eye.
void s3d_ApplyEyeOffset(double&, double&, double&) {}
// Stereo output: no eye offset to recompute yet.
void s3d_EyeOffset(double, double, double) {}
}  // namespace JIX

namespace trackhud {
// Tracking set-up HUD: no debug point list yet, so it is always empty.
int32_t DebugPointCount() { return 0; }
// Tracking set-up HUD: points are dropped until the list exists.
void AddDebugPoint(double, double, double, uint32_t) {}
}  // namespace trackhud
