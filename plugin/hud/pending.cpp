// Stand-ins for what the menus use of parts not built yet; see pending.h.
#include "hud/pending.h"

// Key input: the start values of the bindings (arrows and Enter stay unbound).
KeyBindingTable KeyBindings = {{192, 'Q', kKeyUnbound, kKeyUnbound, kKeyUnbound, kKeyUnbound,
                                kKeyUnbound, 44, kKeyUnbound, kKeyUnbound, kKeyUnbound,
                                kKeyUnbound, 'N', 'P', kKeyUnbound, 'C', kKeyUnbound}};
// Key input: capture not available yet, Enter on a key line does nothing.
void StartKeyCapture(int) {}

// Configuration files: the settings-written flag, clear at load.
bool settingsWritten = false;

namespace Reality {
// Cabinet geometry: identity until the cabinet transform is computed.
float FpToReal[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float RealToFp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Cabinet geometry: nothing to recompute yet.
void UpdateTransform() {}
// Cabinet geometry: the record's default unit, inches.
bool MetricUnits() { return false; }
}  // namespace Reality

// Animation sequences: no preview yet.
void JIX::AnimSeq::PreviewKeyframe(std::vector<AnimKeyframe>*, int) {}

namespace hud {
// Menu navigation: no root pages until the settings menus are built.
std::vector<CMenuBase**> rootPages;
// Menu navigation: the root page choice is not built yet.
void UpdateRootPage() {}
}  // namespace hud
