/*
 * Keeps timed on-screen messages in one queue behind a mutex and hands the unexpired ones to
 * drawing. Producers append with an absolute expiry time; LiveMessages then drops what has run out
 * and returns copies, which DrawMessages passes on. Pinning is a count of messages at the queue's
 * front, which ClearMessages spares and LiveMessages lowers as they expire. The camera preset
 * countdown is stepped from LiveMessages too, so it advances once per call. The clipboard copy at
 * the end shares none of this state.
 */
#include "hud/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hud/draw_text.h"
#include "settings/settings.h"
#include "hud/hud_draw.h"
#include "settings/camera_preset.h"
#include "settings/reality_settings.h"
#include "core/library_clock.h"
#include "windows.h"

int CameraPresetMessageDelay = -1;

namespace hud {

namespace {

struct Queue {
  std::mutex lock;
  std::vector<HudMessage> messages;
  bool pinned = false;
  int pinnedCount = 0;
};

// Built on first use, so a caller running during another file's static set-up still finds a
// constructed queue.
Queue& TheQueue() {
  static Queue q;
  return q;
}

// The name each camera preset is announced with, by index.
const char* const kPresetNames[7] = {
    "#cfff#JIX Camera: Future Pinball#m0#", "#cfff#JIX Camera: Global 1#m0#",
    "#cfff#JIX Camera: Global 2#m0#",       "#cfff#JIX Camera: Global 3#m0#",
    "#cfff#JIX Camera: Table 1#m0#",        "#cfff#JIX Camera: Table 2#m0#",
    "#cfff#JIX Camera: Table 3#m0#"};

}  // namespace

void PushMessage(int x, int y, float size, bool shadow, unsigned milliseconds, const char* text) {
  if (!text) return;
  // Taken before the lock, so waiting for the lock does not lengthen the time on screen.
  const double expiry = tracking::GetTimeMs() + double(milliseconds);
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> g(q.lock);
  if (q.messages.size() >= kMaxMessages) return;
  HudMessage m;
  m.x = x;
  m.y = y;
  m.size = size;
  m.shadow = shadow;
  m.expiry = expiry;
  m.text.assign(text, strnlen(text, kPrintTextBuffer - 1));
  q.messages.push_back(std::move(m));
}

void ShowMessage(int x, int y, float size, bool shadow, unsigned milliseconds, const char* format,
                 ...) {
  if (!format) return;
  char buffer[kPrintAtBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  PushMessage(x, y, size, shadow, milliseconds, buffer);
}

void ClearMessages() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> g(q.lock);
  if (!q.pinned) {
    q.messages.clear();
    return;
  }
  int keep = q.pinnedCount;
  if (keep < 0) keep = 0;
  if (static_cast<std::size_t>(keep) < q.messages.size()) q.messages.resize(keep);
  keep = static_cast<int>(q.messages.size());
  // Of the pinned messages the newest five stay: with 7 pinned of 9, the resize leaves 7, the
  // erase drops the first 2, and pinnedCount becomes 5.
  if (keep > kMaxPinnedAfterClear) {
    q.messages.erase(q.messages.begin(), q.messages.begin() + (keep - kMaxPinnedAfterClear));
    keep = kMaxPinnedAfterClear;
  }
  q.pinnedCount = keep;
}

// Pins only what is queued now; a message pushed later lands behind the pinned ones and the next
// ClearMessages removes it.
void PinMessages(int count) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> g(q.lock);
  const int size = static_cast<int>(q.messages.size());
  q.pinnedCount = count < 0 || count > size ? size : count;
  q.pinned = true;
}

void UnpinMessages() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> g(q.lock);
  q.pinned = false;
}

bool MessagesPinned() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> g(q.lock);
  return q.pinned;
}

int PinnedMessageCount() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> g(q.lock);
  return q.pinnedCount;
}

std::vector<HudMessage> QueuedMessages() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> g(q.lock);
  return q.messages;
}

// A delay of 2 lets two calls count it to 0 and the third one act.
void UpdateCameraPresetMessage() {
  if (CameraPresetMessageDelay > 0) {
    --CameraPresetMessageDelay;
    return;
  }
  if (CameraPresetMessageDelay != 0) return;
  // Disarmed before the checks below, so a preset that is not set is skipped once and not tried
  // again every frame.
  CameraPresetMessageDelay = -1;
  if (!drawLinks.settings) return;
  const int index = drawLinks.settings->cameraPresetIndex;
  const CameraPreset* preset = nullptr;
  if (index >= 1 && index <= 3 && drawLinks.reality)
    preset = &drawLinks.reality->globalCameraPresets[index - 1];
  else if (index >= 4 && index <= 6)
    preset = &drawLinks.settings->tablePresets[index - 4];
  if (!preset || !(preset->v[6] >= 10)) return;  // not set: its field of view is below 10
  if (drawLinks.goToCameraPreset) drawLinks.goToCameraPreset(*preset);
  ClearMessages();
  // A preset was found, so index is 1 to 6 and inside the name table.
  PushMessage(540, 20, 3.0f, true, 2000, kPresetNames[index]);
}

std::vector<HudMessage> LiveMessages() {
  // Has to run before the lock is taken: it calls ClearMessages and PushMessage, which lock the
  // same non-recursive mutex.
  UpdateCameraPresetMessage();
  // Live messages are copied out, so producers never wait on drawing.
  std::vector<HudMessage> live;
  Queue& q = TheQueue();
  const double now = tracking::GetTimeMs();
  std::lock_guard<std::mutex> g(q.lock);
  // Indexes are those of the queue before this walk: compare with the
  // count it started with, which the removals below lower.
  const int pinnedBefore = q.pinnedCount;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < q.messages.size(); ++i) {
    HudMessage& m = q.messages[i];
    if (now > m.expiry) {
      if (q.pinned && static_cast<int>(i) < pinnedBefore) --q.pinnedCount;
      continue;
    }
    // Copied out before the move below empties the text.
    live.push_back(m);
    if (kept != i) q.messages[kept] = std::move(m);
    ++kept;
  }
  q.messages.resize(kept);
  return live;
}

void DrawMessages() {
  DrawMessagesFitted(LiveMessages());
}

bool CopyTextToClipboard(const char* text) {
  if (!text) return false;
  const std::size_t n = std::strlen(text);
  // SetClipboardData needs movable memory, and CF_TEXT needs the closing zero, hence n + 1.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, n + 1);
  if (!block) return false;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return false;
  }
  std::memcpy(p, text, n + 1);
  GlobalUnlock(block);
  if (!OpenClipboard(nullptr)) {
    GlobalFree(block);
    return false;
  }
  EmptyClipboard();
  const bool taken = SetClipboardData(CF_TEXT, block) != nullptr;
  CloseClipboard();
  if (!taken) GlobalFree(block);  // the clipboard owns it only on success
  return taken;
}

}  // namespace hud
