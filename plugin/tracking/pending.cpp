// Stand-ins for calls into parts of JIX that are not built yet; each leaves
// behaviour unchanged and is replaced by the real function when it lands.
#include "tracking/pending.h"

// The plug-in loader defines these in JIX; the tracking code alone (its
// tests) sees no plug-ins.
namespace plugins {
__attribute__((weak)) void UpdatePlayerPosition() {}
__attribute__((weak)) bool IsPluginViewActive() { return false; }
__attribute__((weak)) void UpdateViewFromGL() {}
}  // namespace plugins

namespace RE {
// Renderer: no ball values yet. JIX's renderer defines the light mirror;
// the tracking code alone mirrors nothing.
__attribute__((weak)) void SetLight(unsigned int, unsigned int, const float*) {}
// JIX's renderer defines these three; the tracking code alone sees none.
__attribute__((weak)) void OnHostLight(unsigned int, unsigned int, const float*) {}
__attribute__((weak)) void SetModelCamera(bool, const double*) {}
__attribute__((weak)) void SetCameraTranslation(const double*) {}
double BallVerticalValue() { return 0.0; }
double BallHorizontalValue() { return 0.0; }
}  // namespace RE

// Mini-playfields: none exist yet, so lights stay where the host put them.
void MapPointThroughMiniPlayfield(float*) {}
