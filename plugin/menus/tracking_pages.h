// Player Tracking Options, its smoothing-mode lists and the Cam Filtering
// Tester.
#pragma once
#include <cstdint>

namespace hud {
class CMenuBase;
extern CMenuBase* filteringAutoList[];
extern CMenuBase* trackingToolsList[];
extern CMenuBase* smoothingNoneList[];
extern CMenuBase* smoothingLatencyList[];
extern CMenuBase* smoothingMk3List[];
extern CMenuBase* smoothingPredictList[];
extern CMenuBase* smoothingPredictV2List[];
extern CMenuBase* smoothingPredictV3List[];
extern CMenuBase* camFilteringTesterPage[];
}  // namespace hud

namespace menus {
// The tester's two switches; the camera imitation reads them through the
// tracking code's flags, which these follow while the page is drawn.
extern int32_t showDebugDotsChoice;
extern int32_t fakeCamChoice;
bool SyncShowDots();
bool SyncFakeCam();
}  // namespace menus
