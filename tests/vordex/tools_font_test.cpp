// Textures and the distance-field font on real Mesa: text is printed,
// flushed and read back as pixels.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include <assimp/IOSystem.hpp>

#include "gl_fixture.h"
#include "rejix/engine.h"
#include "rejix/font.h"
#include "rejix/texture.h"
#include "rejix/tools.h"

using ReJIX::RE::FontStyle;
using ReJIX::RE::GetDefaultFont;
using ReJIX::RE::IFont;
using ReJIX::RE::Texture2D;
using ReJIX::Tools::CImage;

namespace {

// Draws text and textures into a small GL window and judges them by the pixels and GL state read
// back. Print only queues glyphs and Flush draws them, so the font tests print, flush and then
// look with LitBox or ReadPixel. The default font is shared between tests; the FontTest fixture
// therefore sets a known style, clip and queue before a test and puts the style back afterwards.
// The texture tests open windows of their own, and the test of bad descriptions needs none.
// Coordinates grow upward from the bottom left corner, for printing as well as for reading.
constexpr int kW = 256, kH = 128;

// The corners start inverted, so the first pixel found sets all four. They are inclusive: x1 - x0
// is one less than the width. An empty box keeps the starting values, so check empty() before
// using them.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int count = 0;
  bool empty() const { return count == 0; }
};

// Pixels whose red channel is above `level`.
Box LitBox(int level = 128) {
  std::vector<uint8_t> px(kW * kH * 4);
  // Rows without padding, bottom row first, so pixel (x, y) starts at (y * kW + x) * 4; (10, 2) is
  // at (512 + 10) * 4 = 2088. Only red is looked at, so blue or green ink does not count.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  Box b;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (px[(y * kW + x) * 4] > level) {
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        ++b.count;
      }
  return b;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(font_, nullptr);
    saved_ = font_->style;
    // Starts from the default style, so angle, spacing, edges and shadow offsets changed by a test
    // do not carry over. Colours have alpha in the top byte, then red, green and blue.
    FontStyle plain;
    plain.size = 48;
    plain.colors[0] = 0xFFFFFFFF;
    plain.colors[1] = 0x00000000;  // no outline
    plain.colors[2] = 0x00000000;  // no shadow
    font_->style = plain;
    font_->NoClip();
    font_->ClearQueue();
    gltest::SetPixelSpace(kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override { font_->style = saved_; }

  // Where the stem of "I" printed at (x, y) stands, from the glyph metrics.
  float StemX(float x) const {
    // Glyph metrics are in atlas pixels and s scales them to the current style size, so set the
    // size before calling this. With s = 2, xoff = 1 and w = 8 the middle is at x + (1 + 4) * 2 =
    // x + 10.
    const auto* g = font_->Glyph('I');
    const float s = font_->style.size / font_->PixelSize();
    return x + (g->xoff + g->w / 2.0f) * s;
  }

  gltest::GlWindow window_{kW, kH};
  IFont* font_ = GetDefaultFont();
  FontStyle saved_;
};

}  // namespace

TEST_F(FontTest, MeasuresWithoutGl) {
  IFont* f = font_;
  EXPECT_EQ(f->CalcWidth(""), 0.0f);
  EXPECT_EQ(f->CalcWidth(nullptr), 0.0f);
  const float ii = f->CalcWidth("ii"), ww = f->CalcWidth("WW");
  EXPECT_GT(ii, 0.0f);
  EXPECT_GT(ww, 2 * ii);
  EXPECT_FLOAT_EQ(f->CalcWidth("WWii", 2), ww) << "n limits the characters";
  EXPECT_FLOAT_EQ(f->CalcWidth("ii\nWW\ni"), ww) << "the widest line";
  EXPECT_FLOAT_EQ(f->CalcWidth("\x81"), f->CalcWidth("?")) << "unknown characters show as '?'";
  f->style.size = 96;
  EXPECT_NEAR(f->CalcWidth("WW"), 2 * ww, 1e-3);
  f->style.spacing = 0.5f;  // half an em between characters
  // The spacing comes once between the two characters and not after the last: 0.5 * 96 = 48. The
  // line height expected next is 96 * 37 / 32 = 111.
  EXPECT_NEAR(f->CalcWidth("WW"), 2 * ww + 48, 1e-3);
  EXPECT_NEAR(f->LineHeight(), 96 * 37.0f / 32.0f, 2.0f);
}

