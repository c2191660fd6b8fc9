// An add-on: a menu with a value and a submenu, text on the HUD, and a
// record of every entry point JIX calls.
#include <cmath>

#include "JIX.h"
#include "record.h"

namespace {
constexpr int kId = 20000;
// Passed to the menu by address, so it needs static storage; JIX_PluginStop records whatever value
// it holds by then.
double g_level = 1.0;
// Call counts, which also let each callback record its first call only, keeping the per-frame ones
// from flooding the record.
int g_swaps = 0, g_huds = 0, g_osds = 0, g_vps = 0;
float g_first[3] = {0, 0, 0};
double g_spread = 0;
}  // namespace

extern "C" {

void JIX_load(struct HINSTANCE__* jix) {
  Record("addon|JIX_load|%d", jix != nullptr);
  JIX_menu_create(kId, "Test Addon", "A test add-on.");
  JIX_menu_add_info(kId, "#c0f0#ADDON INFO LINE");
  JIX_menu_add_param(kId, "#cfff#Level:#r165# #cfff#%.1f", &g_level, 1.0, 10.0, "Level help");
  const int sub = JIX_create_submenu();
  JIX_menu_add_info(sub, "#cf0f#SUBMENU LINE");
  const int mode = JIX_menu_add_submenu(kId, "#cfff#Open sub#m350#", sub, "Opens the submenu");
  Record("addon|submenu|%d|%d", sub, mode);
  // Nobody created these: nothing is added.
  JIX_menu_add_info(12345, "#cf0f#LOST LINE");
  JIX_menu_add_info(-7, "#cf0f#LOST LINE");
}

int JIX_hudCamView(void) {
  Record("addon|JIX_hudCamView");
  return 0;
}

void JIX_PluginStart(void) { Record("addon|JIX_PluginStart"); }
void JIX_PluginStop(void) { Record("addon|JIX_PluginStop|%.1f", g_level); }

// Elements 12 to 14 are the translation of a column-major matrix. The first call stores them as
// the reference, whichever eye it is for.
void JIX_updateVP(const float* modelview, const float*, int eye) {
  if (g_vps++ == 0) {
    Record("addon|first|JIX_updateVP|%d", eye);
    for (int k = 0; k < 3; ++k) g_first[k] = modelview[12 + k];
  }
  // Keeps the largest offset on a single axis from that first call, not the distance between
  // extremes: x of 2.0, then 2.5, then 1.75 gives 0.5. The first call itself adds 0.
  for (int k = 0; k < 3; ++k) g_spread = std::fmax(g_spread, std::fabs(double(modelview[12 + k] - g_first[k])));
}

void JIX_swapBuffers(struct HDC__*) {
  if (g_swaps++ == 0) Record("addon|first|JIX_swapBuffers");
}

void JIX_hudDisplay(void) {
  if (g_huds++ == 0) Record("addon|first|JIX_hudDisplay");
  JIX_printf(700, 560, 3.0, 1, "#c00f#ADDON %s", "HUD");
}

void JIX_OSD(void) {
  if (g_osds++ == 0) Record("addon|first|JIX_OSD");
}

void JIX_unload(void) {
  Record("addon|JIX_unload|swaps=%d|huds=%d|osds=%d|vps=%d|spread=%.3f", g_swaps, g_huds, g_osds, g_vps,
         g_spread);
}

}  // extern "C"
