// Hooks shared by pages of several groups.
#pragma once

namespace menus {
// Title hook of the light pages: Ctrl+C copies the lights set-up script to
// the clipboard and says so on screen. Always true.
bool CopyLightsScriptHook();
// Lines that only make sense on a cabinet: true in arcade mode (the host's
// own or forced).
bool ArcadeModeHook();
}  // namespace menus
