// Configuration, the desktop option list, Redefine keys, Plugins and the
// menu preferences.
#pragma once
#include <cstdint>

namespace menus {

// The Plugins line's choice.
extern int32_t pluginChoice;

// Small menu scale line: keeps the scale within [0.5, 1.5]; shown only for
// a small menu position.
bool ClampSmallMenuScale();

}  // namespace menus
