// The X11 side of window mode: one top-level X window per GL window, kept in
// step with the window's size, title and visibility. Built against Xlib when
// it is available (x11_window.cpp), else every call fails (x11_none.cpp).
#pragma once
#include <cstdint>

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

}  // namespace gl_x11
