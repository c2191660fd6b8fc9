// A head tracker that plays a known head path: while started, a thread of its
// own pushes one head position after another; the host's thread, asking for
// the player position once a frame, chooses which head is in force.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "JIX.h"
#include "head_path.h"
#include "record.h"

namespace {
using head_path::kTrackerId;

std::thread g_thread;
std::atomic<bool> g_run{false};
std::mutex g_lock;
std::condition_variable g_pushed;
int g_phase = 0;          // 0: the first head, 1: the second
int g_phasePushes = 0;    // pushes of the head in force
int g_updates = 0;        // player-position requests (host thread only)
std::atomic<int> g_refusedWrongId{-2};

void Push() {
  while (g_run) {
    int phase;
    {
      std::lock_guard<std::mutex> l(g_lock);
      phase = g_phase;
    }
    const head_path::Head h = phase == 0 ? head_path::kFirst : head_path::kSecond;
    JIX_testing_SetCamXYZ(h.x, h.y, h.z);
    {
      std::lock_guard<std::mutex> l(g_lock);
      if (phase == g_phase) ++g_phasePushes;
    }
    g_pushed.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
}
}  // namespace

extern "C" {

void JIX_load(struct HINSTANCE__*) {
  Record("headpath|JIX_load");
  JIX_menu_create(kTrackerId, "Head Path", "Plays a known head path.");
}

void JIX_PluginStart(void) {
  Record("headpath|JIX_PluginStart");
  if (g_run.exchange(true)) return;
  // Another id than the running tracker's is refused and answered with it.
  g_refusedWrongId = JIX_push_raw_XYZ(kTrackerId + 1, 1.0, 2.0, 3.0);
  g_thread = std::thread(Push);
}

void JIX_PluginStop(void) {
  if (g_run.exchange(false)) {
    g_pushed.notify_all();
    if (g_thread.joinable()) g_thread.join();
  }
  Record("headpath|JIX_PluginStop|wrongIdAnswer=%d", g_refusedWrongId.load());
}

void JIX_UpdatePlayerPosition(void) {
  std::unique_lock<std::mutex> l(g_lock);
  if (++g_updates == head_path::kSwitchFrame) {
    g_phase = 1;
    g_phasePushes = 0;
    Record("headpath|switch");
  }
  if (!g_run) return;
  // Hold the frame until the head in force has been pushed often enough.
  const bool settled = g_pushed.wait_for(l, std::chrono::seconds(20),
                                         [] { return g_phasePushes >= head_path::kSettledPushes || !g_run; });
  if (!settled) Record("headpath|unsettled|%d", g_updates);
}

void JIX_unload(void) { Record("headpath|JIX_unload|updates=%d", g_updates); }

}  // extern "C"
