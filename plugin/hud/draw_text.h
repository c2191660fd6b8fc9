// Drawing mark-up texts (see markup.h for the codes) with one of two text
// back ends: the rendering library's distance-field font, or the host's own
// display-list font. Everything here runs on the host's render thread with
// the HUD projection current (1080 units across the screen, y up).
#pragma once
#include <cstdint>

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

// Calls of the host's glyph lists so far (each costs the driver a draw per
// glyph); measuring a character already measured in the context makes none.
int GlyphListCalls();
// The next measure reads the advances from the lists again (a game's new
// context may reuse an old handle).
void ForgetGlyphAdvances();

// Draws what the library font has queued (nothing with the list font).
void FlushText();

}  // namespace hud
