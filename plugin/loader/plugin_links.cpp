// Connects the HUD, the settings, the view and the frame hub's game start
// and end to the plug-in loader when the library loads.
#include "loader/plugin_menus.h"
#include "settings/settings.h"
#include "hud/host_links.h"
#include "hud/hud_draw.h"
#include "hub/frame_hub.h"

namespace {

struct PluginLinks {
  PluginLinks() {
    hud::drawLinks.pluginViewActive = plugins::IsPluginViewActive;
    hud::drawLinks.pluginsDrawOsd = plugins::DrawOSD;
    hud::drawLinks.pluginsHudDisplay = plugins::HudDisplay;
    hub::loaderLinks.gameStart = plugins::GameStart;
    hub::loaderLinks.syncActiveTracker = plugins::SyncActiveTracker;
    hub::loaderLinks.stopRunningTracker = plugins::StopRunningTracker;
    hub::loaderLinks.gameStop = plugins::GameStop;
    hud::HostLinks& l = hud::hostLinks;
    l.startActiveTracker = plugins::StartActiveTracker;
    l.stopActiveTracker = plugins::StopActiveTracker;
    l.trackerPageIndex = [](int32_t id) { return plugins::GetTrackerPageIndex(id); };
    l.trackerMenu = [](int32_t id) { return plugins::GetMenu(id); };
    settings::hooks.pluginIds = [](int32_t* ids, int max) {
      int n = 0;
      for (int i = 0; i < plugins::Count() && n < max; ++i) ids[n++] = plugins::IdAt(i) < 0 ? 0x7FFFFFFF : plugins::IdAt(i);
      return n;
    };
  }
} g_pluginLinks;

}  // namespace
