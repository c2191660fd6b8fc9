// The high-score plug-in's callbacks as the parts below the loader call them
// (the plug-in whose menu id is plugins::kHighScoreId). The loader binds
// each one from the plug-in and drops it when the plug-in is freed; null
// while unbound. Calls into the plug-in go through the loader's guard, a
// link it fills when the library loads.
#pragma once
#include <functional>

namespace highscore {

extern int (*IsEnabled)();
extern void (*DrawPause)();
extern void (*DrawEnterInitials)();
extern void (*DrawOverlay)();
extern int (*KeyPressed)(int key);
extern int (*KeyReleased)(int key);
extern int (*EnterHighScore)(int player);

// The loader's guard of a call into the plug-in (false when it threw,
// reported once for the plug-in), and its high-score entry (0: the
// plug-in took the entry).
extern bool (*GuardLink)(const char* what, const std::function<void()>& call);
extern int (*EnterLink)(int player);

// A call into the plug-in, guarded; unlinked it runs as it is.
bool Call(const char* what, const std::function<void()>& call);

// A key event through the plug-in's key callback, guarded like every
// plug-in call: 0 when the plug-in swallows it; the key itself without a
// callback or when the callback threw.
int PassKeyPressed(int key);
int PassKeyReleased(int key);

}  // namespace highscore

// Hands a high-score entry to the plug-in; true when the host should still
// run its own entry (always without a bound JIX_EnterHighScore).
bool PluginEnterHighScore(int player);