// Texts are in the Windows-1252 code page: every printable character of it
// has a glyph of its own, those of 128-159 (bullet, dashes, quotes, ...)
// among them; the bytes it leaves undefined show as '?'.
TEST_F(FontTest, EveryCharacterOfTheCodePageHasItsOwnGlyph) {
  const ReJIX::RE::FontGlyph* unknown = font_->Glyph('?');
  ASSERT_NE(unknown, nullptr);
  // Starts after the space, which has no ink. Glyphs are compared by address: sharing the one of
  // '?' means the character is unknown. Hence '?' itself is left out below, and so is 0xA0, the
  // no-break space.
  for (int c = 33; c < 256; ++c) {
    SCOPED_TRACE(c);
    const ReJIX::RE::FontGlyph* g = font_->Glyph(uint32_t(c));
    ASSERT_NE(g, nullptr);
    const bool undefined = c == 127 || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
    if (undefined) {
      EXPECT_EQ(g, unknown);
    } else if (c != '?' && c != 0xA0) {
      EXPECT_NE(g, unknown);
      EXPECT_GT(g->w * g->h, 0) << "ink";
    }
  }
}

TEST_F(FontTest, PrintsWhereAsked) {
  font_->Print("I", 0, true, 100, 40);
  EXPECT_EQ(font_->QueuedGlyphs(), 1u);
  font_->Flush();
  EXPECT_EQ(font_->QueuedGlyphs(), 0u);
  const Box b = LitBox();
  ASSERT_FALSE(b.empty());
  // A capital stands on the baseline and reaches about three quarters of
  // an em up.
  EXPECT_NEAR(b.y0, 40, 2);
  // At size 48 the letter is about 35 pixels high, so it covers roughly y 40 to 75. The samples at
  // y 55 below fall well inside it.
  EXPECT_NEAR(b.y1 - b.y0, 0.73 * 48, 4);
  const float stem = StemX(100);
  EXPECT_LE(b.x0, stem);
  EXPECT_GE(b.x1, stem);
  EXPECT_LT(b.x1 - b.x0, 12) << "a narrow stem";
  EXPECT_EQ(gltest::ReadPixel(int(stem), 55), gltest::kWhite);
  // 15 pixels from the middle is clear of the stem, whose whole width was just checked to be under
  // 12.
  EXPECT_EQ(gltest::ReadPixel(int(stem) + 15, 55)[0], 0);
  EXPECT_EQ(gltest::ReadPixel(int(stem), 30)[0], 0) << "nothing below the baseline";
}

TEST_F(FontTest, ColoursMatricesAndClip) {
  // The text colour, and the model-view current at Flush.
  font_->style.colors[0] = 0xFFFF0000;  // red
  font_->Print("I", 0, true, 20, 40);
  glMatrixMode(GL_MODELVIEW);
  // Moved after Print but before Flush: the glyph queued at x = 20 has to appear at 120, and
  // nothing may be left at 20.
  glTranslatef(100, 0, 0);
  font_->Flush();
  glLoadIdentity();
  EXPECT_EQ(gltest::ReadPixel(int(StemX(120)), 55), gltest::kRed);
  EXPECT_EQ(gltest::ReadPixel(int(StemX(20)), 55)[0], 0);

  // A clip rectangle that leaves the text out draws nothing.
  glClear(GL_COLOR_BUFFER_BIT);
  font_->Clip(0, 0, 50, 128);
  font_->Print("I", 0, true, 150, 40);
  font_->Flush();
  // The low level of 10 also catches faint traces that the usual 128 would miss.
  EXPECT_TRUE(LitBox(10).empty());
  // And one that cuts a glyph in two keeps only its lower half.
  font_->Clip(0, 0, 256, 55);
  font_->Print("I", 0, true, 150, 40);
  font_->Flush();
  const Box half = LitBox();
  ASSERT_FALSE(half.empty());
  EXPECT_LE(half.y1, 55);
  EXPECT_NEAR(half.y0, 40, 2);
}

