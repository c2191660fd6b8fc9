// A head tracker that can present the game's frames itself: with
// TRACKER_PRESENTS set, its JIX_swapBuffers calls JIX_SwapBuffers. With
// TRACKER_STOP_THROWS set, its JIX_PluginStop throws.
#include <cstdlib>
#include <stdexcept>

#include "JIX.h"

namespace {
constexpr int kId = 321;
int g_presented = 0;
int g_starts = 0;
int g_stops = 0;
}  // namespace

extern "C" {

void JIX_load(struct HINSTANCE__*) { JIX_menu_create(kId, "Presenting tracker", "Presents its own frames."); }

void JIX_PluginStart(void) { ++g_starts; }

void JIX_PluginStop(void) {
  ++g_stops;
  if (std::getenv("TRACKER_STOP_THROWS")) throw std::runtime_error("the tracker cannot stop");
}

void JIX_swapBuffers(struct HDC__* dc) {
  if (!std::getenv("TRACKER_PRESENTS")) return;
  ++g_presented;
  JIX_SwapBuffers(dc);
}

// Not entry points: what the tests read back.
int PresentingTrackerPresented(void) { return g_presented; }
int PresentingTrackerStarts(void) { return g_starts; }
int PresentingTrackerStops(void) { return g_stops; }

}  // extern "C"
