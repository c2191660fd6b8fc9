/*
 * Forwards key events and high-score entries to a plug-in through settable callbacks, each with a
 * fallback for when it is null.
 */
#include "core/highscore_calls.h"

namespace highscore {

int (*IsEnabled)() = nullptr;
void (*DrawPause)() = nullptr;
void (*DrawEnterInitials)() = nullptr;
void (*DrawOverlay)() = nullptr;
int (*KeyPressed)(int) = nullptr;
int (*KeyReleased)(int) = nullptr;
int (*EnterHighScore)(int) = nullptr;
bool (*GuardLink)(const char*, const std::function<void()>&) = nullptr;
int (*EnterLink)(int) = nullptr;

bool Call(const char* what, const std::function<void()>& call) {
  if (GuardLink) return GuardLink(what, call);
  call();
  return true;
}

namespace {

int PassKey(int (*callback)(int), const char* what, int key) {
  if (!callback) return key;
  // Starts as the key, so a callback that throws under the guard leaves the event unswallowed.
  int answer = key;
  Call(what, [&] { answer = callback(key); });
  return answer;
}

}  // namespace

int PassKeyPressed(int key) { return PassKey(KeyPressed, "JIX_KeyPressed", key); }
int PassKeyReleased(int key) { return PassKey(KeyReleased, "JIX_KeyReleased", key); }

}  // namespace highscore

// Null is tested first, so an unbound link returns true without being called.
bool PluginEnterHighScore(int player) { return !highscore::EnterLink || highscore::EnterLink(player) != 0; }
