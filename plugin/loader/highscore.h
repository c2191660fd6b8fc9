// The high-score plug-in's callbacks (the plug-in whose menu id is
// plugins::kHighScoreId), bound by JIX_HighScoreBind. Each is null while
// unbound; the key callbacks return 0 to swallow the key.
#pragma once
#include "windows.h"

namespace highscore {

extern int (*IsEnabled)();
extern void (*DrawPause)();
extern void (*DrawEnterInitials)();
extern void (*DrawOverlay)();
extern int (*KeyPressed)(int key);
extern int (*KeyReleased)(int key);
extern int (*EnterHighScore)(int player);

// A key event through the plug-in's key callback, guarded like every
// plug-in call: 0 when the plug-in swallows it; the key itself without a
// callback or when the callback threw.
int PassKeyPressed(int key);
int PassKeyReleased(int key);

// Looks the callbacks up in the plug-in with that id (only the high-score
// id binds): each one found replaces the binding, a missing one keeps it.
void Bind(int pluginId);
// Drops every binding that leads into `module` (it is about to be freed).
void Forget(HMODULE module);

}  // namespace highscore

// Hands a high-score entry to the plug-in; true when the host should still
// run its own entry (always without a bound JIX_EnterHighScore).
bool PluginEnterHighScore(int player);
