// Pixel formats: the table, ChoosePixelFormat's closest match, the set-once
// rule, and the WGL_ARB_pixel_format functions.
#include <cstring>
#include <vector>

#include "gl_fixture.h"

namespace {

using gltest::GlWindow;
using gltest::HostDescriptor;
using gltest::Proc;
using gltest::TestWindow;

PIXELFORMATDESCRIPTOR Describe(HDC dc, int format) {
  PIXELFORMATDESCRIPTOR pfd{};
  EXPECT_GT(DescribePixelFormat(dc, format, sizeof pfd, &pfd), 0);
  return pfd;
}

TEST(PixelFormat, DescribeReturnsTheCountAndOffersStereo) {
  TestWindow w(16, 16);
  PIXELFORMATDESCRIPTOR pfd{};
  const int count = DescribePixelFormat(w.dc(), 1, sizeof pfd, &pfd);
  ASSERT_GE(count, 2);
  EXPECT_EQ(DescribePixelFormat(w.dc(), 1, 0, nullptr), count);
  int stereo = 0, mono = 0;
  // Described from the last to the first, as a stereo probe does.
  for (int i = count; i >= 1; --i) {
    SCOPED_TRACE(i);
    PIXELFORMATDESCRIPTOR f = Describe(w.dc(), i);
    EXPECT_EQ(f.nSize, sizeof(PIXELFORMATDESCRIPTOR));
    EXPECT_TRUE(f.dwFlags & PFD_SUPPORT_OPENGL);
    EXPECT_TRUE(f.dwFlags & PFD_DRAW_TO_WINDOW);
    EXPECT_EQ(f.iPixelType, PFD_TYPE_RGBA);
    (f.dwFlags & PFD_STEREO ? stereo : mono)++;
  }
  EXPECT_GT(stereo, 0);
  EXPECT_GT(mono, 0);
}

TEST(PixelFormat, DescribeRejectsBadArgumentsAndCopiesAtMostNBytes) {
  TestWindow w(16, 16);
  const int count = DescribePixelFormat(w.dc(), 1, 0, nullptr);
  PIXELFORMATDESCRIPTOR pfd{};
  EXPECT_EQ(DescribePixelFormat(w.dc(), 0, sizeof pfd, &pfd), 0);
  EXPECT_EQ(DescribePixelFormat(w.dc(), count + 1, sizeof pfd, &pfd), 0);
  EXPECT_EQ(DescribePixelFormat(nullptr, 1, sizeof pfd, &pfd), 0);
  // Only the first 8 bytes (size, version, flags) are written.
  std::memset(&pfd, 0xAB, sizeof pfd);
  EXPECT_EQ(DescribePixelFormat(w.dc(), 1, 8, &pfd), count);
  EXPECT_EQ(pfd.nSize, sizeof(PIXELFORMATDESCRIPTOR));
  EXPECT_NE(pfd.dwFlags, 0xABABABABu);
  EXPECT_EQ(pfd.iPixelType, 0xAB);
  EXPECT_EQ(pfd.cDepthBits, 0xAB);
}

struct ChooseCase {
  const char* name;
  DWORD flags;
  BYTE pixel_type;
  BYTE depth;
  BYTE stencil;
  bool found;
  // What the chosen format has, when one is found.
  bool double_buffered;
  bool stereo;
  int depth_bits;
  int stencil_bits;
};

TEST(PixelFormat, ChooseFindsTheClosestFormat) {
  constexpr DWORD kWin = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  const ChooseCase cases[] = {
      {"host request", kWin | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 24, 8, true, true, false, 24, 8},
      {"stereo added", kWin | PFD_DOUBLEBUFFER | PFD_STEREO, PFD_TYPE_RGBA, 24, 8, true, true, true,
       24, 8},
      {"stereo, no stencil", kWin | PFD_DOUBLEBUFFER | PFD_STEREO, PFD_TYPE_RGBA, 24, 0, true,
       true, true, 24, 0},
      {"16-bit depth", kWin | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 16, 0, true, true, false, 16, 0},
      {"32-bit depth", kWin | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 32, 0, true, true, false, 32, 0},
      {"no depth", kWin | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 0, 0, true, true, false, 0, 0},
      {"single buffer", kWin, PFD_TYPE_RGBA, 24, 8, true, false, false, 24, 8},
      {"more stencil than any", kWin | PFD_DOUBLEBUFFER, PFD_TYPE_RGBA, 24, 16, true, true, false,
       24, 8},
      {"depth 0 but don't care", kWin | PFD_DOUBLEBUFFER | PFD_DEPTH_DONTCARE, PFD_TYPE_RGBA, 0, 8,
       true, true, false, 24, 8},
      {"colour index", kWin | PFD_DOUBLEBUFFER, PFD_TYPE_COLORINDEX, 24, 8, false, false, false, 0, 0},
      {"bitmap", PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL, PFD_TYPE_RGBA, 24, 8, false, false, false,
       0, 0},
      {"gdi", kWin | PFD_SUPPORT_GDI, PFD_TYPE_RGBA, 24, 8, false, false, false, 0, 0},
  };
  TestWindow w(16, 16);
  for (const ChooseCase& c : cases) {
    SCOPED_TRACE(c.name);
    PIXELFORMATDESCRIPTOR want = HostDescriptor();
    want.dwFlags = c.flags;
    want.iPixelType = c.pixel_type;
    want.cDepthBits = c.depth;
    want.cStencilBits = c.stencil;
    const int format = ChoosePixelFormat(w.dc(), &want);
    if (!c.found) {
      EXPECT_EQ(format, 0);
      continue;
    }
    ASSERT_GT(format, 0);
    PIXELFORMATDESCRIPTOR got = Describe(w.dc(), format);
    EXPECT_EQ((got.dwFlags & PFD_DOUBLEBUFFER) != 0, c.double_buffered);
    EXPECT_EQ((got.dwFlags & PFD_STEREO) != 0, c.stereo);
    EXPECT_EQ(got.cDepthBits, c.depth_bits);
    EXPECT_EQ(got.cStencilBits, c.stencil_bits);
    EXPECT_GE(got.cAlphaBits, 8);  // RGBA asked with 32 colour bits
  }
  PIXELFORMATDESCRIPTOR want = HostDescriptor();
  EXPECT_EQ(ChoosePixelFormat(w.dc(), nullptr), 0);
  EXPECT_EQ(ChoosePixelFormat(nullptr, &want), 0);
}

TEST(PixelFormat, AWindowsFormatIsSetOnce) {
  TestWindow w(16, 16);
  const PIXELFORMATDESCRIPTOR pfd = HostDescriptor();
  const int mono = ChoosePixelFormat(w.dc(), &pfd);
  const PIXELFORMATDESCRIPTOR stereo_pfd = HostDescriptor(PFD_STEREO);
  const int stereo = ChoosePixelFormat(w.dc(), &stereo_pfd);
  ASSERT_NE(mono, stereo);
  EXPECT_EQ(GetPixelFormat(w.dc()), 0);
  EXPECT_FALSE(SetPixelFormat(w.dc(), 0, &pfd));
  EXPECT_FALSE(SetPixelFormat(w.dc(), DescribePixelFormat(w.dc(), 1, 0, nullptr) + 1, &pfd));
  EXPECT_TRUE(SetPixelFormat(w.dc(), mono, &pfd));
  EXPECT_EQ(GetPixelFormat(w.dc()), mono);
  EXPECT_TRUE(SetPixelFormat(w.dc(), mono, &pfd));
  EXPECT_FALSE(SetPixelFormat(w.dc(), stereo, &stereo_pfd));
  EXPECT_EQ(GetPixelFormat(w.dc()), mono);
  // The screen's context belongs to no window.
  EXPECT_FALSE(SetPixelFormat(GetDC(nullptr), mono, &pfd));
}

TEST(PixelFormat, FormatIsForgottenWithTheWindow) {
  HDC dc;
  {
    TestWindow w(16, 16);
    dc = w.dc();
    const PIXELFORMATDESCRIPTOR pfd = HostDescriptor();
    ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd));
    EXPECT_GT(GetPixelFormat(dc), 0);
  }
  EXPECT_EQ(GetPixelFormat(dc), 0);
}

