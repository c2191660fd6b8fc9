// What the menu items reach beyond their own classes: key bindings and key
// capture, the settings and cabinet records with the settings-written flag,
// the animation key frames and the navigation state, in one include.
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
