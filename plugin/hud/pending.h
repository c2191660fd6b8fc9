// State and operations the menus use that belong to parts of JIX built
// later. pending.cpp holds stand-ins that keep today's behaviour (start
// values, no effect); each goes away when its owner lands.
#pragma once
#include <cstdint>
#include <vector>

namespace hud {
class CMenuBase;
}

// Key bindings and key capture.
#include "hud/keys.h"

// The settings-written flag, and the cabinet transform and display unit.
#include "settings/settings.h"
#include "settings/reality_settings.h"

// Animation sequences: key frames and the editor's preview.
#include "settings/anim_keyframe.h"

// Root pages, the root choice after a pop, whether the menu is open.
#include "hud/navigation.h"