struct ArbCase {
  const char* name;
  std::vector<int> ints;
  std::vector<float> floats;
  bool ok;
  bool any;          // at least one format expected
  int need_stereo;   // -1 any, else every format must match
  int min_depth;
  int exact_depth;   // 0: not checked
};

TEST(PixelFormat, ChoosePixelFormatArbMatchesAttributeLists) {
  GlWindow w(16, 16);
  auto choose = Proc<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
  ASSERT_NE(choose, nullptr);
  const std::vector<int> host = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1,
                                 WGL_DOUBLE_BUFFER_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB,
                                 WGL_COLOR_BITS_ARB, 32, WGL_DEPTH_BITS_ARB, 24,
                                 WGL_STENCIL_BITS_ARB, 8};
  auto with = [&](std::vector<int> extra) {
    std::vector<int> v = host;
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  const ArbCase cases[] = {
      {"host list", host, {}, true, true, -1, 24, 0},
      {"host list + stereo", with({WGL_STEREO_ARB, 1}), {}, true, true, 1, 24, 0},
      {"host list, mono", with({WGL_STEREO_ARB, 0}), {}, true, true, 0, 24, 0},
      {"full acceleration", with({WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB}), {}, true,
       true, -1, 24, 0},
      {"depth 32 as a float", {}, {float(WGL_DEPTH_BITS_ARB), 32.0f}, true, true, -1, 32, 32},
      {"multisampling", with({WGL_SAMPLES_ARB, 4}), {}, true, false, -1, 0, 0},
      {"generic acceleration", with({WGL_ACCELERATION_ARB, WGL_GENERIC_ACCELERATION_ARB}), {},
       true, false, -1, 0, 0},
      {"unknown attribute", with({0x9999, 1}), {}, false, false, -1, 0, 0},
  };
  for (const ArbCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> ints = c.ints;
    ints.insert(ints.end(), {0, 0});
    std::vector<float> floats = c.floats;
    floats.insert(floats.end(), {0.0f, 0.0f});
    int formats[32] = {};
    UINT n = 99;
    const BOOL ok = choose(w.dc(), ints.data(), floats.data(), 32, formats, &n);
    ASSERT_EQ(ok != FALSE, c.ok);
    if (!ok) continue;
    EXPECT_EQ(n > 0, c.any);
    for (UINT i = 0; i < n; ++i) {
      PIXELFORMATDESCRIPTOR f = Describe(w.dc(), formats[i]);
      if (c.need_stereo >= 0) {
        EXPECT_EQ((f.dwFlags & PFD_STEREO) != 0, c.need_stereo == 1);
      }
      EXPECT_GE(f.cDepthBits, c.min_depth);
      if (c.exact_depth) {
        EXPECT_EQ(f.cDepthBits, c.exact_depth);
      }
    }
  }
  // The best match comes first and agrees with ChoosePixelFormat; the count
  // is capped by the caller's room.
  std::vector<int> ints = host;
  ints.insert(ints.end(), {0, 0});
  int first = 0;
  UINT n = 0;
  ASSERT_TRUE(choose(w.dc(), ints.data(), nullptr, 1, &first, &n));
  EXPECT_EQ(n, 1u);
  const PIXELFORMATDESCRIPTOR pfd = HostDescriptor();
  EXPECT_EQ(first, ChoosePixelFormat(w.dc(), &pfd));
  EXPECT_FALSE(choose(w.dc(), ints.data(), nullptr, 1, &first, nullptr));
}

