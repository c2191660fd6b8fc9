// Windows with real GL contexts for the GL stand-in tests: a window from the
// window layer, a pixel format, a context made current, and pixel read-back.
#pragma once
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "windows.h"

namespace gltest {

using Rgba = std::array<uint8_t, 4>;

inline PIXELFORMATDESCRIPTOR HostDescriptor(DWORD extra_flags = 0) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | extra_flags;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  return pfd;
}

inline LRESULT CALLBACK TestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcA(h, m, w, l);
}

// A top-level window with its device context.
class TestWindow {
 public:
  TestWindow(int width, int height, const char* title = "gl test") {
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.style = CS_OWNDC;
      wc.lpfnWndProc = TestProc;
      wc.lpszClassName = "GlTestWindow";
      return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    hwnd_ = CreateWindowExA(0, "GlTestWindow", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                            width, height, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd_, nullptr);
    dc_ = GetDC(hwnd_);
    EXPECT_NE(dc_, nullptr);
  }
  ~TestWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  HDC dc() const { return dc_; }

 private:
  HWND hwnd_ = nullptr;
  HDC dc_ = nullptr;
};

// A window with a pixel format set and a context current on this thread.
class GlWindow : public TestWindow {
 public:
  GlWindow(int width, int height, DWORD extra_flags = 0, const char* title = "gl test")
      : TestWindow(width, height, title) {
    const PIXELFORMATDESCRIPTOR pfd = HostDescriptor(extra_flags);
    format_ = ChoosePixelFormat(dc(), &pfd);
    EXPECT_GT(format_, 0);
    EXPECT_TRUE(SetPixelFormat(dc(), format_, &pfd));
    rc_ = wglCreateContext(dc());
    EXPECT_NE(rc_, nullptr);
    EXPECT_TRUE(wglMakeCurrent(dc(), rc_));
  }
  ~GlWindow() {
    if (wglGetCurrentContext() == rc_) wglMakeCurrent(nullptr, nullptr);
    if (rc_) wglDeleteContext(rc_);
  }

  HGLRC rc() const { return rc_; }
  int format() const { return format_; }

 private:
  int format_ = 0;
  HGLRC rc_ = nullptr;
};

// An entry point fetched by name, cast to its own type.
template <typename Fn>
Fn Proc(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

inline Rgba ReadPixel(int x, int y) {
  Rgba p{1, 2, 3, 4};  // a sentinel that no test colour uses
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  return p;
}

// Pixel coordinates with y = 0 at the bottom, as GL counts them.
inline void SetPixelSpace(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

inline void Quad(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

}  // namespace gltest
