// Connects the settings code to the parts of JIX it calls back into.
#include "hub/hub_pending.h"
#include "settings/settings.h"
#include "hud/messages.h"

namespace {

void ShowSettingsMessage(const char* text, float x, float y, float scale, int ms) {
  hud::PushMessage(static_cast<int>(x), static_cast<int>(y), scale, false,
                   static_cast<unsigned>(ms), text);
}

// Dynamic initialisation: the hooks themselves are constant-initialised, so
// this runs after them whatever the order of the files.
const bool g_wired = [] {
  settings::hooks.showMessage = &ShowSettingsMessage;
  settings::hooks.resetLightSliders = &ResetLightSliders;
  return true;
}();

}  // namespace