TEST_F(FontTest, OutlineAndShadow) {
  font_->style.colors[0] = 0xFFFF0000;  // red text
  font_->style.colors[1] = 0xFF0000FF;  // blue outline
  // With edges[0] at 80 and edges[1] at 128 a band is left around the stem for the outline colour.
  font_->style.edges[0] = 80;           // outline reaches further out than the text
  font_->style.edges[1] = 128;
  font_->Print("I", 0, true, 100, 40);
  font_->Flush();
  const int stem = int(StemX(100));
  EXPECT_EQ(gltest::ReadPixel(stem, 55), gltest::kRed);
  // Beside the stem the outline shows.
  bool blue = false;
  // Looks at several distances, since neither the stem's width nor the band's is fixed here and
  // blended edge pixels do not match pure blue.
  for (int dx = 2; dx < 9; ++dx)
    if (gltest::ReadPixel(stem + dx, 55) == gltest::kBlue) blue = true;
  EXPECT_TRUE(blue);

  glClear(GL_COLOR_BUFFER_BIT);
  font_->style.colors[1] = 0;
  font_->style.edges[0] = 128;
  font_->style.colors[2] = 0xFF00FF00;  // green shadow, a quarter em right and down
  // A quarter of 48 is 12 pixels. A positive shadowY goes down while y grows upward, so the shadow
  // is sampled at stem + 12 and 60 - 12 = 48.
  font_->style.shadowX = 0.25f;
  font_->style.shadowY = 0.25f;
  font_->Print("I", 0, true, 100, 40);
  font_->Flush();
  EXPECT_EQ(gltest::ReadPixel(stem, 60), gltest::kRed) << "text over its shadow";
  EXPECT_EQ(gltest::ReadPixel(stem + 12, 60 - 12), gltest::kGreen);
}

TEST_F(FontTest, CursorLinesAndRotation) {
  // The third argument is the width of the line: the cursor starts that far left of 200, and a
  // newline returns to this left end. "II" therefore ends at exactly 200 again, while the shorter
  // "I" ends before it.
  font_->SetCursor(200, 120, font_->CalcWidth("II"));
  EXPECT_FLOAT_EQ(font_->CursorX(), 200 - font_->CalcWidth("II"));
  font_->Print("\nII");
  const float line = font_->LineHeight();
  EXPECT_NEAR(font_->CursorY(), 120 - line, 1e-3);
  EXPECT_NEAR(font_->CursorX(), 200, 1e-3) << "right-aligned at x";
  font_->Print("\nI");  // back to the left end, one line down
  EXPECT_NEAR(font_->CursorY(), 120 - 2 * line, 1e-3);
  font_->Flush();
  const Box b = LitBox();
  ASSERT_FALSE(b.empty());
  EXPECT_LE(b.x1, 200);
  EXPECT_GE(b.x0, 200 - font_->CalcWidth("II") - 1);
  EXPECT_LT(b.y1, 120 - line + 48);
  EXPECT_GE(b.y0, 120 - 2 * line - 2);

  // Turned a quarter about its position, a stem lies flat, left of it.
  glClear(GL_COLOR_BUFFER_BIT);
  // Positive angles turn counter-clockwise: the letter's upward direction becomes leftward, so its
  // box is wide and ends near x = 128, with 2 pixels allowed for soft edges.
  font_->style.angle = 90;
  font_->Print("I", 0, true, 128, 64);
  font_->Flush();
  const Box r = LitBox();
  ASSERT_FALSE(r.empty());
  EXPECT_GT(r.x1 - r.x0, 2 * (r.y1 - r.y0));
  EXPECT_LE(r.x1, 130);
}

TEST_F(FontTest, ScrolledPrintStaysInItsWindow) {
  font_->SetCursor(60, 40);
  // The window is 80 wide from the cursor at 60, so ink has to stay within x 60 to 140.
  font_->PrintScrolled("IIIIIIIIII", 0, 13.0f, 80.0f);
  font_->Flush();
  const Box b = LitBox();
  ASSERT_FALSE(b.empty());
  EXPECT_GE(b.x0, 60);
  EXPECT_LE(b.x1, 140);
}

