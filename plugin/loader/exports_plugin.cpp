// Exports plug-ins draw and hook with: presenting a frame, interceptions in
// the plug-in's own transaction, and text in a font of the plug-in's.
#include <cmath>
#include <cstring>

#include "JIX.h"
#include "detours.h"
#include "entry/debug_log.h"
#include "entry/interceptions.h"
#include "loader/plugin_menus.h"
#include "rejix/font.h"
#include "rejix/texture.h"
#include "rejix/tools.h"

namespace {
// The font all the text exports below share. It stays null until a font is created or StyledFont
// picks the default.
ReJIX::RE::IFont* g_font = nullptr;

// Falls back to the default font and keeps it as the current one. Only the style and cursor calls
// do this; measuring, printing, clipping and flushing do nothing while no font was chosen.
ReJIX::RE::IFont* StyledFont() {
  if (!g_font) g_font = ReJIX::RE::GetDefaultFont();
  return g_font;
}

// Swaps red and blue: the plug-in's colour has red in the lowest byte, the font wants it above
// green. 0x80FF4020 becomes 0x802040FF.
uint32_t Argb(int rgba) {
  const uint32_t v = static_cast<uint32_t>(rgba);
  const uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF, a = (v >> 24) & 0xFF;
  return (a << 24) | (r << 16) | (g << 8) | b;
}
}  // namespace

namespace plugins {
// Drops the pointer without deleting the font; the next style or cursor call starts again from the
// default.
void ForgetPluginFont() { g_font = nullptr; }
BOOL RealSwap(HDC dc) { return Real_SwapBuffers ? Real_SwapBuffers(dc) : FALSE; }
}  // namespace plugins

extern "C" {

BOOL JIX_SwapBuffers(HDC dc) { return plugins::PresentFrame(dc); }

// Detours accepts this only between DetourTransactionBegin and the commit, which the plug-in calls
// itself. Nothing is returned, so an error is shown in a message box.
void JIX_AttachDetour(void** target, void* detour) {
  if (LONG e = DetourAttach(target, detour); e != NO_ERROR) JIX_MessageBox("detour err: %x", unsigned(e));
}

LONG JIX_DetachDetour(void** target, void* detour) { return DetourDetach(target, detour); }

void JIX_CreateFonts(const unsigned char* image, int size, const char* description) {
  if (!image || size <= 0 || !description) return;
  ReJIX::Tools::CImage decoded;
  if (!decoded.Decode(image, std::size_t(size))) {
    JIX_hudDebug("plug-in font: the image cannot be read");
    return;
  }
  // The new font becomes current only if the description parses; after either failure the previous
  // one stays in use.
  auto* texture = new ReJIX::RE::Texture2D(&decoded);
  if (ReJIX::RE::IFont* font = ReJIX::RE::IFont::CreateFonts(texture, description))
    g_font = font;
  else
    JIX_hudDebug("plug-in font: the description cannot be read");
}

void JIX_SetFontStyle(float size, float angle, int textColour, int outlineColour, int shadowColour, int edge0,
                      int edge1, int edge2, int edge3, float shadowX, float shadowY, float spacing) {
  ReJIX::RE::IFont* font = StyledFont();
  if (!font) return;
  // fmod keeps the sign of its argument, hence the correction below: -450 becomes -90 and then
  // 270.
  angle = std::fmod(angle, 360.0f);
  if (angle < 0) angle += 360.0f;
  ReJIX::RE::FontStyle& s = font->style;
  s.size = size;
  s.angle = angle;
  s.colors[0] = Argb(textColour);
  s.colors[1] = Argb(outlineColour);
  s.colors[2] = Argb(shadowColour);
  const int edges[4] = {edge0, edge1, edge2, edge3};
  // Only the low byte of each edge is kept, so 300 becomes 44.
  for (int k = 0; k < 4; ++k) s.edges[k] = static_cast<uint8_t>(edges[k] & 0xFF);
  s.shadowX = shadowX;
  s.shadowY = shadowY;
  s.spacing = spacing;
}

void JIX_SetCursor(float x, float y) {
  if (ReJIX::RE::IFont* font = StyledFont()) font->SetCursor(x, y);
}

float JIX_CalcWidth(const char* text, int n) { return g_font && text ? g_font->CalcWidth(text, n) : 0.0f; }

void JIX_Print(const char* text, int n) {
  if (g_font && text) g_font->Print(text, n);
}

void JIX_Flush(void) {
  if (g_font) g_font->Flush();
}

void JIX_Clip(int, float x, float y, float w, float h) {
  // The font takes opposite corners, not a size: x 10 and w 100 give a right edge of 110. The
  // first argument is ignored.
  if (g_font) g_font->Clip(x, y, x + w, y + h);
}

void JIX_PrintScroll(const char* text, int offset, int width) {
  if (g_font && text) g_font->PrintScrolled(text, 0, float(offset), float(width));
}

}  // extern "C"
