// A head tracker: while started, a thread of its own pushes a head that
// moves from side to side.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "JIX.h"
#include "record.h"

namespace {
constexpr int kId = 144;
std::thread g_thread;
std::atomic<bool> g_run{false};
std::atomic<int> g_accepted{0}, g_refused{0};
// Not atomic, unlike the counters above: the pushing thread never touches it.
int g_updates = 0;

void Push() {
  for (int k = 0; g_run; ++k) {
    // One swing takes about 31 pushes (2 pi / 0.2) and stays within 200 either side; k = 8 gives
    // about 199.9.
    const double x = 200.0 * std::sin(k * 0.2);
    if (JIX_push_raw_XYZ(kId, x, 300.0, 900.0) == kId)
      ++g_accepted;
    else
      ++g_refused;
    JIX_testing_SetCamXYZ(250.0 + x, 600.0, 1400.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
}  // namespace

extern "C" {

void JIX_load(struct HINSTANCE__*) {
  Record("tracker|JIX_load");
  JIX_menu_create(kId, "Test Tracker", "A test tracker.");
  JIX_menu_add_cam(kId);
}

void JIX_PluginStart(void) {
  Record("tracker|JIX_PluginStart");
  // A repeated start leaves here, since assigning to a std::thread that is still joinable ends the
  // process.
  if (g_run.exchange(true)) return;
  g_thread = std::thread(Push);
}

void JIX_PluginStop(void) {
  // Cleared before the join, or Push would loop forever; joinable() covers a stop without a start.
  g_run = false;
  if (g_thread.joinable()) g_thread.join();
  Record("tracker|JIX_PluginStop|accepted=%d", g_accepted.load() > 0);
}

void JIX_UpdatePlayerPosition(void) {
  if (g_updates++ == 0) Record("tracker|first|JIX_UpdatePlayerPosition");
}

void JIX_unload(void) { Record("tracker|JIX_unload|updates=%d", g_updates > 0); }

}  // extern "C"
