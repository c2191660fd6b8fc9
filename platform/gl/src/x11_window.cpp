// Every change is synced, not just flushed, so that other connections (the
// driver's, a test's) see it at once.
#include "x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace gl_x11 {
namespace {

// A window can vanish under a surface that is still current (its Win32 twin
// was destroyed first). Xlib's default handler would end the process for the
// BadDrawable that follows; report it and carry on instead.
int ReportError(Display* display, XErrorEvent* e) {
  char text[128];
  XGetErrorText(display, e->error_code, text, sizeof text);
  std::fprintf(stderr, "opengl32: X error: %s (request %d)\n", text, e->request_code);
  return 0;
}

}  // namespace

void* OpenDisplay() {
  static const bool threads = XInitThreads() != 0;
  if (!threads) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display) XSetErrorHandler(ReportError);
  return display;
}

void CloseDisplay(void* display) {
  if (display) XCloseDisplay(static_cast<Display*>(display));
}

uint64_t CreateWindow(void* display_ptr, long visual_id, int width, int height, const char* title,
                      bool visible) {
  auto* display = static_cast<Display*>(display_ptr);
  XVisualInfo want{};
  want.visualid = static_cast<VisualID>(visual_id);
  int count = 0;
  XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &want, &count);
  if (!info || count < 1) {
    if (info) XFree(info);
    return 0;
  }
  Window root = RootWindow(display, info->screen);
  XSetWindowAttributes attrs{};
  attrs.colormap = XCreateColormap(display, root, info->visual, AllocNone);
  attrs.background_pixel = 0;
  attrs.border_pixel = 0;
  Window window = XCreateWindow(display, root, 0, 0, width, height, 0, info->depth, InputOutput,
                                info->visual, CWColormap | CWBackPixel | CWBorderPixel, &attrs);
  XFree(info);
  if (!window) return 0;
  XStoreName(display, window, title);
  if (visible) XMapWindow(display, window);
  XSync(display, False);
  return window;
}

void ResizeWindow(void* display, uint64_t window, int width, int height) {
  XResizeWindow(static_cast<Display*>(display), window, width, height);
  XSync(static_cast<Display*>(display), False);
}

void SetWindowTitle(void* display, uint64_t window, const char* title) {
  XStoreName(static_cast<Display*>(display), window, title);
  XSync(static_cast<Display*>(display), False);
}

void ShowWindow(void* display, uint64_t window, bool visible) {
  if (visible) XMapWindow(static_cast<Display*>(display), window);
  else XUnmapWindow(static_cast<Display*>(display), window);
  XSync(static_cast<Display*>(display), False);
}

void DestroyWindow(void* display, uint64_t window) {
  if (!display || !window) return;
  XDestroyWindow(static_cast<Display*>(display), window);
  XSync(static_cast<Display*>(display), False);
}

}  // namespace gl_x11
