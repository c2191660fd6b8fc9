// Build-time tool: bakes a distance-field atlas of a TrueType font.
//   font_bake <font.ttf> <pixel size> <spread> <atlas.png> <description.txt>
// Glyphs are the printable characters of the Windows-1252 code page that
// texts are written in (Latin-1 but for 128-159: bullet, dashes, quotes,
// ...), each under its byte. In the
// atlas, 128 is the glyph's edge and values rise towards its inside. The
// description lists the atlas metrics and every glyph's rectangle, offset
// and advance in pixels (the format IFont::CreateFonts reads).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace {

struct Baked {
  unsigned code;
  int w, h, left, top;
  float advance;
  std::vector<unsigned char> pixels;
  int x = 0, y = 0;
};

// The character a byte of Windows-1252 stands for; 0 for none (the
// controls, 127 and the five bytes the code page leaves undefined).
unsigned CharacterOfByte(unsigned c) {
  static const unsigned short kRow80[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (c >= 0x80 && c < 0xA0) return kRow80[c - 0x80];
  return c < 32 || c == 127 ? 0 : c;
}

int Fail(const char* what) {
  std::fprintf(stderr, "font_bake: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Fail("usage: font_bake font.ttf size spread atlas.png description.txt");
  const int size = std::atoi(argv[2]);
  const int spread = std::atoi(argv[3]);
  if (size < 8 || size > 256 || spread < 2 || spread > 32) return Fail("bad size or spread");
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib)) return Fail("FreeType did not start");
  if (FT_New_Face(lib, argv[1], 0, &face)) return Fail("cannot open the font");
  FT_Int sdf_spread = spread;
  FT_Property_Set(lib, "sdf", "spread", &sdf_spread);
  FT_Property_Set(lib, "bsdf", "spread", &sdf_spread);
  if (FT_Set_Pixel_Sizes(face, 0, size)) return Fail("cannot size the font");

  std::vector<Baked> glyphs;
  for (unsigned code = 32; code < 256; ++code) {
    const unsigned character = CharacterOfByte(code);
    const FT_UInt index = character ? FT_Get_Char_Index(face, character) : 0;
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) continue;
    FT_GlyphSlot g = face->glyph;
    Baked b{code, 0, 0, 0, 0, g->advance.x / 64.0f, {}};
    if (g->outline.n_contours > 0 && FT_Render_Glyph(g, FT_RENDER_MODE_SDF) == 0) {
      b.w = int(g->bitmap.width);
      b.h = int(g->bitmap.rows);
      b.left = g->bitmap_left;
      b.top = g->bitmap_top;
      b.pixels.resize(std::size_t(b.w) * b.h);
      for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
          b.pixels[std::size_t(y) * b.w + x] = g->bitmap.buffer[y * g->bitmap.pitch + x];
    }
    glyphs.push_back(std::move(b));
  }
  if (glyphs.size() < 95) return Fail("the font lacks glyphs");

  // Shelf packing, tallest first, into the narrowest power-of-two square.
  std::vector<Baked*> order;
  for (Baked& b : glyphs) order.push_back(&b);
  std::sort(order.begin(), order.end(), [](const Baked* a, const Baked* b) {
    return a->h != b->h ? a->h > b->h : a->code < b->code;
  });
  int side = 128;
  for (;; side *= 2) {
    if (side > 4096) return Fail("atlas too large");
    int x = 1, y = 1, shelf = 0;
    bool fits = true;
    for (Baked* b : order) {
      if (x + b->w + 1 > side) {
        x = 1;
        y += shelf + 1;
        shelf = 0;
      }
      if (y + b->h + 1 > side) {
        fits = false;
        break;
      }
      b->x = x;
      b->y = y;
      x += b->w + 1;
      shelf = std::max(shelf, b->h);
    }
    if (fits) break;
  }
  cv::Mat atlas(side, side, CV_8UC1, cv::Scalar(0));
  for (const Baked& b : glyphs)
    for (int y = 0; y < b.h; ++y)
      for (int x = 0; x < b.w; ++x) atlas.at<unsigned char>(b.y + y, b.x + x) = b.pixels[std::size_t(y) * b.w + x];
  if (!cv::imwrite(argv[4], atlas)) return Fail("cannot write the atlas");

  FILE* out = std::fopen(argv[5], "w");
  if (!out) return Fail("cannot write the description");
  const float line = face->size->metrics.height / 64.0f;
  const float base = face->size->metrics.ascender / 64.0f;
  std::fprintf(out, "common size=%d line=%.2f base=%.2f spread=%d w=%d h=%d\n", size, line, base,
               spread, side, side);
  for (const Baked& b : glyphs)
    std::fprintf(out, "char id=%u x=%d y=%d w=%d h=%d xoff=%d yoff=%d adv=%.2f\n", b.code, b.x, b.y,
                 b.w, b.h, b.left, -b.top, b.advance);
  std::fclose(out);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
