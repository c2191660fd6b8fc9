// Window mode against a private Xvfb server: GL windows become X windows that
// follow the window's title and life, and drawing reaches them.
#include "gl_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "opengl32.h"
// Last: Xlib's macros (None, Bool, Status...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using gltest::GlWindow;
using gltest::kRed;
using gltest::ReadPixel;
using gltest::SetPixelSpace;

// An Xvfb on a display number it picks itself, for this test only.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",      "-displayfd", fd.c_str(), "-screen", "0",
                          "320x240x24", "-nolisten", "tcp",      nullptr};
    if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = 0;
    close(fds[1]);
    char buf[16] = {};
    ssize_t n = pid_ ? read(fds[0], buf, sizeof buf - 1) : 0;
    close(fds[0]);
    if (n > 0) display_ = ":" + std::to_string(std::atoi(buf));
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// The X window with this name, 0 when there is none.
Window FindXWindow(Display* x, const char* name) {
  Window root_return, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root_return, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(x, children[i], &title) && title) {
      if (std::string(title) == name) found = children[i];
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

// The stand-in draws and changes its windows over its own X connection, which
// the server may serve after this one: ask again until the answer comes or
// two seconds pass.
bool Eventually(Display* x, const std::function<bool()>& check) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    XSync(x, False);
    if (check()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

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

}  // namespace
