// Contexts and drawing through Mesa: what is drawn is read back, before and
// after the swap; contexts bind, release, share and refuse as WGL does.
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "gl_fixture.h"

namespace {

using gltest::GlWindow;
using gltest::kBlue;
using gltest::kGreen;
using gltest::kRed;
using gltest::kWhite;
using gltest::Quad;
using gltest::ReadPixel;
using gltest::Rgba;
using gltest::SetPixelSpace;
using gltest::TestWindow;

constexpr int kW = 64, kH = 48;

// Blue background, a red left half by glBegin/glEnd, a green lower-right
// quarter from a display list.
void DrawScene(GLuint list) {
  SetPixelSpace(kW, kH);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor3f(1, 0, 0);
  Quad(0, 0, kW / 2, kH);
  glCallList(list);
}

GLuint CompileGreenQuarter() {
  GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glColor3f(0, 1, 0);
  Quad(kW / 2, 0, kW, kH / 2);
  glEndList();
  return list;
}

void ExpectScene() {
  struct Probe {
    int x, y;
    Rgba want;
  };
  const Probe probes[] = {{2, 2, kRed},  {30, 45, kRed},  {34, 2, kGreen},
                          {62, 22, kGreen}, {34, 26, kBlue}, {62, 46, kBlue}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
    EXPECT_EQ(ReadPixel(p.x, p.y), p.want);
  }
}

TEST(Context, DrawsAndKeepsTheFrameAfterTheSwap) {
  GlWindow w(kW, kH);
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  EXPECT_NE(std::string(version).find("Compatibility"), std::string::npos) << version;
  GLuint list = CompileGreenQuarter();
  ASSERT_NE(list, 0u);
  DrawScene(list);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ExpectScene();
  ASSERT_TRUE(SwapBuffers(w.dc()));
  // Readers after the swap (the host writing frames) still find the frame.
  ExpectScene();
  // The snapshot path reads BGR.
  uint8_t bgr[3] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(2, 2, 1, 1, GL_BGR, GL_UNSIGNED_BYTE, bgr);
  EXPECT_EQ(bgr[0], 0);
  EXPECT_EQ(bgr[2], 255);
  // The next frame replaces it.
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(w.dc()));
  EXPECT_EQ(ReadPixel(40, 40), kWhite);
  glDeleteLists(list, 1);
}

TEST(Context, StereoFormatDrawsLikeItsMonoTwin) {
  GlWindow w(kW, kH, PFD_STEREO);
  PIXELFORMATDESCRIPTOR pfd{};
  DescribePixelFormat(w.dc(), w.format(), sizeof pfd, &pfd);
  ASSERT_TRUE(pfd.dwFlags & PFD_STEREO);
  GLuint list = CompileGreenQuarter();
  DrawScene(list);
  ASSERT_TRUE(SwapBuffers(w.dc()));
  ExpectScene();
}

TEST(Context, SurfaceFollowsTheWindowSize) {
  GlWindow w(kW, kH);
  ASSERT_TRUE(SetWindowPos(w.hwnd(), nullptr, 0, 0, 80, 60, SWP_NOMOVE | SWP_NOZORDER));
  // The frame in progress keeps its size; the swap brings the new one.
  ASSERT_TRUE(SwapBuffers(w.dc()));
  SetPixelSpace(80, 60);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(ReadPixel(79, 59), kRed);
  // Making current again also follows the window.
  ASSERT_TRUE(SetWindowPos(w.hwnd(), nullptr, 0, 0, 100, 70, SWP_NOMOVE | SWP_NOZORDER));
  ASSERT_TRUE(wglMakeCurrent(w.dc(), w.rc()));
  SetPixelSpace(100, 70);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(ReadPixel(99, 69), kGreen);
}