TEST_F(FontTest, FlushRestoresGlState) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // These settings differ from the GL defaults, so a Flush that merely reset to defaults would be
  // noticed. The variables read below also start at values that would fail if a query wrote
  // nothing.
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  font_->Print("abc", 0, true, 10, 10);
  font_->Flush();
  GLint bound = 0, program = -1, src = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  EXPECT_EQ(GLuint(bound), tex);
  EXPECT_EQ(program, 0);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(src, GL_ONE);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDisable(GL_DEPTH_TEST);
  glDeleteTextures(1, &tex);
}

TEST_F(FontTest, ReleasedFontsComeBack) {
  ReJIX::RE::ReleaseFonts();
  // The old pointer is dead after ReleaseFonts, and TearDown also writes through font_, so it is
  // fetched anew. The new font lacks the fixture's style, hence the size is set again.
  font_ = GetDefaultFont();
  ASSERT_NE(font_, nullptr);
  font_->style.size = 48;
  font_->Print("I", 0, true, 100, 40);
  font_->Flush();
  EXPECT_EQ(gltest::ReadPixel(int(StemX(100)), 55)[0], 255);
}

// A plug-in font: its own atlas image and description.
TEST_F(FontTest, FontFromImageAndDescription) {
  // An 8 x 8 atlas: one glyph 'A', a filled square (inside far above 128).
  std::vector<uint8_t> grey(64, 0);
  for (int y = 1; y < 7; ++y)
    for (int x = 1; x < 7; ++x) grey[y * 8 + x] = 255;
  CImage image(8, 8, 1, 8, grey.data());
  auto* tex = new Texture2D(&image, Texture2D::kLinear | Texture2D::kClamp);
  ASSERT_NE(tex->id, 0u);
  IFont* f = IFont::CreateFonts(tex,
                                "common size=8 line=10 base=8 spread=2 w=8 h=8\n"
                                "char id=65 x=0 y=0 w=8 h=8 xoff=0 yoff=-8 adv=8\n");
  ASSERT_NE(f, nullptr);
  // The square fills atlas pixels 1 to 6, so at scale 8 it runs from 8 to 56 within the glyph, and
  // yoff = -8 puts the glyph's bottom on the baseline. The margin of 5 allows for linear
  // filtering, as one atlas pixel covers 8 on screen. Each advance is 8 * 8 = 64, so "AA" measures
  // 128.
  f->style.size = 64;  // 8 times the atlas
  f->style.colors[1] = 0;
  f->Print("A", 0, true, 50, 20);
  f->Flush();
  const Box b = LitBox();
  ASSERT_FALSE(b.empty());
  EXPECT_NEAR(b.x0, 50 + 8, 5);
  EXPECT_NEAR(b.x1, 50 + 56, 5);
  EXPECT_NEAR(b.y0, 20 + 8, 5);
  EXPECT_NEAR(b.y1, 20 + 56, 5);
  EXPECT_FLOAT_EQ(f->CalcWidth("AA"), 128);
  EXPECT_FLOAT_EQ(f->CalcWidth("A?A"), 128) << "without a '?' glyph unknown characters are skipped";
  delete f;
}

TEST(FontDescription, BadDescriptionsAreRefused) {
  // The later entries each spoil one value of a usable description: a glyph reaching past the
  // atlas (4 + 8 > 8), a code above 255, a negative position, a missing adv, a huge atlas width, a
  // size that is not a number and an enormous advance.
  const char* cases[] = {
      "",
      "garbage",
      "char id=65 x=0 y=0 w=8 h=8 xoff=0 yoff=-8 adv=8\n",  // no common line
      "common size=8 line=10 base=8 spread=2 w=8 h=8\n",  // no glyphs
      "common size=8 line=10 base=8 spread=2 w=8 h=8\nchar id=65 x=4 y=0 w=8 h=8 xoff=0 yoff=0 adv=8\n",
      "common size=8 line=10 base=8 spread=2 w=8 h=8\nchar id=300 x=0 y=0 w=1 h=1 xoff=0 yoff=0 adv=8\n",
      "common size=8 line=10 base=8 spread=2 w=8 h=8\nchar id=65 x=-1 y=0 w=1 h=1 xoff=0 yoff=0 adv=8\n",
      "common size=8 line=10 base=8 spread=2 w=8 h=8\nchar id=65 x=0 y=0 w=1 h=1 xoff=0 yoff=0\n",
      "common size=8 line=10 base=8 spread=2 w=99999999 h=8\nchar id=65 x=0 y=0 w=1 h=1 xoff=0 yoff=0 adv=1\n",
      "common size=nan line=10 base=8 spread=2 w=8 h=8\nchar id=65 x=0 y=0 w=1 h=1 xoff=0 yoff=0 adv=1\n",
      "common size=8 line=10 base=8 spread=2 w=8 h=8\nchar id=65 x=0 y=0 w=1 h=1 xoff=0 yoff=0 adv=1e30\n",
  };
  for (const char* d : cases) EXPECT_EQ(IFont::CreateFonts(nullptr, d), nullptr) << d;
  EXPECT_EQ(IFont::CreateFonts(nullptr, nullptr), nullptr);
}

