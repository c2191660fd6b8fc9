// The X11 side of window mode: one top-level X window per GL window, kept in
// step with the window's size, title and visibility. Built against Xlib when
// it is available (x11_window.cpp), else every call fails (x11_none.cpp).
#pragma once
#include <cstdint>
#include <vector>

namespace gl_x11 {

// The connection, opened once with XInitThreads; nullptr without a display.
void* OpenDisplay();
void CloseDisplay(void* display);

// A window drawn with the given X visual; 0 on failure.
uint64_t CreateWindow(void* display, long visual_id, int width, int height, const char* title,
                      bool visible);
// Each applies at once; the caller keeps track of what changed.
void ResizeWindow(void* display, uint64_t window, int width, int height);
void SetWindowTitle(void* display, uint64_t window, const char* title);
void ShowWindow(void* display, uint64_t window, bool visible);
void DestroyWindow(void* display, uint64_t window);

// What the server told one of our windows, in the window layer's terms.
struct InputEvent {
  enum class Kind { Key, Close, FocusLost };
  Kind kind = Kind::Key;
  uint64_t window = 0;
  int vk = 0;         // Key: the virtual-key code (never 0: keys without one are dropped)
  unsigned scan = 0;  // Key: the hardware code
  bool down = false;  // Key: pressed (true) or released
};
// Takes every event waiting on the connection without blocking and appends
// the ones the window layer has a meaning for.
void ReadEvents(void* display, std::vector<InputEvent>* out);
// The virtual-key code of an X key symbol, 0 when there is none.
int VirtualKeyOf(unsigned long keysym);

}  // namespace gl_x11
