// Weak stand-ins for the calls the tracking code makes into the renderer,
// camera control and the plug-in loader: JIX's library defines the real
// ones; these serve the tracking code linked alone (its tests) and change
// nothing.
#include "tracking/tracking_pending.h"

// The plug-in loader defines these in JIX; the tracking code alone (its
// tests) sees no plug-ins.
namespace plugins {
__attribute__((weak)) void UpdatePlayerPosition() {}
__attribute__((weak)) bool IsPluginViewActive() { return false; }
__attribute__((weak)) void UpdateViewFromGL() {}
}  // namespace plugins

namespace RE {
// JIX's renderer defines the light mirror, the camera hand-over and the ball
// values; the tracking code alone mirrors nothing and sees no ball (no kick).
__attribute__((weak)) void SetLight(unsigned int, unsigned int, const float*) {}
__attribute__((weak)) void OnHostLight(unsigned int, unsigned int, const float*) {}
__attribute__((weak)) void SetModelCamera(bool, const double*) {}
__attribute__((weak)) void SetCameraTranslation(const double*) {}
__attribute__((weak)) double BallVerticalValue() { return 1.0; }
__attribute__((weak)) double BallHorizontalValue() { return 0.0; }
}  // namespace RE

// JIX's physics moves lights with their mini-playfields; the tracking code
// alone has none, so lights stay where the host put them.
__attribute__((weak)) void MapPointThroughMiniPlayfield(float*) {}