TEST(Texture, UploadsImagesAndArrays) {
  gltest::GlWindow window(64, 64);
  // 2 x 2 B,G,R,A, top row first: red, green / blue, white.
  const uint8_t px[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
  CImage image(2, 2, 4, 8, const_cast<uint8_t*>(px));
  Texture2D tex(nullptr, 0);  // nearest, repeat, no mipmaps
  EXPECT_EQ(tex.id, 0u);
  ASSERT_TRUE(tex.SetImage(image));
  ASSERT_NE(tex.id, 0u);
  EXPECT_EQ(tex.width, 2);
  EXPECT_EQ(tex.channels, 4);
  uint8_t back[16] = {};
  glBindTexture(GL_TEXTURE_2D, tex.id);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(std::memcmp(back, px, 16), 0) << "the image's first row is the texture's first row";

  // Grey reads back as grey in every channel.
  const uint8_t g[4] = {10, 20, 30, 40};
  CImage grey(2, 2, 1, 2, const_cast<uint8_t*>(g));
  ASSERT_TRUE(tex.SetImage(grey));
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, tex.id);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gltest::SetPixelSpace(64, 64);
  glBegin(GL_QUADS);
  // Texture row 0 lies at the bottom of the quad, and each texel covers 32 x 32 pixels. Nearest
  // filtering keeps them apart, so (8, 8) shows the first grey, 10, and (56, 56) the last, 40.
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(1, 0), glVertex2f(64, 0);
  glTexCoord2f(1, 1), glVertex2f(64, 64);
  glTexCoord2f(0, 1), glVertex2f(0, 64);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  EXPECT_EQ(gltest::ReadPixel(8, 8), (gltest::Rgba{10, 10, 10, 255}));
  EXPECT_EQ(gltest::ReadPixel(56, 56), (gltest::Rgba{40, 40, 40, 255}));

  EXPECT_FALSE(tex.SetImage(CImage()));
  // Clears the id of a texture object that still exists; the object itself stays valid.
  ReJIX::RE::ReleaseAllTextures();
  EXPECT_EQ(tex.id, 0u);

  ReJIX::RE::Texture2DArray array;
  ASSERT_TRUE(array.SetEmpty(32, 16, 3));
  ASSERT_NE(array.id, 0u);
  GLint w = 0, h = 0, d = 0;
  glBindTexture(GL_TEXTURE_2D_ARRAY, array.id);
  glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_HEIGHT, &h);
  glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_DEPTH, &d);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(d, 3);
  EXPECT_FALSE(array.SetEmpty(0, 16, 1));
  EXPECT_FALSE(array.SetEmpty(1 << 20, 16, 1));
  EXPECT_FALSE(array.SetEmpty(16, 16, 1 << 20));
}

