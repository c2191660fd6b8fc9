// The stereo composition on Mesa: frames drawn in distinct colours go
// through the end of the frame as the host's swap runs it, and what the
// window shows at each real swap is read back: the split-screen halves, the
// interlaced rows and columns, every anaglyph scheme and the post-processing
// against the formulas computed here on the CPU. Quad-buffer stereo, which
// Mesa cannot draw, and a failed program are checked against a recorder of
// the composition's GL calls. Also the status lines, the menu callbacks and
// the start without framebuffer entry points.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "gl_fixture.h"
#include "hub/frame_hub.h"
#include "render/router/routed_gl.h"
#include "core/shader_loader.h"
#include "settings_fixture.h"
#include "tracking/stereo_output.h"

// The framebuffer entry point JIX resolved (core/gl_calls.h, whose gl*
// macros would clash with GLEW's here).
namespace GlCalls {
// The one piece of GlCalls this file touches: a test sets the pointer to null to stand for a
// driver without the entry point, runs s3d_Init, and puts the saved value back.
extern PFNGLFRAMEBUFFERTEXTUREPROC FramebufferTexture;
}

namespace {

// Width and height differ, so an exchange of the two axes shows up, and both divide by 4, so the
// centres of the half windows are whole pixels: 64 * 3 / 4 = 48 and 48 / 4 = 12. Image::At uses kW
// as its row length, so the captured buffers must have exactly this size.
constexpr int kW = 64, kH = 48;

using Colour = std::array<float, 3>;
struct Image {
  std::vector<uint8_t> rgba;
  // Pixel (x, y) with y counted from the bottom, as glReadPixels delivers its rows. At(1, 2)
  // starts at byte (2 * 64 + 1) * 4 = 516. There is no range check, so callers must stay inside kW
  // x kH.
  gltest::Rgba At(int x, int y) const {
    const std::size_t i = (std::size_t(y) * kW + std::size_t(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// What the window showed at each real swap.
std::vector<Image> g_swaps;
// Stands in Real_SwapBuffers' place while a StereoGl test runs: it reads back the window at the
// moment of the swap and appends it to g_swaps, so the length of g_swaps is also the number of
// swaps. Nothing is really swapped.
BOOL WINAPI CapturingSwap(HDC) {
  Image img;
  img.rgba.resize(std::size_t(kW) * kH * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
  g_swaps.push_back(std::move(img));
  return TRUE;
}

// Clamps before scaling, so a formula result outside 0..1 is compared as the saturated byte that
// the window would hold. Halves round up: 0.5 gives 127.5 and so 128.
uint8_t Byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
// The colour as an 8-bit buffer hands it back: 0.85 is stored as 217 and read as 217 / 255 =
// 0.85098. The reference formulas must start from this value, because the shaders read the stored
// frame and not the colour passed to glColor3f.
Colour Quantised(const Colour& c) { return {Byte(c[0]) / 255.0f, Byte(c[1]) / 255.0f, Byte(c[2]) / 255.0f}; }

// Compares red, green and blue in byte steps and leaves alpha out. The whole colour is in the
// message because one wrong channel says little about which picture was shown.
void ExpectColour(const gltest::Rgba& got, const Colour& want, int tolerance, const std::string& what) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(int(got[k]), int(Byte(want[k])), tolerance)
        << what << " channel " << k << " got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
}

// Runs the composition on a real GL context with the swap replaced by CapturingSwap. Frame draws a
// picture, advances the counter and ends the frame, and the tests then look at how many captures
// there are and what they hold.
class StereoGl : public LibraryFolderTest {
 protected:
  void SetUp() override {
    LibraryFolderTest::SetUp();
    // The order matters from here: GLEW and JIX look up their entry points in the current context,
    // so the window comes first, and s3d_Init comes last because it builds its programs with those
    // entry points, the driver operations and the window size set below.
    window_ = std::make_unique<gltest::GlWindow>(kW, kH);
    glewExperimental = GL_TRUE;
    glewInit();
    RE::ResolveGlEntryPoints();
    HostPlayerSettings.Width = kW;
    HostPlayerSettings.Height = kH;
    hub::QuadBufferStereo = false;
    hub::SnapshotRequest = false;
    SwapBufferCount = 0;
    savedSwap_ = Real_SwapBuffers;
    Real_SwapBuffers = CapturingSwap;
    g_swaps.clear();
    stereo::gl = stereo::kDriverOps;
    JIX::s3d_ResetSavedBlocks();
    JIX::s3d_Init();
  }
  void TearDown() override {
    // The programs and textures belong to the window's context, so they are released before
    // window_ is destroyed. The swap pointer and the other globals go back as well, since later
    // tests in this process share them.
    JIX::s3d_Release();
    stereo::gl = stereo::kDriverOps;
    stereo::Output = {};
    Real_SwapBuffers = savedSwap_;
    hub::QuadBufferStereo = false;
    glDisable(GL_SCISSOR_TEST);
    window_.reset();
    LibraryFolderTest::TearDown();
  }

  // One host frame: the viewport JIX left filled with `bottom` below its
  // middle and `top` above (or `left` and `right` of it), then the end of
  // the frame as the hub runs it.
  void Frame(const Colour& a, const Colour& b, bool sideBySide = false) {
    // With both matrices set to identity the quad corners are clip coordinates: -1 to 1 spans the
    // current viewport, whatever part of the window that is. A frame drawn while the viewport
    // covers one half therefore fills just that half.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor3f(a[0], a[1], a[2]);
    if (sideBySide) gltest::Quad(-1, -1, 0, 1);
    else gltest::Quad(-1, -1, 1, 0);
    glColor3f(b[0], b[1], b[2]);
    if (sideBySide) gltest::Quad(0, -1, 1, 1);
    else gltest::Quad(-1, 0, 1, 1);
    // The picture is drawn under the old counter and the frame ends under the new one. After a
    // reset to 0, the first frame is drawn with counter 0, an even frame, and s3d_EndFrame sees 1.
    ++SwapBufferCount;
    JIX::s3d_EndFrame(window_->dc());
  }
  void Frame(const Colour& c) { Frame(c, c); }
  // One host frame showing a whole picture (kW x kH, RGBA, bottom row first).
  void Frame(const std::vector<uint8_t>& picture) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The window position sets the raster position directly, without matrices or viewport, so the
    // picture lands pixel for pixel at the window's lower left corner. Depth test and texturing
    // are off because they also act on the fragments of glDrawPixels.
    glWindowPos2i(0, 0);
    glDrawPixels(kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    ++SwapBufferCount;
    JIX::s3d_EndFrame(window_->dc());
  }

  std::unique_ptr<gltest::GlWindow> window_;
  decltype(Real_SwapBuffers) savedSwap_ = nullptr;
};

// Colours that differ in every channel from frame to frame.
const Colour kFrameColours[6] = {{0.9f, 0.1f, 0.2f}, {0.1f, 0.8f, 0.3f}, {0.2f, 0.3f, 0.9f},
                                 {0.7f, 0.6f, 0.1f}, {0.5f, 0.1f, 0.7f}, {0.3f, 0.9f, 0.8f}};

// SetUp has already run s3d_Init, so the first half looks at its results. The second half releases
// and starts again with the flag set.
TEST_F(StereoGl, AllElevenProgramsBuildAndTheStartLeavesItsBreadcrumb) {
  EXPECT_STREQ(BreadcrumbTag[0], "TAG: FILE=stereo3d, LINE=524, FUNC=JIX::s3d_Init");
  EXPECT_TRUE(stereo::Output.ready);
  for (int i = 0; i < stereo::kProgramCount; ++i) EXPECT_NE(stereo::Output.programs[i], 0u) << "program " << i;
  EXPECT_TRUE(stereo::Active) << "stereoOnStart 0 means on";
  JIX::s3d_Release();
  for (int i = 0; i < stereo::kProgramCount; ++i) EXPECT_EQ(stereo::Output.programs[i], 0u);
  // The setting works the other way round from its name: 0 starts with stereo on, 1 with stereo
  // off.
  LiveReality.stereoOnStart = 1;
  JIX::s3d_Init();
  EXPECT_FALSE(stereo::Active);
}

TEST_F(StereoGl, SplitScreenPutsOddFramesRightOrBelowAndSwapsEveryPair) {
  struct Case {
    int split;
    // Where the odd frame and the even frame lie.
    int oddX, oddY, evenX, evenY;
  } cases[] = {
      {0, kW * 3 / 4, kH / 2, kW / 4, kH / 2},  // side-by-side
      {1, kW / 2, kH / 4, kW / 2, kH * 3 / 4},  // top-bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split == 0 ? "side-by-side" : "top-bottom");
    g_swaps.clear();
    SwapBufferCount = 0;
    LiveReality.stereoMode = 1;
    LiveReality.stereoSplit = c.split;
    // Frames drawn with counters 0, 1, 2, 3; the swaps follow those of 1 and 3.
    for (int i = 0; i < 4; ++i) {
      // One swap per pair: (i + 1) / 2 in whole numbers gives 0, 1, 1, 2 for the four frames, so a
      // swap after a pair's first frame fails here.
      Frame(kFrameColours[i]);
      EXPECT_EQ(g_swaps.size(), std::size_t((i + 1) / 2)) << "after frame " << i;
    }
    ASSERT_EQ(g_swaps.size(), 2u);
    // The second capture holds frames 2 and 3. Looking at this pair, and not the first, also shows
    // that both halves were drawn anew after a swap. As y counts upwards, kH / 4 = 12 lies in the
    // lower half.
    ExpectColour(g_swaps[1].At(c.oddX, c.oddY), kFrameColours[3], 1, "odd frame");
    ExpectColour(g_swaps[1].At(c.evenX, c.evenY), kFrameColours[2], 1, "even frame");
    // A scissor box left from this case would clip the drawing of the next one, whose halves lie
    // elsewhere.
    glDisable(GL_SCISSOR_TEST);
  }
}

TEST_F(StereoGl, InterlaceTakesAlternateRowsOrColumnsFromHalfSizeImages) {
  // Four distinct colours, one for each eye and half, so that a line taken from the wrong eye can
  // be told from one taken from the wrong half.
  const Colour kEvenA{0.9f, 0.2f, 0.1f}, kEvenB{0.1f, 0.2f, 0.9f};
  const Colour kOddA{0.2f, 0.9f, 0.1f}, kOddB{0.8f, 0.8f, 0.2f};
  for (int split : {1, 0}) {
    SCOPED_TRACE(split == 1 ? "rows" : "columns");
    g_swaps.clear();
    SwapBufferCount = 0;
    LiveReality.stereoMode = 2;
    LiveReality.stereoSplit = split;
    const bool columns = split == 0;
    for (int i = 0; i < 4; ++i) {
      if (i % 2 == 0) Frame(kEvenA, kEvenB, columns);
      else Frame(kOddA, kOddB, columns);
    }
    ASSERT_EQ(g_swaps.size(), 2u);
    const Image& img = g_swaps[1];
    // Each eye's image was drawn at half size and fills the window again:
    // its first half (bottom or left) covers the window's first half.
    for (int at : {2, 3, 4, 5}) {
      // The matching line near the far edge: for rows 48 - 8 + 2 = 42, for columns 64 - 8 + 2 =
      // 58. Both sizes are even, so far has the parity of at and belongs to the same eye, while it
      // lies in the second half and must show the B colour.
      const int far = (columns ? kW : kH) - 8 + at;
      const bool odd = at % 2 == 1;
      const gltest::Rgba nearPixel = columns ? img.At(at, kH / 2) : img.At(kW / 2, at);
      const gltest::Rgba farPixel = columns ? img.At(far, kH / 2) : img.At(kW / 2, far);
      ExpectColour(nearPixel, odd ? kOddA : kEvenA, 1, "line " + std::to_string(at));
      ExpectColour(farPixel, odd ? kOddB : kEvenB, 1, "line " + std::to_string(far));
    }
    glDisable(GL_SCISSOR_TEST);
  }
}

// ---- the colour formulas, on the CPU ----

struct Vec {
  double r, g, b;
};
// Blends each channel with its own factor. A factor above 1 goes past b, as a raised saturation
// needs: from 0.5 to 0.75 with 1.2 gives 0.5 + 0.25 * 1.2 = 0.8.
Vec Mix(Vec a, Vec b, Vec t) { return {a.r + (b.r - a.r) * t.r, a.g + (b.g - a.g) * t.g, a.b + (b.b - a.b) * t.b}; }
// The weights add up to 1, so a grey has its own value as luma and is unchanged by any saturation.
double Luma(Vec c) { return 0.2125 * c.r + 0.7154 * c.g + 0.0721 * c.b; }
double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
Vec Clamp01(Vec c) { return {Clamp01(c.r), Clamp01(c.g), Clamp01(c.b)}; }
Vec Pow(Vec c, double e) { return {std::pow(c.r, e), std::pow(c.g, e), std::pow(c.b, e)}; }
Vec Of(const Colour& c) { return {c[0], c[1], c[2]}; }
Colour To(Vec v) { return {float(v.r), float(v.g), float(v.b)}; }

// Saturation, brightness, contrast around 0.5, then gamma, in this order. With the values of the
// mono tests a grey of 0.5 becomes 0.55, then 0.05 * 1.3 + 0.5 = 0.565, then 0.565 to the power
// 0.8, about 0.633.
Vec PostProcess(Vec c, const RealitySettings& r, bool on) {
  const double sat = on ? r.ppSaturation : 1, bri = on ? r.ppBrightness : 0, con = on ? r.ppContrast : 1,
               gam = on ? r.ppGamma : 1;
  const double l = Luma(c);
  c = Mix({l, l, l}, c, {sat, sat, sat});
  c = {c.r + bri, c.g + bri, c.b + bri};
  c = {(c.r - 0.5) * con + 0.5, (c.g - 0.5) * con + 0.5, (c.b - 0.5) * con + 0.5};
  // The clamp must precede the power: brightness and contrast can push a channel below 0, and a
  // negative base with a fractional exponent gives no number.
  return Pow(Clamp01(c), gam);
}

// Sum of the clamped products of a colour and three weights.
double Weighted(Vec c, double a, double b, double d) { return Clamp01(c.r * a) + Clamp01(c.g * b) + Clamp01(c.b * d); }

// Red comes from the left eye, green and blue from the right. With contrast 0.7, c is 0.85 and the
// weights are 0.3825, 0.30875, 0.30875 for red and 0.15, 0.85 for the other two; each set adds up
// to 1, which keeps a grey's level before the exponent.
Vec Anachrome(Vec L, Vec R, double contrast, double deghost) {
  const double c = contrast * 0.5 + 0.5, d = deghost * 0.1, l1 = 0.45 * c, l2 = (1 - l1) / 2, r1 = c, r2 = 1 - c;
  const double red = Weighted(L, l1, l2, l2);
  const double green = std::pow(Weighted(R, r2, r1, 0), 1.15);
  const double blue = std::pow(Weighted(R, r2, 0, r1), 1.15);
  // Deghosting strengthens a channel and takes away part of the others. The factors of d in a row
  // cancel, so three equal channels pass unchanged. The result may leave 0..1 and is clamped by
  // the caller, in Adjust or in Byte.
  return {red + d * red - d / 2 * green - d / 2 * blue, green - d / 4 * red + d / 2 * green - d / 4 * blue,
          blue - d / 4 * red - d / 4 * green + d / 2 * blue};
}

// Works like the first steps of PostProcess, but with separate values for the three channels. The
// final clamp is needed by scheme 5, which raises the result to a power afterwards.
Vec Adjust(Vec c, const float sat[3], const float con[3], const float bri[3]) {
  const double l = Luma(c);
  const Vec m = Mix({l, l, l}, c, {sat[0], sat[1], sat[2]});
  return Clamp01(Vec{(m.r + bri[0] - 0.5) * con[0] + 0.5, (m.g + bri[1] - 0.5) * con[1] + 0.5,
                     (m.b + bri[2] - 0.5) * con[2] + 0.5});
}

// The colour the window must show for a pair: L is the even frame's pixel, R the odd frame's. It
// repeats the arithmetic on the CPU in doubles, so a change to a scheme's shader must be matched
// here.
Vec AnaglyphReference(int scheme, Vec L, Vec R, const RealitySettings& r) {
  switch (scheme) {
    // The left eye is reduced to one grey value for red, and the gamma acts on that channel alone;
    // green and blue are the right eye's, untouched.
    case 0: return {std::pow(L.r * 0.299 + L.g * 0.587 + L.b * 0.114, r.anaglyphGamma), R.g, R.b};
    // As scheme 0, but the left eye's own red does not count: a pure red in the left picture
    // contributes nothing.
    case 1: return {std::pow(L.g * 0.7 + L.b * 0.3, r.anaglyphGamma), R.g, R.b};
    case 2: return Anachrome(L, R, r.anaglyphContrast, r.anaglyphDeghost);
    // Here the left eye supplies green and the right eye red and blue, the reverse of the schemes
    // above. Contrast 0.7 gives r1 = 0.8 * 0.85 = 0.68 and r2 = 0.32.
    case 3: {
      const double c = r.anaglyphContrast * 0.5 + 0.5, d = r.anaglyphDeghost * 0.275, l1 = 0.45 * c,
                   l2 = (1 - l1) / 2, r1 = 0.8 * c, r2 = 1 - r1;
      const double red = std::pow(Weighted(R, r1, r2, 0), 1.15);
      const double green = std::pow(Weighted(L, l2, l1, l2), 1.05);
      const double blue = std::pow(Weighted(R, 0, r2, r1), 1.15);
      return {red + d / 2 * red - d / 4 * green - d / 4 * blue, green - d / 2 * red + d / 4 * green - d / 2 * blue,
              blue - d / 4 * red - d / 4 * green + d / 2 * blue};
    }
    // The left eye supplies red and green and the right eye blue, which is mixed from the three
    // channels of R.
    case 4: {
      const double c = r.anaglyphContrast * 0.5 + 0.5, d = r.anaglyphDeghost * 0.275, l1 = 0.45 * c,
                   l2 = (1 - l1) / 2, r1 = c, r2 = 1 - c;
      const double red = std::pow(Weighted(L, r1, 0, r2), 1.05);
      const double green = std::pow(Weighted(L, 0, r1, r2), 1.10);
      double blue = Weighted(R, l2, l2, l1);
      const double k = r.anaglyphDeghost * 0.15 + 1;
      // Blends the curves blue^k and 1 - (1 - blue)^k with blue itself as the weight. The ends 0
      // and 1 stay where they are, and a deghost value of 0 makes k = 1 and changes nothing; 0.5
      // gives k = 1.075.
      blue = std::pow(blue, k) + (1 - std::pow(1 - blue, k) - std::pow(blue, k)) * blue;
      return {red + 1.5 * d * red - 0.75 * d * green - 0.75 * d * blue,
              green - 0.75 * d * red + 1.5 * d * green - 0.75 * d * blue,
              blue - 1.5 * d * red - 1.5 * d * green + 3 * d * blue};
    }
    default: {
      const double g = r.anaglyphGammaF;
      // Row 0 of the three tables adjusts the left eye, row 1 the right eye and row 2 the combined
      // picture. The exponent g is applied to both eyes first and undone by 1 / g at the end, so
      // the adjustments between work on the raised values.
      const Vec l = Adjust(Pow(L, g), r.anaglyphSaturation[0], r.anaglyphContrastRows[0], r.anaglyphBrightness[0]);
      const Vec rr = Adjust(Pow(R, g), r.anaglyphSaturation[1], r.anaglyphContrastRows[1], r.anaglyphBrightness[1]);
      const Vec c = Adjust(Anachrome(l, rr, r.anaglyphContrast, r.anaglyphDeghost), r.anaglyphSaturation[2],
                           r.anaglyphContrastRows[2], r.anaglyphBrightness[2]);
      return Pow(c, 1 / g);
    }
  }
}

// Values away from neutral, with unlike rows, so that a setting that is ignored, or a row passed
// to the wrong stage, changes the expected colour.
void SetAnaglyphValues(RealitySettings& r) {
  r.anaglyphGamma = 0.8;
  r.anaglyphContrast = 0.7;
  r.anaglyphDeghost = 0.5;
  r.anaglyphGammaF = 1.3f;
  const float sat[3][3] = {{0.8f, 1.0f, 1.2f}, {1.1f, 0.9f, 1.0f}, {1.0f, 1.0f, 0.7f}};
  const float con[3][3] = {{1.1f, 1.0f, 0.9f}, {1.0f, 1.2f, 1.0f}, {0.9f, 1.0f, 1.1f}};
  const float bri[3][3] = {{0.05f, 0.0f, -0.05f}, {0.0f, 0.1f, 0.0f}, {-0.02f, 0.0f, 0.03f}};
  // Copies nine floats at once, so each of the three fields must remain a float[3][3] with the
  // rows as stages and the columns as red, green and blue.
  std::memcpy(r.anaglyphSaturation, sat, sizeof sat);
  std::memcpy(r.anaglyphContrastRows, con, sizeof con);
  std::memcpy(r.anaglyphBrightness, bri, sizeof bri);
}

// Left-eye and right-eye colours (the even and the odd frame).
const std::pair<Colour, Colour> kEyePairs[] = {
    {{0.9f, 0.2f, 0.1f}, {0.1f, 0.7f, 0.8f}},
    {{0.5f, 0.5f, 0.5f}, {0.3f, 0.6f, 0.2f}},
    {{0.15f, 0.85f, 0.4f}, {0.95f, 0.05f, 0.6f}},
};

TEST_F(StereoGl, EveryAnaglyphSchemeMatchesItsFormula) {
  LiveReality.stereoMode = 3;
  SetAnaglyphValues(LiveReality);
  for (int scheme = 0; scheme < stereo::kAnaglyphSchemes; ++scheme) {
    LiveReality.anaglyphMode = scheme;
    for (const auto& [left, right] : kEyePairs) {
      g_swaps.clear();
      // Back to an even counter, so that the left colour is drawn as the even frame and the pair
      // ends with the second call.
      SwapBufferCount = 0;
      Frame(left);
      Frame(right);
      ASSERT_EQ(g_swaps.size(), 1u) << "one swap per pair";
      const Vec want = AnaglyphReference(scheme, Of(Quantised(left)), Of(Quantised(right)), LiveReality);
      // Two byte steps are allowed, since the reference is computed in doubles while the window
      // holds rounded bytes. A single pixel is enough for a flat colour; positions are checked
      // with whole pictures further down.
      ExpectColour(g_swaps[0].At(kW / 3, kH / 3), To(want), 2, "scheme " + std::to_string(scheme));
    }
  }
}

// A picture of its own for each eye: every pixel differs from its
// neighbours and from the pixel mirrored across either axis, so a picture
// moved, mirrored or turned cannot match.
std::vector<uint8_t> EyePicture(int eye) {
  std::vector<uint8_t> px(std::size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &px[(std::size_t(y) * kW + x) * 4];
      // The factors keep the bytes from wrapping: red reaches at most 20 + 3 * 63 + 7 = 216, green
      // 15 + 4 * 47 + 11 = 214, and blue lies in 20..239. The eye terms make the two pictures
      // differ at the same pixel.
      p[0] = uint8_t(20 + 3 * x + 7 * eye);
      p[1] = uint8_t(15 + 4 * y + 11 * eye);
      p[2] = uint8_t((37 * x + 53 * y + 91 * eye) % 220 + 20);
      p[3] = 255;
    }
  return px;
}

// These bytes are already what the window stores, so unlike the flat colours they need no
// Quantised.
Vec PixelOf(const std::vector<uint8_t>& px, int x, int y) {
  const uint8_t* p = &px[(std::size_t(y) * kW + x) * 4];
  return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
}

// Every pixel of what the window showed against the formula at that pixel.
void ExpectPicture(const Image& got, const std::function<Vec(int, int)>& want, int tolerance,
                   const std::string& what) {
  // Counts wrong pixels and describes the first, so that a shifted picture gives one readable
  // failure and not thousands. The break below counts a pixel once even if several of its channels
  // are off.
  int wrong = 0;
  std::string first;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const gltest::Rgba g = got.At(x, y);
      const Colour w = To(want(x, y));
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(g[k]) - int(Byte(w[k]))) > tolerance) {
          if (wrong++ == 0)
            first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(k) + ": got " +
                    std::to_string(int(g[k])) + ", want " + std::to_string(int(Byte(w[k])));
          break;
        }
    }
  EXPECT_EQ(wrong, 0) << what << ": pixels off, the first " << first;
}

TEST_F(StereoGl, EveryAnaglyphSchemeMatchesItsFormulaOverWholePictures) {
  LiveReality.stereoMode = 3;
  SetAnaglyphValues(LiveReality);
  const std::vector<uint8_t> left = EyePicture(0), right = EyePicture(1);
  for (int scheme = 0; scheme < stereo::kAnaglyphSchemes; ++scheme) {
    LiveReality.anaglyphMode = scheme;
    g_swaps.clear();
    SwapBufferCount = 0;
    Frame(left);
    Frame(right);
    ASSERT_EQ(g_swaps.size(), 1u) << "one swap per pair";
    ExpectPicture(
        g_swaps[0],
        [&](int x, int y) { return AnaglyphReference(scheme, PixelOf(left, x, y), PixelOf(right, x, y), LiveReality); },
        2, "scheme " + std::to_string(scheme));
  }
}

TEST_F(StereoGl, DamagedSchemeIndexUsesTheNearestScheme) {
  LiveReality.stereoMode = 3;
  SetAnaglyphValues(LiveReality);
  const auto& [left, right] = kEyePairs[0];
  // Pairs of the stored index and the scheme that must be drawn: beyond the last scheme means 5,
  // below zero means 0. The value 6 tests the first index past the end.
  for (const auto& [stored, used] : {std::pair{1000, 5}, std::pair{-7, 0}, std::pair{6, 5}}) {
    LiveReality.anaglyphMode = stored;
    g_swaps.clear();
    SwapBufferCount = 0;
    Frame(left);
    Frame(right);
    ASSERT_EQ(g_swaps.size(), 1u);
    const Vec want = AnaglyphReference(used, Of(Quantised(left)), Of(Quantised(right)), LiveReality);
    ExpectColour(g_swaps[0].At(kW / 2, kH / 2), To(want), 2, "stored scheme " + std::to_string(stored));
  }
}

TEST_F(StereoGl, MonoFramesGetThePostProcessingFormula) {
  LiveReality.stereoMode = 0;
  LiveReality.postProcess = 1;
  LiveReality.ppGamma = 0.8;
  LiveReality.ppContrast = 1.3;
  LiveReality.ppBrightness = 0.05;
  LiveReality.ppSaturation = 0.6;
  for (int i = 0; i < 3; ++i) {
    Frame(kFrameColours[i]);
    // Without pairs the swap count rises with each frame, in contrast to the stereo modes, where
    // two frames share one swap.
    ASSERT_EQ(g_swaps.size(), std::size_t(i + 1)) << "every mono frame is presented";
    const Vec want = PostProcess(Of(Quantised(kFrameColours[i])), LiveReality, true);
    ExpectColour(g_swaps.back().At(kW / 2, kH / 2), To(want), 2, "frame " + std::to_string(i));
  }
  // Off: the frame is presented as drawn.
  LiveReality.postProcess = 0;
  Frame(kFrameColours[4]);
  ExpectColour(g_swaps.back().At(kW / 2, kH / 2), kFrameColours[4], 1, "no post-processing");
}

TEST_F(StereoGl, MonoFramesGetThePostProcessingFormulaOverTheWholePicture) {
  LiveReality.stereoMode = 0;
  LiveReality.postProcess = 1;
  LiveReality.ppGamma = 0.8;
  LiveReality.ppContrast = 1.3;
  LiveReality.ppBrightness = 0.05;
  LiveReality.ppSaturation = 0.6;
  const std::vector<uint8_t> picture = EyePicture(0);
  Frame(picture);
  ASSERT_EQ(g_swaps.size(), 1u);
  ExpectPicture(
      g_swaps.back(), [&](int x, int y) { return PostProcess(PixelOf(picture, x, y), LiveReality, true); }, 2,
      "post-processing");
  // Off: the picture is presented as drawn.
  LiveReality.postProcess = 0;
  Frame(picture);
  // No tolerance here: the bytes go in through glDrawPixels and must come out untouched when no
  // pass is drawn over them.
  ExpectPicture(g_swaps.back(), [&](int x, int y) { return PixelOf(picture, x, y); }, 0, "no post-processing");
}

// ---- the recorder of the composition's GL calls ----

std::vector<std::string> g_calls;
std::string ProgramName(GLuint program) {
  // Zero must be answered before the search: a program that failed to build leaves 0 in its slot,
  // and the loop would report that slot as a real program. Slots are named instead of GL numbers,
  // because the driver hands those out as it likes.
  if (program == 0) return "program 0";
  for (int i = 0; i < stereo::kProgramCount; ++i)
    if (stereo::Output.programs[i] == program) return "program " + std::to_string(i);
  return "program ?";
}
// The texture binding is not among the recorded operations, so it is asked of the real context.
// The recorder tests therefore still need the fixture's window.
std::string BoundEyeTexture() {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  for (int i = 0; i < 2; ++i)
    if (GLuint(bound) == stereo::Output.textures[i]) return std::to_string(i);
  return "?";
}

std::string BufferName(GLenum mode) {
  return mode == GL_BACK_LEFT ? "draw back-left" : mode == GL_BACK_RIGHT ? "draw back-right" : "draw ?";
}

// The entries follow the order of the members of stereo::GlOps, so a new or moved member must be
// matched here. The three empty ones swallow their calls, which is why the expected lists do not
// mention them.
const stereo::GlOps kRecorder = {
    [](GLenum mode) { g_calls.push_back(BufferName(mode)); },
    [](GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint) {
      g_calls.push_back("copy into " + BoundEyeTexture());
    },
    [](GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei) {
      // Worded differently from a full copy so that the two can be told apart: the expected lists
      // contain full copies, and a partial one would fail the comparison.
      g_calls.push_back("copy part into " + BoundEyeTexture());
    },
    [](GLint, GLint, GLsizei, GLsizei) {},
    [](GLenum) {},
    [](GLenum) {},
    [](GLuint program) { g_calls.push_back(ProgramName(program)); },
    [] { g_calls.push_back("quad"); },
};
BOOL WINAPI RecordedSwap(HDC) {
  g_calls.push_back("swap");
  return TRUE;
}

class StereoRecorded : public StereoGl {
 protected:
  // The base builds programs and textures with the real driver first; the recorder goes in
  // afterwards, so the lists start without the set-up's calls. The base has also saved the true
  // swap pointer, which its TearDown restores.
  void SetUp() override {
    StereoGl::SetUp();
    stereo::gl = kRecorder;
    Real_SwapBuffers = RecordedSwap;
  }
  // Ends the given number of frames without drawing anything and returns the calls of each one
  // separately. The counter restarts at 0, so entry 0 belongs to counter 1 and entry 1 to counter
  // 2.
  std::vector<std::vector<std::string>> Record(int frames) {
    std::vector<std::vector<std::string>> out;
    SwapBufferCount = 0;
    for (int i = 0; i < frames; ++i) {
      g_calls.clear();
      ++SwapBufferCount;
      JIX::s3d_EndFrame(window_->dc());
      out.push_back(g_calls);
    }
    return out;
  }
  using Calls = std::vector<std::vector<std::string>>;
};

TEST_F(StereoRecorded, QuadBufferAlternatesTheBackBuffersAndSwapsEverySecondFrame) {
  hub::QuadBufferStereo = true;
  LiveReality.stereoMode = 1;  // the pixel format decides, not the setting
  // Counters after the increment 1, 2, 3, 4.
  EXPECT_EQ(Record(4), (Calls{{"swap", "draw back-left"}, {"draw back-right"}, {"swap", "draw back-left"},
                              {"draw back-right"}}));
  // The shutter sequence exchanges the two buffers but not the rhythm. The buffer chosen at the
  // end of a frame is the one the next frame draws into, hence the selection after the swap.
  LiveReality.eyeSequence = 1;
  EXPECT_EQ(Record(2), (Calls{{"swap", "draw back-right"}, {"draw back-left"}}));
}

TEST_F(StereoRecorded, QuadBufferWithPostProcessingDrawsBothEyesFromTheirTextures) {
  hub::QuadBufferStereo = true;
  LiveReality.stereoMode = 4;
  LiveReality.postProcess = 1;
  const std::vector<std::string> both = {"draw back-right", "program 10", "quad", "program 0",
                                         "draw back-left",  "program 9",  "quad", "program 0", "swap"};
  // The frame ending at counter 1 completes the pair: it is copied, both back buffers are drawn
  // from the eye textures, and then comes the swap. The frame ending at counter 2 is merely copied
  // into the other texture.
  std::vector<std::string> second = {"copy into 1"};
  second.insert(second.end(), both.begin(), both.end());
  EXPECT_EQ(Record(2), (Calls{second, {"copy into 0"}}));
  LiveReality.eyeSequence = 1;
  // The sequence changes which texture receives the frame; the drawing of the two buffers stays as
  // it was.
  second[0] = "copy into 0";
  EXPECT_EQ(Record(2), (Calls{second, {"copy into 1"}}));
}

// A shown picture costs the same copy and post pass with or without side by
// side: a mono frame is a picture, a side-by-side picture is two frames (one
// eye each, its copy and pass after the second). Without post-processing
// neither copies.
TEST_F(StereoRecorded, MonoAndSideBySideCopyAndPostProcessOncePerShownPicture) {
  const std::vector<std::string> post = {"program 8", "copy into 0", "quad", "program 0", "swap"};
  struct Case {
    int mode;
    int postProcess;
    Calls frames;
  };
  // Over the same two frames, mode 0 runs the post pass twice and mode 1 once, after the second
  // frame. The first frame of the pair makes no recorded call at all.
  for (const Case& c : {Case{0, 0, {{"swap"}, {"swap"}}}, Case{0, 1, {post, post}},
                        Case{1, 0, {{}, {"swap"}}}, Case{1, 1, {{}, post}}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", post-processing " + std::to_string(c.postProcess));
    LiveReality.stereoMode = c.mode;
    LiveReality.postProcess = c.postProcess;
    EXPECT_EQ(Record(2), c.frames);
  }
  LiveReality.postProcess = 0;
}

TEST_F(StereoRecorded, ShutterModeWithoutAStereoFormatGoesTheMonoWay) {
  hub::QuadBufferStereo = false;
  LiveReality.stereoMode = 4;
  EXPECT_EQ(Record(2), (Calls{{"swap"}, {"swap"}}));
  // The eye offset is scaled by the table's length on the screen, so a length is set before
  // s3d_EyeOffset; otherwise the check in mode 3 would have no offset to see.
  TableInfo::Length = 2000;
  JIX::s3d_EyeOffset(1, 0, 0);
  double x = 0, y = 0, z = 0;
  JIX::s3d_ApplyEyeOffset(x, y, z);
  EXPECT_EQ(x, 0.0) << "no eye offset either";
  // The same offset applied in a stereo mode must move the eye, which shows that the zero above
  // came from the mode and not from an empty offset.
  LiveReality.stereoMode = 3;
  JIX::s3d_ApplyEyeOffset(x, y, z);
  EXPECT_NE(x, 0.0) << "where a stereo image is made, the eye moves";
  TableInfo::Length = 0;
}

TEST_F(StereoRecorded, AnaglyphWithAFailedProgramCopiesAndStillSwaps) {
  LiveReality.stereoMode = 3;
  LiveReality.anaglyphMode = 2;
  EXPECT_EQ(Record(2), (Calls{{"copy into 0"}, {"program 4", "copy into 1", "quad", "program 0", "swap"}}));
  glDeleteProgram(stereo::Output.programs[4]);
  // Deleting the program and clearing its slot leaves the state of a failed build. Scheme 2 uses
  // slot 4, and with 0 there the quad is left out while the copy and the swap remain.
  stereo::Output.programs[4] = 0;
  EXPECT_EQ(Record(2), (Calls{{"copy into 0"}, {"program 0", "copy into 1", "swap"}}));
}

TEST_F(StereoGl, FailedAnaglyphProgramOnMesaShowsTheSecondFrameAsDrawn) {
  LiveReality.stereoMode = 3;
  LiveReality.anaglyphMode = 3;
  glDeleteProgram(stereo::Output.programs[stereo::kAnaglyphFirst + 3]);
  stereo::Output.programs[stereo::kAnaglyphFirst + 3] = 0;
  Frame(kFrameColours[0]);
  Frame(kFrameColours[1]);
  ASSERT_EQ(g_swaps.size(), 1u) << "the swap still happens";
  ExpectColour(g_swaps[0].At(kW / 2, kH / 2), kFrameColours[1], 1, "nothing drawn over the frame");
  // The frame went into the second eye texture all the same.
  std::vector<uint8_t> texel(std::size_t(kW) * kH * 4);
  glBindTexture(GL_TEXTURE_2D, stereo::Output.textures[1]);
  // Reads the whole of level 0, so the buffer above fits as long as the eye texture has the
  // window's size. The first texel, the lower left one, is enough because the frame has a single
  // colour.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  ExpectColour({texel[0], texel[1], texel[2], texel[3]}, kFrameColours[1], 1, "copied");
}

TEST_F(StereoGl, WithoutFramebufferEntryPointsNothingIsBuiltButFramesArePresented) {
  // SetUp has already built everything, so it is released first; otherwise the checks below would
  // find the objects of the earlier start.
  JIX::s3d_Release();
  const auto saved = GlCalls::FramebufferTexture;
  GlCalls::FramebufferTexture = nullptr;
  // Set to off beforehand because stereoOnStart 0 asks for stereo on: if s3d_Init followed the
  // setting despite the missing entry point, Active would turn true and the test would fail.
  stereo::Active = false;
  ASSERT_EQ(LiveReality.stereoOnStart, 0);
  JIX::s3d_Init();
  GlCalls::FramebufferTexture = saved;
  EXPECT_FALSE(stereo::Active) << "a start without eye buffers leaves stereo off";
  EXPECT_FALSE(stereo::Output.ready);
  EXPECT_FALSE(stereo::Output.made);
  for (GLuint p : stereo::Output.programs) EXPECT_EQ(p, 0u);
  // The hot key can still turn it on: the swap logic runs without programs.
  stereo::Active = true;
  LiveReality.stereoMode = 3;
  Frame(kFrameColours[0]);
  Frame(kFrameColours[1]);
  EXPECT_EQ(g_swaps.size(), 1u);
}

// The composition's quad binds a vertex array of its own: the renderer must
// bind its array afresh rather than trust the one it cached.
TEST_F(StereoGl, TheQuadsVertexArrayLeavesTheRendererToBindItsOwnAgain) {
  // Pretends that the renderer's array is bound, so that the check below sees the flag being
  // cleared and not just a value that was false before.
  RE::RendererVertexArrayBound = true;
  JIX::s3d_CreateVertexBuffer();
  EXPECT_NE(stereo::Output.vertexArray, 0u);
  EXPECT_FALSE(RE::RendererVertexArrayBound);
  JIX::s3d_DeleteVertexBuffer();
}

// ---- status lines and menu callbacks ----

TEST(StereoStatus, LinesForTheShutterModeAgainstThePixelFormat) {
  using L = std::vector<stereo::StatusLine>;
  // Folds a status line's text, place and size into one string, so that whole lists compare at
  // once. std::to_string prints six decimals, hence 2.500000.
  auto texts = [](const L& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      out.push_back(l.text + " @" + std::to_string(l.x) + "," + std::to_string(l.y) + " " + std::to_string(l.size));
    return out;
  };
  using T = std::vector<std::string>;
  // Lines appear where the chosen mode and the present pixel format disagree: here shutter glasses
  // are on but mode 1 is chosen. Agreement, as in the last two cases, gives an empty list.
  EXPECT_EQ(texts(stereo::StatusLines(1, true, true, false)),
            (T{"#c777#3D mode: #cbbb#active - shutter glasses is #c4a4#ON @400,250 2.500000",
               "#cbbb#Will be #ca44#Off#cbbb# after restart @520,210 2.500000"}));
  EXPECT_EQ(texts(stereo::StatusLines(1, true, true, true)), T{}) << "HUD text suppressed";
  EXPECT_EQ(texts(stereo::StatusLines(4, false, false, false)),
            (T{"#c777#3D mode: #cbbb#active - shutter glasses is #ca44#OFF @400,250 2.500000",
               "#cbbb#Will be #c4a4#ON#cbbb# after restart @520,210 2.500000"}));
  // Differs from the case before in the third argument alone, which turns the promise of a restart
  // into the notice that the mode is not available.
  EXPECT_EQ(texts(stereo::StatusLines(4, false, true, false)),
            (T{"#c777#3D mode: #cbbb#active - shutter glasses is #ca44#OFF @400,250 2.500000",
               "#cb00#It is not available#m0# @700,170 5.000000"}));
  EXPECT_EQ(texts(stereo::StatusLines(4, true, true, false)), T{});
  EXPECT_EQ(texts(stereo::StatusLines(3, false, false, false)), T{});
}

class StereoCallbacks : public LibraryFolderTest {
 protected:
  void SetUp() override {
    LibraryFolderTest::SetUp();
    // The callbacks compare a settings block with the one they saw last. Resetting that memory
    // makes each test start from the defaults, independent of the tests before it.
    JIX::s3d_ResetSavedBlocks();
  }
  bool Saved() { return fs::exists(dir_ / "Reality.dat"); }
  // The file is the raw image of the structure, so its size must match before the bytes are
  // copied. The check is an EXPECT because the ASSERT macros cannot be used in a function that
  // returns a value.
  RealitySettings OnDisk() {
    RealitySettings r;
    const auto bytes = ReadAll(dir_ / "Reality.dat");
    EXPECT_EQ(bytes.size(), sizeof r);
    if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
    return r;
  }
};

TEST_F(StereoCallbacks, PostProcessingChangeIsBoundedAndSavedOnlyWhenItsBlockChanged) {
  LiveReality.ppGamma = 0.1;
  LiveReality.ppBrightness = 1.5;
  JIX::s3d_OnPostProcessChanged(0);
  // Out-of-range values are moved to the nearest bound, 0.2 for gamma and 0.8 either way for
  // brightness. The file is read as well, to show that the bounded values were saved and not the
  // ones entered.
  EXPECT_EQ(LiveReality.ppGamma, 0.2);
  EXPECT_EQ(LiveReality.ppBrightness, 0.8);
  ASSERT_TRUE(Saved());
  EXPECT_EQ(OnDisk().ppGamma, 0.2);
  EXPECT_EQ(OnDisk().ppBrightness, 0.8);
  // Removing the file makes the next Saved() speak for the next callback alone.
  fs::remove(dir_ / "Reality.dat");
  // A change outside the block does not make this callback save.
  LiveReality.latencyMs = 77;
  JIX::s3d_OnPostProcessChanged(0);
  EXPECT_FALSE(Saved());
  LiveReality.ppBrightness = -2;
  JIX::s3d_OnPostProcessChanged(0);
  EXPECT_EQ(LiveReality.ppBrightness, -0.8);
  EXPECT_TRUE(Saved());
}

TEST_F(StereoCallbacks, StereoChangeSavesOnlyWhenItsBlockDiffersFromTheLastSeen) {
  // The first call compares with the defaults: unchanged, nothing saved.
  LiveReality.latencyMs = 77;
  JIX::s3d_OnStereoSettingsChanged(0);
  EXPECT_FALSE(Saved());
  LiveReality.anaglyphDeghost = 0.25;
  JIX::s3d_OnStereoSettingsChanged(0);
  ASSERT_TRUE(Saved());
  EXPECT_EQ(OnDisk().anaglyphDeghost, 0.25);
  fs::remove(dir_ / "Reality.dat");
  LiveReality.latencyMs = 78;
  JIX::s3d_OnStereoSettingsChanged(0);
  EXPECT_FALSE(Saved()) << "same block as last seen";
}

TEST_F(StereoCallbacks, ResetsOfPostProcessingAndTheMainLight) {
  LiveReality.postProcess = 1;
  LiveReality.ppContrast = 2;
  LiveReality.ppBrightness = 0.3;
  LiveReality.ppGamma = 0.5;
  LiveReality.ppSpare = 9;
  LiveReality.ppSaturation = 0;
  LiveSettings.colorPipeline[0] = 1.7;
  JIX::s3d_ResetPostProcess(0);
  const RealitySettings& r = LiveReality;
  EXPECT_EQ(r.postProcess, 0);
  EXPECT_EQ(r.ppContrast, 1.0);
  EXPECT_EQ(r.ppBrightness, 0.0);
  EXPECT_EQ(r.ppGamma, 1.0);
  EXPECT_EQ(r.ppSpare, 0.0);
  EXPECT_EQ(r.ppSaturation, 1.0);
  EXPECT_EQ(LiveSettings.colorPipeline[0], 1.7) << "the new renderer's values stay while it does not draw";
  EXPECT_FALSE(Saved()) << "a reset does not save";

  // While the new renderer draws it owns the colour pipeline: its values are
  // reset and the stereo output's stay, whatever the table's local state. The
  // stereo output leaves post-processing to it only in its own mode (2).
  RE::RendererCreated = RE::DrawsThisFrame = true;
  for (const int local : {1, 2}) {
    LiveSettings.localNrState = local;
    LiveReality.postProcess = 1;
    LiveReality.ppContrast = 2;
    // A value that differs from all nine defaults, so an entry the reset passes over is noticed.
    for (double& v : LiveSettings.colorPipeline) v = 5;
    EXPECT_EQ(JIX::s3d_PostProcessOn(), local != 2) << local;
    JIX::s3d_ResetPostProcess(0);
    const double pipeline[9] = {2.2, 1.0, 1.0, 1.0, 0.4, 0.0, 1.0, 1.0, 1.0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(LiveSettings.colorPipeline[i], pipeline[i]) << local << " " << i;
    EXPECT_EQ(LiveReality.postProcess, 1) << local;
    EXPECT_EQ(LiveReality.ppContrast, 2.0) << local;
  }
  RE::RendererCreated = RE::DrawsThisFrame = false;
  // localNrState is still 2 from the loop, but once the new renderer no longer draws, that mode
  // does not hold post-processing back.
  EXPECT_TRUE(JIX::s3d_PostProcessOn());

  // The forced setting, the host's arcade mode and the expected lock: either of the first two
  // alone locks the light position, and the reset returns the lock it has set.
  for (const auto& [forced, host, lock] : {std::tuple{0, 0, 0}, std::tuple{1, 0, 1}, std::tuple{0, 1, 1}}) {
    Settings& s = LiveSettings;
    // Filled with values that are no defaults before each round, so the checks see the work of
    // this call and not what the previous round left.
    s.mainLightPos[0] = s.mainLightPos[1] = s.mainLightPos[2] = 3;
    s.lightSize = s.lightDiffuse = s.lightSpecular = s.ambient = 9;
    for (double& a : s.attenuation1) a = 7;
    for (double& a : s.attenuation2) a = 7;
    LiveReality.forceArcadeMode = forced;
    HostPlayerSettings.ArcadeMode = host;
    EXPECT_EQ(JIX::ResetMainLightDefaults(0), lock);
    EXPECT_EQ(s.lockLightPosition, lock);
    EXPECT_EQ(s.mainLightPos[0], 0.0);
    EXPECT_EQ(s.mainLightPos[1], 500.0);
    EXPECT_EQ(s.mainLightPos[2], 650.0);
    EXPECT_EQ(s.lightSize, 1.0);
    EXPECT_EQ(s.lightDiffuse, 1.0);
    EXPECT_EQ(s.lightSpecular, 0.75);
    EXPECT_EQ(s.ambient, 0.125);
    for (const double* a : {s.attenuation1, s.attenuation2}) {
      EXPECT_EQ(a[0], 1.0);
      EXPECT_EQ(a[1], 0.0);
      EXPECT_EQ(a[2], 0.0);
    }
  }
}

}  // namespace
