// Binding the high-score plug-in's callbacks, and the export that binds them.
#include "loader/highscore.h"

#include "JIX.h"
#include "core/export_guard.h"
#include "loader/plugin_menus.h"
#include "loader/plugins.h"

namespace highscore {

namespace {

// Which module each binding came from, so that a freed plug-in leaves no
// pointer into it behind.
enum { kIsEnabled, kDrawPause, kDrawEnterInitials, kDrawOverlay, kKeyPressed, kKeyReleased, kEnter, kSlots };
HMODULE g_source[kSlots] = {};

template <typename F>
void Take(HMODULE module, const char* name, F& slot, int k) {
  if (auto f = reinterpret_cast<F>(GetProcAddress(module, name))) {
    slot = f;
    g_source[k] = module;
  }
}

template <typename F>
void Drop(HMODULE module, F& slot, int k) {
  if (g_source[k] != module) return;
  slot = nullptr;
  g_source[k] = nullptr;
}

// The parts below the loader call into the plug-in through its guard.
struct Links {
  Links() {
    GuardLink = plugins::CallHighScore;
    EnterLink = plugins::PluginEnterHighScore;
  }
};
const Links links;

}  // namespace

void Bind(int pluginId) {
  if (pluginId != plugins::kHighScoreId) return;
  HMODULE module = nullptr;
  for (const plugins::Plugin& p : plugins::All())
    if (p.hasId && p.id == pluginId && p.module) module = p.module;
  if (!module) return;
  Take(module, "JIX_IsHighScoreEnabled", IsEnabled, kIsEnabled);
  Take(module, "JIX_DrawPause", DrawPause, kDrawPause);
  Take(module, "JIX_DrawEnterInitials", DrawEnterInitials, kDrawEnterInitials);
  Take(module, "JIX_DrawOverlay", DrawOverlay, kDrawOverlay);
  Take(module, "JIX_KeyPressed", KeyPressed, kKeyPressed);
  Take(module, "JIX_KeyReleased", KeyReleased, kKeyReleased);
  Take(module, "JIX_EnterHighScore", EnterHighScore, kEnter);
}

void Forget(HMODULE module) {
  if (!module) return;
  Drop(module, IsEnabled, kIsEnabled);
  Drop(module, DrawPause, kDrawPause);
  Drop(module, DrawEnterInitials, kDrawEnterInitials);
  Drop(module, DrawOverlay, kDrawOverlay);
  Drop(module, KeyPressed, kKeyPressed);
  Drop(module, KeyReleased, kKeyReleased);
  Drop(module, EnterHighScore, kEnter);
}

}  // namespace highscore

extern "C" void JIX_HighScoreBind(int pluginId) {
  plugins::ExportGuard("JIX_HighScoreBind", [&] { highscore::Bind(pluginId); });
}
