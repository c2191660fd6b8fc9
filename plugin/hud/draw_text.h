// Drawing mark-up texts (see markup.h for the codes) with one of two text
// back ends: the rendering library's distance-field font, or the host's own
// display-list font. Everything here runs on the host's render thread with
// the HUD projection current (1080 units across the screen, y up).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hud/markup.h"

namespace hud {

// Back end choice: true the library's font, false the host's list font.
// DrawHud refreshes it every frame from the "Fonts" setting.
extern bool useEngineFont;
// While set, PrintText (and the exported printf functions) draw nothing.
extern bool textSuppressed;

// The style copied into the library font before each segment.
struct HudFontStyle {
  float size = 12.5f;
  float angle = 0.0f;
  uint8_t shadowColour[4] = {0, 0, 0, 192};  // red, green, blue, alpha
  float shadowX = 0.12f;
  float shadowY = 0.12f;
  // Extra advance between characters, in pixels of the font's own atlas size.
  float spacing = 3.0f;
};
extern HudFontStyle fontStyle;
extern uint8_t fontEdges[4];
extern float fontOutline;     // darkness of the outline colour
extern float fontPaddingTop;  // baseline offset, in font sizes
// Model-view distance per HUD unit, refreshed by each list-font call.
extern double listFontUnit;

// Size of the buffers the printing entries format and copy into.
inline constexpr int kPrintAtBuffer = 1024;
inline constexpr int kPrintTextBuffer = 10124;

// Draws a mark-up text whose first segment starts at (x, y); returns the
// width of the last segment (the text after the last code). The text is
// not changed. A colour code leaves its colour current after the call.
double DrawMarkupText(char* text, double x, double y, float size, bool shadow);
double DrawMarkupText(const char* text, double x, double y, float size, bool shadow);

// A plain segment as it lands on screen: its box in HUD units (the glyphs'
// advance across, their quads from top to bottom) and its characters.
struct DrawnText {
  double x0, y0, x1, y1;
  std::string text;
  int tag;        // drawnTag when it was drawn
  double height;  // TextHeight of its size, after drawnScale
};
// What is being drawn: a menu line's number on the page (from 0), or one of
// these.
enum DrawnTag {
  kDrawnOther = -1,
  kDrawnTrail = -2,
  kDrawnHelp = -3,
  kDrawnBanner = -4,
  kDrawnScrollMark = -5,  // the marks of a scrolled page's hidden lines
  kDrawnMessage = -6,
  kDrawnSelectionBar = -7,  // the selected line's bar: the column's width
};
extern int drawnTag;
// While set, every segment DrawMarkupText draws is added to it, in HUD
// units after `drawnScale` and `drawnOffset` (the small menu's scaling:
// point p lands at drawnScale x (p + drawnOffset)).
extern std::vector<DrawnText>* drawnTexts;
extern double drawnScale;
extern double drawnOffset[2];

// How far a segment's glyphs reach below and above the pen's y at a size,
// in HUD units, with the current back end: the host's glyph quads (all of
// one height), or the library font's ink of these characters.
struct GlyphReach {
  double below = 0, above = 0;
};
GlyphReach GlyphReachOf(const char* text, int length, float size);
// How tall a text of `size` is, in HUD units, with the current back end: the
// host's glyph cell with its list font, the em with the library's font.
double TextHeight(float size);
// The host's own text height in window pixels: it draws its glyph lists one
// list unit to a pixel, whatever the window's size.
double HostTextPixels();
// Reads the host's glyph quads' height anew by GL feedback (nothing is
// drawn). Needs the context that holds the host's lists.
void MeasureListGlyphs();

// Lays out a mark-up text as DrawMarkupText would draw it, measuring each
// segment once per `StartMeasureFrame` (widths grow with the size alone).
void LayoutMeasured(const char* text, double x, double y, float size, MarkupLayout& out);
void StartMeasureFrame();

// Formats into 1,024 characters (cut when longer) and draws the result.
// Nothing for a null format.
void PrintAt(int x, int y, float size, bool shadow, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// Draws a copy of the text (cut at 10,123 characters); nothing while
// textSuppressed is set or for a null text.
void PrintText(int x, int y, float size, bool shadow, const char* text);

// The back ends: one plain segment with its left end at (x, y); the width in
// HUD units. With x = y = -1 they only measure.
double DrawTextEngineFont(const char* text, double x, double y, float size, bool shadow);
double DrawTextListFont(const char* text, double x, double y, float size, bool shadow);

// The size at which the current back end draws a text as large, in HUD
// units, as `size` does in a window 1,024 pixels wide: the host's glyphs keep
// their pixel size, so in a narrower window they take more of the HUD. Texts
// placed at fixed HUD positions (the set-up views) keep their room with it.
float SizeAsIn1024(float size);

// Segments gathered between BeginTextBatch and EndTextBatch are drawn from
// the glyphs read from the host's lists; false calls the lists for every
// segment there too (the benchmark compares the two). Outside a batch the
// lists are called, as the host draws its own text.
extern bool batchListGlyphs;

// Between these the list font gathers the segments it can batch (every
// glyph read from the lists) and EndTextBatch draws them in one draw, in
// their order and colours; the model-view matrix must stay as it was at the
// start. Each draw costs the driver more the more draws a frame has, and an
// overlay of many segments drew one each.
void BeginTextBatch();
void EndTextBatch();

// Calls of the host's glyph lists so far (each costs the driver a draw per
// glyph); measuring a character already measured in the context makes none.
int GlyphListCalls();
// The next measure reads the advances from the lists again (a game's new
// context may reuse an old handle).
void ForgetGlyphAdvances();

// Draws what the library font has queued (nothing with the list font).
void FlushText();

}  // namespace hud
