// Timed on-screen messages. Producers run on the host's render thread and on
// the table script's thread, so the queue is kept behind one lock; drawing
// happens once per frame from DrawHud.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hud {

struct HudMessage {
  int32_t x = 0;
  int32_t y = 0;
  float size = 1.0f;
  bool shadow = false;
  double expiry = 0;  // tracking::GetTimeMs after which the message goes
  std::string text;   // mark-up, already formatted
};

inline constexpr std::size_t kMaxMessages = 100;
inline constexpr int kMaxPinnedAfterClear = 5;

// Formats into 1,024 characters (cut when longer) and queues the text until
// now + milliseconds. A null format, or a full queue, queues nothing.
void ShowMessage(int x, int y, float size, bool shadow, unsigned milliseconds, const char* format,
                 ...) __attribute__((format(printf, 6, 7)));
// The same without formatting.
void PushMessage(int x, int y, float size, bool shadow, unsigned milliseconds, const char* text);
// Empties the queue, except the pinned messages at its front (of which at
// most five are kept).
void ClearMessages();
// The first `count` messages (the whole queue when count < 0) survive
// ClearMessages until UnpinMessages.
void PinMessages(int count = -1);
void UnpinMessages();
bool MessagesPinned();
int PinnedMessageCount();

// Removes expired messages and draws the others (unless textSuppressed),
// fitted to the window (DrawMessagesFitted).
void DrawMessages();
// Removes expired messages (after the preset countdown) and returns the
// others, oldest first, for a caller that places them itself.
std::vector<HudMessage> LiveMessages();
// Counts the preset delay down and shows the saved camera preset when it
// runs out.
void UpdateCameraPresetMessage();

// A copy of the queue, oldest first.
std::vector<HudMessage> QueuedMessages();

// Copies text to the clipboard as CF_TEXT; false when the clipboard could
// not be opened or the memory not be had.
bool CopyTextToClipboard(const char* text);

}  // namespace hud

// Frames until the saved camera preset is applied; -1 when none is due. The
// key handler ignores keys while it is above 0.
extern int CameraPresetMessageDelay;