TEST(Context, CurrentContextAndRelease) {
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(wglGetCurrentDC(), nullptr);
  GlWindow w(kW, kH);
  EXPECT_EQ(wglGetCurrentContext(), w.rc());
  EXPECT_EQ(wglGetCurrentDC(), w.dc());
  EXPECT_TRUE(wglMakeCurrent(w.dc(), nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(wglGetCurrentDC(), nullptr);
  EXPECT_EQ(glGetString(GL_VERSION), nullptr);  // no context: GL does nothing
  EXPECT_TRUE(wglMakeCurrent(w.dc(), w.rc()));
  // Deleting the current context releases it first.
  HGLRC second = wglCreateContext(w.dc());
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(wglMakeCurrent(w.dc(), second));
  EXPECT_EQ(wglGetCurrentContext(), second);
  EXPECT_TRUE(wglDeleteContext(second));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_FALSE(wglDeleteContext(second));
  EXPECT_FALSE(wglMakeCurrent(w.dc(), second));
}

TEST(Context, RefusesWhatWglRefuses) {
  TestWindow no_format(16, 16);
  EXPECT_EQ(wglCreateContext(no_format.dc()), nullptr);
  EXPECT_EQ(wglCreateContext(nullptr), nullptr);
  GlWindow w(kW, kH);
  // A window of another pixel format cannot take this context.
  TestWindow other(16, 16);
  PIXELFORMATDESCRIPTOR pfd = gltest::HostDescriptor();
  pfd.cDepthBits = 16;
  pfd.cStencilBits = 0;
  const int other_format = ChoosePixelFormat(other.dc(), &pfd);
  ASSERT_NE(other_format, w.format());
  ASSERT_TRUE(SetPixelFormat(other.dc(), other_format, &pfd));
  EXPECT_FALSE(wglMakeCurrent(other.dc(), w.rc()));
  EXPECT_FALSE(wglMakeCurrent(no_format.dc(), w.rc()));
  EXPECT_FALSE(wglMakeCurrent(nullptr, w.rc()));
  EXPECT_EQ(wglGetCurrentContext(), w.rc());  // a failed call changes nothing
  EXPECT_FALSE(SwapBuffers(no_format.dc()));
  EXPECT_FALSE(SwapBuffers(nullptr));
}

TEST(Context, ContextCurrentOnAnotherThreadIsBusy) {
  GlWindow w(kW, kH);
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  std::promise<void> bound, release;
  std::thread other([&] {
    EXPECT_TRUE(wglMakeCurrent(w.dc(), w.rc()));
    bound.set_value();
    release.get_future().wait();
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  });
  bound.get_future().wait();
  EXPECT_FALSE(wglMakeCurrent(w.dc(), w.rc()));
  EXPECT_FALSE(wglDeleteContext(w.rc()));
  release.set_value();
  other.join();
  EXPECT_TRUE(wglMakeCurrent(w.dc(), w.rc()));
}

TEST(Context, ShareListsMakesListsVisibleToTheOtherContext) {
  GlWindow w(kW, kH);
  HGLRC unshared = wglCreateContext(w.dc());
  HGLRC shared = wglCreateContext(w.dc());
  ASSERT_NE(unshared, nullptr);
  ASSERT_NE(shared, nullptr);
  ASSERT_TRUE(wglShareLists(w.rc(), shared));
  EXPECT_FALSE(wglShareLists(w.rc(), shared));  // only once
  EXPECT_FALSE(wglShareLists(shared, shared));
  const GLuint list = CompileGreenQuarter();
  ASSERT_TRUE(wglMakeCurrent(w.dc(), unshared));
  EXPECT_FALSE(glIsList(list));
  ASSERT_TRUE(wglMakeCurrent(w.dc(), shared));
  EXPECT_TRUE(glIsList(list));
  DrawScene(list);
  ExpectScene();
  // Too late once the context has been current.
  EXPECT_FALSE(wglShareLists(w.rc(), unshared));
  ASSERT_TRUE(wglMakeCurrent(w.dc(), w.rc()));
  EXPECT_TRUE(wglDeleteContext(unshared));
  EXPECT_TRUE(wglDeleteContext(shared));
  EXPECT_TRUE(glIsList(list));  // the owner keeps it
}

TEST(Context, TwoWindowsSwitchedLikeGameAndBackglass) {
  GlWindow game(kW, kH, 0, "game");
  GlWindow backglass(32, 32, 0, "backglass");  // now current
  SetPixelSpace(32, 32);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(backglass.dc()));
  ASSERT_TRUE(wglMakeCurrent(game.dc(), game.rc()));
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(game.dc()));
  EXPECT_EQ(ReadPixel(kW - 1, kH - 1), kRed);
  // Each window kept its own frame.
  ASSERT_TRUE(wglMakeCurrent(backglass.dc(), backglass.rc()));
  EXPECT_EQ(ReadPixel(31, 31), kGreen);
  // A swap of a window whose context is not current here does no harm.
  EXPECT_TRUE(SwapBuffers(game.dc()));
}

TEST(Context, DestroyedWindowEndsItsSurface) {
  GlWindow keep(kW, kH);
  HDC gone_dc;
  HGLRC rc;
  {
    gltest::TestWindow gone(16, 16);
    gone_dc = gone.dc();
    const PIXELFORMATDESCRIPTOR pfd = gltest::HostDescriptor();
    ASSERT_TRUE(SetPixelFormat(gone_dc, ChoosePixelFormat(gone_dc, &pfd), &pfd));
    rc = wglCreateContext(gone_dc);
    ASSERT_TRUE(wglMakeCurrent(gone_dc, rc));
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  }
  EXPECT_FALSE(wglMakeCurrent(gone_dc, rc));
  EXPECT_FALSE(SwapBuffers(gone_dc));
  // The context outlives the window and still draws elsewhere.
  EXPECT_TRUE(wglMakeCurrent(keep.dc(), rc));
  EXPECT_TRUE(wglDeleteContext(rc));
}

}  // namespace
