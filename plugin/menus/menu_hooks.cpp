/*
 * Answers menu hooks from live state: one polls Ctrl+C on every run and copies the lights script,
 * the other reads its two settings afresh, so a line using it follows a change.
 */
#include "menus/menu_hooks.h"

#include <windows.h>

#include <string>

#include "hud/keys.h"
#include "hud/messages.h"
#include "script/objects/lights_script.h"
#include "settings/host_player_settings.h"
#include "settings/reality_settings.h"

namespace menus {

bool CopyLightsScriptHook() {
  const bool ctrl = (static_cast<uint16_t>(GetAsyncKeyState(VK_CONTROL)) & 0x8000) != 0;
  if (ctrl && KeyPollEvent('C')) {
    const std::string text = script::BuildLightsScript();
    // Nothing to paste means nothing copied and nothing announced.
    if (!text.empty() && hud::CopyTextToClipboard(text.c_str()))
      hud::PushMessage(540, 300, 3.0f, true, 3000, "#c0f0#CLIPBOARD: SetLights.#m0#");
  }
  return true;
}

// Either setting is enough on its own.
bool ArcadeModeHook() { return LiveReality.forceArcadeMode != 0 || HostPlayerSettings.ArcadeMode != 0; }

}  // namespace menus
