// Distance-field text. Print queues text in the caller's coordinates (x to
// the right, y up; a position is the left end of the first line's
// baseline); Flush draws the queue through the GL matrices current at that
// time (compatibility contexts) and empties it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rejix/api.h"

namespace ReJIX::RE {

class Texture2D;
class IFont;
VORDEX_API IFont* GetDefaultFont();

// The style that Print records with each text. Colours are 0xAARRGGBB.
struct FontStyle {
  float size = 32.0f;   // em height in caller units
  float angle = 0.0f;   // degrees, counter-clockwise about the print position
  uint32_t colors[3] = {0xFFFFFFFFu, 0xFF000000u, 0x00000000u};  // text, outline, shadow
  // Distance-field levels (128 is the glyph's own edge, lower is further
  // out): where the outline starts, where the text colour starts, then the
  // softness of the text edge and of the outline edge (0 = as sharp as the
  // screen allows).
  uint8_t edges[4] = {128, 128, 0, 0};
  float shadowX = 0.0f;  // drop-shadow offset, in ems
  float shadowY = 0.0f;
  float spacing = 0.0f;  // extra advance per character, in ems
};

struct FontGlyph {
  uint32_t code = 0;
  int x = 0, y = 0, w = 0, h = 0;  // atlas rectangle, y down from the top row
  float xoff = 0, yoff = 0;        // quad's top-left from the pen, y down, pixels
  float advance = 0;               // pixels
};

class VORDEX_API IFont {
 public:
  // A font over an atlas texture and its description (see font_atlas.cpp:
  // "common size=.. line=.. base=.. spread=.. w=.. h=.." and one
  // "char id=.. x=.. y=.. w=.. h=.. xoff=.. yoff=.. adv=.." per glyph).
  // Takes the texture (deleted with the font). Null for a bad description.
  // The font belongs to the library until ReleaseFonts.
  static IFont* CreateFonts(Texture2D* texture, const char* description);

  FontStyle style;

  // Width of the text's widest line (n 0: up to the terminator, else at
  // most n characters) at the current style.
  float CalcWidth(const char* text, int n = 0) const;
  float LineHeight() const;
  // Cursor for printing without a position; x is moved left by `align`
  // (pass a measured width to end the text at x).
  void SetCursor(float x, float y, float align = 0.0f);
  float CursorX() const { return cursor_x_; }
  float CursorY() const { return cursor_y_; }
  // Queues the text at (x, y) when `at_position`, else at the cursor, which
  // then moves behind it ("\n" returns to the line's left end, one line
  // down). Returns the width of the widest line.
  float Print(const char* text, int n = 0, bool at_position = false, float x = 0.0f,
              float y = 0.0f);
  // Prints at the cursor inside a window `width` wide: the text is moved
  // left by `offset`, wrapping round after its own width plus one em, and
  // cut at the window's sides.
  void PrintScrolled(const char* text, int n, float offset, float width);
  // Clip rectangle for later prints (caller units, before rotation);
  // NoClip ends it.
  void Clip(float x0, float y0, float x1, float y1);
  void NoClip();
  // Draws every queued text and empties the queue. Restores the GL state it
  // changes. Needs a current context.
  void Flush();
  void ClearQueue();
  std::size_t QueuedGlyphs() const;

  const FontGlyph* Glyph(uint32_t code) const;
  float PixelSize() const { return pixel_size_; }
  // Distance-field margin around every glyph's ink in the atlas, pixels.
  float Spread() const { return spread_; }

  ~IFont();
  IFont(const IFont&) = delete;
  IFont& operator=(const IFont&) = delete;

  struct Impl;

 private:
  friend IFont* GetDefaultFont();
  IFont();
  bool Parse(const char* description);

  std::unique_ptr<Impl> impl_;
  float pixel_size_ = 0, line_ = 0, base_ = 0, spread_ = 0;
  int atlas_w_ = 0, atlas_h_ = 0;
  float cursor_x_ = 0, cursor_y_ = 0, line_start_x_ = 0;
  bool clip_on_ = false;
  float clip_[4] = {0, 0, 0, 0};
};

// The library's own font (DejaVu Sans, baked at build time). Null only when
// the built-in atlas cannot be read.
VORDEX_API IFont* GetDefaultFont();
// Deletes every font and its GL objects (GetDefaultFont makes a new one).
VORDEX_API void ReleaseFonts();

}  // namespace ReJIX::RE
