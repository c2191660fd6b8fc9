// Calls the tracking code makes into parts of JIX that arrive later. Until
// they do, pending.cpp holds stand-ins that change nothing.
#pragma once
#include <cstdint>

namespace tracking {
// Publishes the newest position in the tracker shared-memory block.
void WriteSharedMemory();
}  // namespace tracking

namespace plugins {
// Lets the selected tracker plug-in push its newest samples.
void UpdatePlayerPosition();
}  // namespace plugins

namespace JIX {
// Moves the player position towards the eye of this frame.
void s3d_ApplyEyeOffset(double& x, double& y, double& z);
// Recomputes the stereo eye offset from the tracked eye axis.
void s3d_EyeOffset(double ax, double ay, double az);
}  // namespace JIX

namespace trackhud {
// The filter-debug point list drawn by the tracking set-up HUD.
int32_t DebugPointCount();
void AddDebugPoint(double x, double y, double z, uint32_t colour);
}  // namespace trackhud
