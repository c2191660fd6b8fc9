// Stereo View - REAL 3D and its per-mode lists.
#pragma once
#include <cstdint>

namespace hud {
class CMenuBase;
extern CMenuBase* stereoOffList[];
extern CMenuBase* stereoSplitList[];
extern CMenuBase* stereoInterlacedList[];
extern CMenuBase* stereoAnaglyphList[];
extern CMenuBase* stereoShutterList[];
extern CMenuBase* anaglyphGammaList[];
extern CMenuBase* anaglyphDeghostList[];
extern CMenuBase* anaglyphColourList[];
}  // namespace hud

namespace menus {
// After every key on the stereo page: the stereo block saved when it changed,
// and Reality.dat written as well when a line outside that block changed it
// (on start, shutter sequence, the colour corrections).
int OnStereoPageKey(int32_t index);
}  // namespace menus
