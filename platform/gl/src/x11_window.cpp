// Every change is synced, not just flushed, so that other connections (the
// driver's, a test's) see it at once.
#include "x11_window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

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

Atom DeleteWindowAtom(Display* display) { return XInternAtom(display, "WM_DELETE_WINDOW", False); }

struct KeyName {
  KeySym sym;
  int vk;
};

// Symbols as the unshifted key gives them. Left and right modifiers stay
// apart: the host's flippers are the two Shift keys.
constexpr KeyName kKeys[] = {
    {XK_BackSpace, 0x08}, {XK_Tab, 0x09},        {XK_ISO_Left_Tab, 0x09}, {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},  {XK_Pause, 0x13},      {XK_Caps_Lock, 0x14},    {XK_Escape, 0x1B},
    {XK_space, 0x20},     {XK_Prior, 0x21},      {XK_Next, 0x22},         {XK_End, 0x23},
    {XK_Home, 0x24},      {XK_Left, 0x25},       {XK_Up, 0x26},           {XK_Right, 0x27},
    {XK_Down, 0x28},      {XK_Print, 0x2C},      {XK_Insert, 0x2D},       {XK_Delete, 0x2E},
    {XK_Super_L, 0x5B},   {XK_Super_R, 0x5C},    {XK_Menu, 0x5D},         {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},    {XK_KP_Subtract, 0x6D}, {XK_KP_Decimal, 0x6E},  {XK_KP_Divide, 0x6F},
    {XK_KP_Home, 0x24},   {XK_KP_End, 0x23},     {XK_KP_Prior, 0x21},     {XK_KP_Next, 0x22},
    {XK_KP_Left, 0x25},   {XK_KP_Up, 0x26},      {XK_KP_Right, 0x27},     {XK_KP_Down, 0x28},
    {XK_KP_Insert, 0x2D}, {XK_KP_Delete, 0x2E},  {XK_Num_Lock, 0x90},     {XK_Scroll_Lock, 0x91},
    {XK_Shift_L, 0xA0},   {XK_Shift_R, 0xA1},    {XK_Control_L, 0xA2},    {XK_Control_R, 0xA3},
    {XK_Alt_L, 0xA4},     {XK_Alt_R, 0xA5},      {XK_ISO_Level3_Shift, 0xA5}, {XK_Meta_L, 0xA4},
    {XK_semicolon, 0xBA}, {XK_equal, 0xBB},      {XK_comma, 0xBC},        {XK_minus, 0xBD},
    {XK_period, 0xBE},    {XK_slash, 0xBF},      {XK_grave, 0xC0},        {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC}, {XK_bracketright, 0xDD}, {XK_apostrophe, 0xDE},
};

}  // namespace

int VirtualKeyOf(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return int('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return int(keysym);
  if (keysym >= XK_0 && keysym <= XK_9) return int(keysym);
  if (keysym >= XK_F1 && keysym <= XK_F24) return int(0x70 + (keysym - XK_F1));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return int(0x60 + (keysym - XK_KP_0));
  for (const KeyName& k : kKeys)
    if (k.sym == keysym) return k.vk;
  return 0;
}

void* OpenDisplay() {
  static const bool threads = XInitThreads() != 0;
  if (!threads) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  XSetErrorHandler(ReportError);
  // A held key repeats as presses only, as Windows repeats WM_KEYDOWN; the
  // release in between would read as the key let go.
  XkbSetDetectableAutoRepeat(display, True, nullptr);
  return display;
}

void ReadEvents(void* display_ptr, std::vector<InputEvent>* out) {
  auto* display = static_cast<Display*>(display_ptr);
  if (!display) return;
  const Atom close = DeleteWindowAtom(display);
  while (XPending(display) > 0) {
    XEvent e;
    XNextEvent(display, &e);
    InputEvent in;
    in.window = e.xany.window;
    switch (e.type) {
      case KeyPress:
      case KeyRelease:
        // Index 0: the key's own symbol, whatever Shift or Caps Lock say.
        in.vk = VirtualKeyOf(XLookupKeysym(&e.xkey, 0));
        if (!in.vk) continue;
        in.kind = InputEvent::Kind::Key;
        in.down = e.type == KeyPress;
        in.scan = (e.xkey.keycode - 8) & 0xFF;  // the evdev code, which is the PC scan code
        break;
      case ClientMessage:
        if (e.xclient.format != 32 || Atom(e.xclient.data.l[0]) != close) continue;
        in.kind = InputEvent::Kind::Close;
        break;
      case FocusOut:
        in.kind = InputEvent::Kind::FocusLost;
        break;
      default:
        continue;
    }
    out->push_back(in);
  }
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
  XSelectInput(display, window, KeyPressMask | KeyReleaseMask | FocusChangeMask);
  // Closing the window asks, as a message, instead of killing the connection.
  Atom close = DeleteWindowAtom(display);
  XSetWMProtocols(display, window, &close, 1);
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
