// Built without Xlib: window mode is never available.
#include "x11_window.h"

namespace gl_x11 {

void* OpenDisplay() { return nullptr; }
void CloseDisplay(void*) {}
uint64_t CreateWindow(void*, long, int, int, const char*, bool) { return 0; }
void ResizeWindow(void*, uint64_t, int, int) {}
void SetWindowTitle(void*, uint64_t, const char*) {}
void ShowWindow(void*, uint64_t, bool) {}
void DestroyWindow(void*, uint64_t) {}
void ReadEvents(void*, std::vector<InputEvent>*) {}
int VirtualKeyOf(unsigned long) { return 0; }

}  // namespace gl_x11
