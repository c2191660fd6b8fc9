// The tracking modes' root pages and the WiiMote set-up pages: page values
// that other code reads.
#pragma once
#include "settings/player_position.h"

namespace menus {

// Real-world copy of the static camera that the Static Cam page's "NEW
// Camera real world position" lines edit (inches).
extern double staticCamReal[3];
// The tracked head (raw middle point) as the WiiMote page shows it; the
// line's hook refreshes it each frame the page is drawn.
extern PlayerPosition wiiMoteShownHead;

}  // namespace menus
