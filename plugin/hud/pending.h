// State and operations the menus use that belong to parts of JIX built
// later. pending.cpp holds stand-ins that keep today's behaviour (start
// values, no effect); each goes away when its owner lands.
#pragma once
#include <cstdint>
#include <vector>

namespace hud {
class CMenuBase;
}

// Key bindings: the seventeen codes of the key file, 9999 when unbound.
enum KeyBindingIndex {
  kKeyMenu,
  kKeyMenu2,
  kKeyLeft,
  kKeyRight,
  kKeyUp,
  kKeyDown,
  kKeyEnter,
  kKeySnapshot,
  kKey3DSwitch,
  kKeySaveXML,
  kKeyHeadTracking,
  kKeyForceArcadeMode,
  kKeySwitchToNextBall,
  kKeySwitchToPrevBall,
  kKeyRoomOnOff,
  kKeyCam,
  kKeyOverlay,
  kKeyBindingCount
};
constexpr int32_t kKeyUnbound = 9999;
struct KeyBindingTable {
  int32_t code[kKeyBindingCount];
};
extern KeyBindingTable KeyBindings;
// Arms the "Press Key" capture for the selected key item.
void StartKeyCapture(int key);

// Set by every settings write; menu edits clear it so that pending
// calibration and cabinet changes are written again.
extern bool settingsWritten;

// Cabinet transform between table units and real-world inches (column-major
// 4 x 4), refreshed by UpdateTransform; and the unit the menus show.
namespace Reality {
extern float FpToReal[16];
extern float RealToFp[16];
void UpdateTransform();
bool MetricUnits();
}  // namespace Reality

// One key frame of an animation sequence: TX TY TZ SX SY SZ RX RY RZ (degrees)
// and T, the duration in milliseconds.
struct AnimKeyframe {
  double v[10];
};
namespace JIX::AnimSeq {
void PreviewKeyframe(std::vector<AnimKeyframe>* list, int index);
}

namespace hud {
// Root page of each tracking mode, and the root choice after a pop.
extern std::vector<CMenuBase**> rootPages;
void UpdateRootPage();
}  // namespace hud
