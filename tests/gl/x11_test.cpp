// Window mode against a private Xvfb server: GL windows become X windows that
// follow the window's title and life, and drawing reaches them.
#include "gl_fixture.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "win/kernel.h"
#include "win/user.h"

#include "opengl32.h"
// Last: Xlib's macros (None, Bool, Status...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "xvfb.h"

namespace {

using gltest::GlWindow;
using gltest::kRed;
using gltest::ReadPixel;
using gltest::SetPixelSpace;
using xtest::Eventually;
using xtest::FindXWindow;
using xtest::Xvfb;

// The pixel at (x, y) of an X window, 0 when it can't be read.
unsigned long XPixel(Display* x, Window w, int px, int py, unsigned long* red_mask, unsigned long* other_mask) {
  XImage* image = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  *red_mask = image->red_mask;
  *other_mask = image->green_mask | image->blue_mask;
  XDestroyImage(image);
  return pixel;
}

TEST(WindowMode, NeedsADisplayAndNoLiveContext) {
  unsetenv("DISPLAY");
  EXPECT_FALSE(gl::UseWindows(true));
  EXPECT_FALSE(gl::UsingWindows());
  EXPECT_TRUE(gl::UseWindows(false));
  Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  setenv("DISPLAY", server.display().c_str(), 1);
  {
    GlWindow w(16, 16);
    EXPECT_FALSE(gl::UseWindows(true));  // a context is alive
  }
  EXPECT_TRUE(gl::UseWindows(true));
  EXPECT_TRUE(gl::UsingWindows());
  EXPECT_TRUE(gl::UseWindows(false));
  EXPECT_FALSE(gl::UsingWindows());
}

TEST(WindowMode, DrawsIntoAnXWindowThatFollowsTheWindow) {
  Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  setenv("DISPLAY", server.display().c_str(), 1);
  ASSERT_TRUE(gl::UseWindows(true));
  Display* x = XOpenDisplay(server.display().c_str());
  ASSERT_NE(x, nullptr);
  {
    GlWindow w(64, 48, 0, "game window");
    Window xw = 0;
    ASSERT_TRUE(Eventually(x, [&] { return (xw = FindXWindow(x, "game window")) != 0; }));
    XWindowAttributes attrs{};
    EXPECT_TRUE(Eventually(x, [&] {
      return XGetWindowAttributes(x, xw, &attrs) && attrs.width == 64 && attrs.height == 48 &&
             attrs.map_state != IsUnmapped;
    })) << attrs.width << "x" << attrs.height << " map state " << attrs.map_state;

    SetPixelSpace(64, 48);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(ReadPixel(32, 24), kRed);
    // After the swap the frame is on screen: read it back from the X window.
    ASSERT_TRUE(SwapBuffers(w.dc()));
    glFinish();
    unsigned long pixel = 0, red = 0, others = 0;
    EXPECT_TRUE(Eventually(x, [&] {
      pixel = XPixel(x, xw, 32, 24, &red, &others);
      return red != 0 && (pixel & red) == red && (pixel & others) == 0;
    })) << std::hex << pixel;

    // Title, size and visibility follow at the next swap.
    ASSERT_TRUE(SetWindowTextA(w.hwnd(), "renamed"));
    ASSERT_TRUE(SetWindowPos(w.hwnd(), nullptr, 0, 0, 80, 60, SWP_NOMOVE | SWP_NOZORDER));
    ShowWindow(w.hwnd(), SW_HIDE);
    ASSERT_TRUE(SwapBuffers(w.dc()));
    EXPECT_TRUE(Eventually(x, [&] { return FindXWindow(x, "renamed") == xw; }));
    EXPECT_EQ(FindXWindow(x, "game window"), 0u);
    EXPECT_TRUE(Eventually(x, [&] {
      return XGetWindowAttributes(x, xw, &attrs) && attrs.width == 80 && attrs.height == 60 &&
             attrs.map_state == IsUnmapped;
    })) << attrs.width << "x" << attrs.height << " map state " << attrs.map_state;
  }
  // The window went, and its X window with it.
  EXPECT_TRUE(Eventually(x, [&] { return FindXWindow(x, "renamed") == 0u; }));
  XCloseDisplay(x);
  EXPECT_TRUE(gl::UseWindows(false));
}

// Real key events from the server (XTest, as a keyboard makes them) on a GL
// window's X window reach the key state and the window's queue as the message
// loop turns; a held key is let go when the window loses the focus; closing
// the window asks with WM_CLOSE and leaves the window to its owner.
TEST(WindowMode, XKeysReachTheKeyStateAndClosingAsksTheWindow) {
  Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  setenv("DISPLAY", server.display().c_str(), 1);
  ASSERT_TRUE(gl::UseWindows(true));
  Display* x = XOpenDisplay(server.display().c_str());
  ASSERT_NE(x, nullptr);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(x, &event_base, &error_base, &major, &minor));
  {
    GlWindow w(64, 48, 0, "keys");
    SetForegroundWindow(w.hwnd());
    Window xw = 0;
    XWindowAttributes attrs{};
    ASSERT_TRUE(Eventually(x, [&] {
      xw = FindXWindow(x, "keys");
      return xw && XGetWindowAttributes(x, xw, &attrs) && attrs.map_state == IsViewable;
    }));
    XSetInputFocus(x, xw, RevertToParent, CurrentTime);
    XSync(x, False);
    win::ResetKeyState();

    std::vector<MSG> seen;
    auto pump = [&] {
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) seen.push_back(m);
    };
    auto saw = [&](UINT message, WPARAM vk) {
      for (const MSG& m : seen)
        if (m.hwnd == w.hwnd() && m.message == message && m.wParam == vk) return true;
      return false;
    };
    auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    auto key = [&](KeySym sym, bool press) {
      const KeyCode code = XKeysymToKeycode(x, sym);
      ASSERT_NE(code, 0) << XKeysymToString(sym);
      XTestFakeKeyEvent(x, code, press ? True : False, 0);
      XSync(x, False);
    };
    pump();

