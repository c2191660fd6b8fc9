// Binding the high-score plug-in's callbacks (core/highscore_calls.h): by
// JIX_HighScoreBind, and dropped when the plug-in is freed.
#pragma once
#include "core/highscore_calls.h"
#include "windows.h"

namespace highscore {

// Looks the callbacks up in the plug-in with that id (only the high-score
// id binds): each one found replaces the binding, a missing one keeps it.
void Bind(int pluginId);
// Drops every binding that leads into `module` (it is about to be freed).
void Forget(HMODULE module);

}  // namespace highscore
