// The font family of JIX's exported interface: text in a font of the
// plug-in's own (or JIX's default font once the plug-in styles it), drawn
// through the rendering library. Host rendering thread only.
#include <cmath>
#include <cstring>

#include "JIX.h"
#include "core/debug_log.h"
#include "core/export_guard.h"
#include "loader/plugin_menus.h"
#include "rejix/font.h"
#include "rejix/texture.h"
#include "rejix/tools.h"

namespace {
// The font that the exports below share. It is null until a plug-in creates one or first sets a
// style or cursor.
ReJIX::RE::IFont* g_font = nullptr;

// Adopts the default font when there is none and keeps it, so later prints, clips and flushes find
// it. A style set this way changes the default font object itself.
ReJIX::RE::IFont* StyledFont() {
  if (!g_font) g_font = ReJIX::RE::GetDefaultFont();
  return g_font;
}

// Swaps the red and blue bytes: the input has red in its low byte, the result has blue there.
// 0x11223344 becomes 0x11443322.
uint32_t Argb(int rgba) {
  const uint32_t v = static_cast<uint32_t>(rgba);
  const uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF, a = (v >> 24) & 0xFF;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Runs the body only if a font is already set; unlike StyledFont it does not fall back to the
// default, so printing before any styling does nothing.
template <typename F>
void WithFont(const char* function, F&& body) {
  plugins::ExportGuard(function, [&] {
    if (g_font) body(*g_font);
  });
}
}  // namespace

namespace plugins {
// Drops the pointer without deleting the font; the next style or cursor call starts again from the
// default font.
void ForgetPluginFont() { g_font = nullptr; }
}  // namespace plugins

extern "C" {

void JIX_CreateFonts(const unsigned char* image, int size, const char* description) {
  plugins::ExportGuard("JIX_CreateFonts", [&] {
    if (!image || size <= 0 || !description) return;
    ReJIX::Tools::CImage decoded;
    if (!decoded.Decode(image, std::size_t(size))) {
      JIX_hudDebug("plug-in font: the image cannot be read");
      return;
    }
    // The font takes the texture, also when it refuses the description.
    auto* texture = new ReJIX::RE::Texture2D(&decoded);
    // g_font changes only on success, so a refused description leaves the earlier font in use.
    if (ReJIX::RE::IFont* font = ReJIX::RE::IFont::CreateFonts(texture, description))
      g_font = font;
    else
      JIX_hudDebug("plug-in font: the description cannot be read");
  });
}

void JIX_SetFontStyle(float size, float angle, int textColour, int outlineColour, int shadowColour, int edge0,
                      int edge1, int edge2, int edge3, float shadowX, float shadowY, float spacing) {
  plugins::ExportGuard("JIX_SetFontStyle", [&] {
    ReJIX::RE::IFont* font = StyledFont();
    if (!font) return;
    // fmod keeps the sign of its input, hence the correction below: -90 becomes 270, and 725
    // becomes 5.
    angle = std::fmod(angle, 360.0f);
    if (angle < 0) angle += 360.0f;
    ReJIX::RE::FontStyle& s = font->style;
    s.size = size;
    s.angle = angle;
    s.colors[0] = Argb(textColour);
    s.colors[1] = Argb(outlineColour);
    s.colors[2] = Argb(shadowColour);
    const int edges[4] = {edge0, edge1, edge2, edge3};
    // Only the low byte is kept: 256 becomes 0 and -1 becomes 255.
    for (int k = 0; k < 4; ++k) s.edges[k] = static_cast<uint8_t>(edges[k] & 0xFF);
    s.shadowX = shadowX;
    s.shadowY = shadowY;
    s.spacing = spacing;
  });
}

void JIX_SetCursor(float x, float y) {
  plugins::ExportGuard("JIX_SetCursor", [&] {
    if (ReJIX::RE::IFont* font = StyledFont()) font->SetCursor(x, y);
  });
}

float JIX_CalcWidth(const char* text, int n) {
  // Measures 0 for null text or while no font is set.
  return plugins::ExportGuard("JIX_CalcWidth", 0.0f,
                              [&] { return g_font && text ? g_font->CalcWidth(text, n) : 0.0f; });
}

void JIX_Print(const char* text, int n) {
  WithFont("JIX_Print", [&](ReJIX::RE::IFont& f) {
    if (text) f.Print(text, n);
  });
}

void JIX_Flush(void) {
  WithFont("JIX_Flush", [](ReJIX::RE::IFont& f) { f.Flush(); });
}

void JIX_Clip(int, float x, float y, float w, float h) {
  // The font takes two corners, not a size: x 10 with w 200 gives a right edge of 210. The first
  // parameter is ignored.
  WithFont("JIX_Clip", [&](ReJIX::RE::IFont& f) { f.Clip(x, y, x + w, y + h); });
}

void JIX_PrintScroll(const char* text, int offset, int width) {
  WithFont("JIX_PrintScroll", [&](ReJIX::RE::IFont& f) {
    if (text) f.PrintScrolled(text, 0, float(offset), float(width));
  });
}

}  // extern "C"