TEST(Texture, LoadsMembersOfAnArchive) {
  gltest::GlWindow window(16, 16);
  ReJIX::Tools::AlignedMemory archive;
  {
    std::unique_ptr<Assimp::IOSystem> zip(ReJIX::Tools::GetZipHandler(&archive));
    const uint32_t pixel = 0xFF336699;
    ReJIX::Tools::AlignedMemory tga;
    ASSERT_TRUE(ReJIX::Tools::EncodeTGA(CImage(1, 1, 4, 4, const_cast<uint32_t*>(&pixel)), tga));
    // The member is named .BMP but holds TGA data, so loading has to go by the content and not by
    // the name.
    ASSERT_TRUE(ReJIX::Tools::SaveFileFromMemory(tga, "BMP/269.BMP", zip.get()));
    ASSERT_TRUE(ReJIX::Tools::SaveFileFromMemory("junk", 4, "BMP/334.BMP", zip.get()));
  }
  std::unique_ptr<Assimp::IOSystem> zip(ReJIX::Tools::GetZipHandler(archive.data(), archive.size(), "rb"));
  ASSERT_TRUE(zip);
  Texture2D a(nullptr, 3), b(nullptr, 3), c(nullptr, 3);
  EXPECT_EQ(a.LoadTexture("BMP/269.BMP", zip.get()), 0);
  EXPECT_NE(a.id, 0u);
  // The results tell the failures apart: 2 for a member that is there but is no image, 1 for a
  // member that is not there.
  EXPECT_EQ(b.LoadTexture("BMP/334.BMP", zip.get()), 2);
  EXPECT_EQ(c.LoadTexture("BMP/452.BMP", zip.get()), 1);
  EXPECT_EQ(c.id, 0u);
}

// Ball packs and other archives: a texture larger than the limits the
// caller set is shrunk keeping its aspect; the picture stays.
TEST(Texture, ArchiveTexturesObeyTheOptimizeLimits) {
  gltest::GlWindow window(16, 16);
  const ReJIX::RE::OptimizeSettings saved = ReJIX::RE::Config::GetOptimize();
  // 256 x 64 PNG, B,G,R: left half red, right half blue.
  cv::Mat pic(64, 256, CV_8UC3, cv::Scalar(0, 0, 255));
  pic(cv::Rect(128, 0, 128, 64)).setTo(cv::Scalar(255, 0, 0));
  std::vector<uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", pic, png));
  ReJIX::Tools::AlignedMemory archive;
  {
    std::unique_ptr<Assimp::IOSystem> zip(ReJIX::Tools::GetZipHandler(&archive));
    ASSERT_TRUE(ReJIX::Tools::SaveFileFromMemory(png.data(), png.size(), "BMP/269.BMP", zip.get()));
  }
  std::unique_ptr<Assimp::IOSystem> zip(ReJIX::Tools::GetZipHandler(archive.data(), archive.size(), "rb"));
  ASSERT_TRUE(zip);

  struct Case {
    int maxW, maxH, width, height;
  };
  // The tighter limit sets the scale: 512 x 8 gives 8 / 64 = 1/8, hence 32 x 8. A limit of 0 means
  // none, so 200 x 0 scales by 200 / 256 to 200 x 50. Limits above the picture's size do not
  // enlarge it.
  for (const Case c : {Case{64, 64, 64, 16}, Case{512, 8, 32, 8}, Case{0, 0, 256, 64},
                       Case{100000, 100000, 256, 64}, Case{200, 0, 200, 50}}) {
    SCOPED_TRACE(testing::Message() << "limits " << c.maxW << " x " << c.maxH);
    ReJIX::RE::Config::GetOptimize() = {c.maxW, c.maxH};
    Texture2D tex(nullptr, 3);
    ASSERT_EQ(tex.LoadTexture("BMP/269.BMP", zip.get()), 0);
    EXPECT_EQ(tex.width, c.width);
    EXPECT_EQ(tex.height, c.height);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, tex.id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    std::vector<uint8_t> px(std::size_t(w) * std::size_t(h) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    const std::size_t row = std::size_t(h / 2) * std::size_t(w);
    // Samples the middle row at one and seven eighths of the width, far from the border between
    // the colours, where shrinking may blend them. For 32 x 8 these are columns 4 and 28, with the
    // border at 16.
    const uint8_t* left = &px[(row + std::size_t(w) / 8) * 3];
    const uint8_t* right = &px[(row + std::size_t(w) * 7 / 8) * 3];
    EXPECT_EQ(std::vector<int>(left, left + 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(std::vector<int>(right, right + 3), (std::vector<int>{0, 0, 255}));
  }
  ReJIX::RE::Config::GetOptimize() = saved;
}
