// Window mode against a private Xvfb server: GL windows become X windows that
// follow the window's title and life, and drawing reaches them.
#include "gl_fixture.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "win/kernel.h"
#include "win/user.h"

#include "opengl32.h"
// Last: Xlib's macros (None, Bool, Status...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "driver_watch.h"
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

// Servers that tests start side by side each serve their own test's clients:
// a client that checks the display and leaves, then comes back (as Meshwright
// does before Qt connects), is served every time.
TEST(PrivateXServer, ServersStartedSideBySideServeEveryClient) {
  constexpr int kSideBySide = 8, kRounds = 2, kClients = 8;
  std::atomic<int> started{0}, refused{0};
  std::vector<std::thread> tests;
  for (int t = 0; t < kSideBySide; ++t)
    tests.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        Xvfb server;
        if (server.display().empty()) continue;
        ++started;
        for (int c = 0; c < kClients; ++c) {
          Display* x = XOpenDisplay(server.display().c_str());
          if (!x) {
            ++refused;
            continue;
          }
          XCloseDisplay(x);
        }
      }
    });
  for (std::thread& t : tests) t.join();
  EXPECT_EQ(started, kSideBySide * kRounds);
  EXPECT_EQ(refused, 0) << "connections refused out of " << started * kClients;
}

// The window-mode cases above end their displays and make new ones. Run again
// in a child whose loader reports what it loads and unloads, they keep Mesa's
// driver loaded until the process ends, on any processor.
TEST(WindowModeDriver, StaysLoadedUntilTheProcessEnds) {
  namespace fs = std::filesystem;
  char folder[] = "/tmp/gl_driver_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const fs::path dir = folder;
  struct RemoveAtEnd {
    fs::path dir;
    ~RemoveAtEnd() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove{dir};
  const std::string prefix = (dir / "loader").string(), output = (dir / "output.txt").string();

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("LD_DEBUG", 0) != 0) env.emplace_back(*e);
  for (const auto& [k, v] : driver_watch::Env(prefix)) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=WindowMode.*";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::stringstream text;
  text << std::ifstream(output).rdbuf();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();

  const driver_watch::Report r = driver_watch::Read(prefix, pid);
  ASSERT_TRUE(r.read) << "no loader report at " << prefix << "." << pid;
  EXPECT_FALSE(r.started.empty()) << "no driver was loaded";
  std::string unloaded;
  for (const std::string& path : r.unloaded) unloaded += path + "\n";
  EXPECT_EQ(unloaded, "") << "unloaded before the process ended";
}

}  // namespace