TEST(PixelFormat, ArbAttributesAgreeWithDescribe) {
  GlWindow w(16, 16);
  auto get = Proc<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB");
  ASSERT_NE(get, nullptr);
  const int number = WGL_NUMBER_PIXEL_FORMATS_ARB;
  int count = 0;
  ASSERT_TRUE(get(w.dc(), 0, 0, 1, &number, &count));
  EXPECT_EQ(count, DescribePixelFormat(w.dc(), 1, 0, nullptr));
  const int attrs[] = {WGL_STEREO_ARB, WGL_DOUBLE_BUFFER_ARB, WGL_DEPTH_BITS_ARB,
                       WGL_STENCIL_BITS_ARB, WGL_ALPHA_BITS_ARB};
  for (int i = 1; i <= count; ++i) {
    SCOPED_TRACE(i);
    int v[5] = {};
    ASSERT_TRUE(get(w.dc(), i, 0, 5, attrs, v));
    PIXELFORMATDESCRIPTOR f = Describe(w.dc(), i);
    EXPECT_EQ(v[0], (f.dwFlags & PFD_STEREO) ? 1 : 0);
    EXPECT_EQ(v[1], (f.dwFlags & PFD_DOUBLEBUFFER) ? 1 : 0);
    EXPECT_EQ(v[2], f.cDepthBits);
    EXPECT_EQ(v[3], f.cStencilBits);
    EXPECT_EQ(v[4], f.cAlphaBits);
  }
  int v = 0;
  const int unknown = 0x9999;
  EXPECT_FALSE(get(w.dc(), 1, 0, 1, &unknown, &v));
  EXPECT_FALSE(get(w.dc(), count + 1, 0, 1, attrs, &v));
  EXPECT_FALSE(get(w.dc(), 1, 1, 1, attrs, &v));  // no overlay planes
}

}  // namespace