    // The host's keys (flippers, plunger, start, pause), JIX's (menu, snapshot,
    // navigation, keypad) and the rest a player reaches for.
    const struct {
      KeySym sym;
      int vk;
    } kKeys[] = {
        {XK_Shift_L, 0xA0}, {XK_Shift_R, 0xA1}, {XK_Return, 0x0D},    {XK_1, '1'},      {XK_Pause, 0x13},
        {XK_grave, 0xC0},   {XK_q, 'Q'},        {XK_Print, 0x2C},     {XK_Left, 0x25},  {XK_Down, 0x28},
        {XK_F1, 0x70},      {XK_F11, 0x7A},     {XK_Escape, 0x1B},    {XK_Tab, 0x09},   {XK_space, 0x20},
        {XK_Insert, 0x2D},  {XK_BackSpace, 0x08}, {XK_KP_Subtract, 0x6D}, {XK_period, 0xBE},
    };
    for (const auto& k : kKeys) {
      SCOPED_TRACE(XKeysymToString(k.sym));
      key(k.sym, true);
      EXPECT_TRUE(Eventually(x, [&] {
        pump();
        return down(k.vk);
      }));
      EXPECT_EQ(GetAsyncKeyState(k.vk) & 0xFFFF, 0x8001) << "down, and pressed since the last query";
      EXPECT_EQ(GetAsyncKeyState(k.vk) & 0xFFFF, 0x8000);
      EXPECT_TRUE(saw(WM_KEYDOWN, WPARAM(k.vk)));
      key(k.sym, false);
      EXPECT_TRUE(Eventually(x, [&] {
        pump();
        return !down(k.vk);
      }));
      EXPECT_TRUE(saw(WM_KEYUP, WPARAM(k.vk)));
    }
    // Shift and Caps Lock do not change which key a letter is.
    key(XK_Shift_L, true);
    key(XK_a, true);
    EXPECT_TRUE(Eventually(x, [&] {
      pump();
      return down('A');
    }));
    key(XK_a, false);
    key(XK_Shift_L, false);
    EXPECT_TRUE(Eventually(x, [&] {
      pump();
      return !down('A') && !down(VK_LSHIFT);
    }));

    // Held while the focus goes elsewhere: no release would come, so it is let go.
    key(XK_Shift_R, true);
    ASSERT_TRUE(Eventually(x, [&] {
      pump();
      return down(VK_RSHIFT);
    }));
    XSetInputFocus(x, DefaultRootWindow(x), RevertToParent, CurrentTime);
    XSync(x, False);
    EXPECT_TRUE(Eventually(x, [&] {
      pump();
      return !down(VK_RSHIFT);
    }));
    key(XK_Shift_R, false);

    // Closing asks; the window stays until its owner destroys it.
    seen.clear();
    xtest::RequestClose(x, xw);
    EXPECT_TRUE(Eventually(x, [&] {
      pump();
      return saw(WM_CLOSE, 0);
    }));
    EXPECT_TRUE(IsWindow(w.hwnd()));
  }
  XCloseDisplay(x);
  EXPECT_TRUE(gl::UseWindows(false));
}

}  // namespace
