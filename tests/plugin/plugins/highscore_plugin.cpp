// A high-score plug-in: binds part of the high-score set and leaves the
// rest out, so that JIX keeps its earlier bindings for those.
// Swallows the key 'Z', takes over the entry of player 2, and fails in
// JIX_load after binding when HIGHSCORE_PLUGIN_THROW is set; its view-kind
// callback, which JIX runs inside JIX_menu_create, throws when
// HIGHSCORE_CAMVIEW_THROW is set.
#include <cstdlib>
#include <stdexcept>

#include "JIX.h"
#include "record.h"

namespace {
constexpr int kId = 0x4853;
constexpr int kSwallowed = 'Z';
int g_pauses = 0;
}  // namespace

extern "C" {

void JIX_load(struct HINSTANCE__*) {
  Record("highscore|JIX_load");
  JIX_menu_create(kId, "High scores", "Replaces the host's high-score screens.");
  JIX_HighScoreBind(kId);
  if (std::getenv("HIGHSCORE_PLUGIN_THROW")) throw std::runtime_error("high-score set-up failed");
}

int JIX_hudCamView(void) {
  if (std::getenv("HIGHSCORE_CAMVIEW_THROW")) throw std::runtime_error("no view kind");
  return 0;
}

int JIX_IsHighScoreEnabled(void) { return 1; }

void JIX_DrawPause(void) { ++g_pauses; }

int JIX_KeyPressed(int key) {
  Record("highscore|JIX_KeyPressed|%d", key);
  return key == kSwallowed ? 0 : 1;
}

int JIX_EnterHighScore(int player) {
  Record("highscore|JIX_EnterHighScore|%d", player);
  return player == 2 ? 0 : 1;
}

// Not an entry point: lets a test read what JIX_DrawPause saw.
int HighScorePauses(void) { return g_pauses; }

}  // extern "C"
