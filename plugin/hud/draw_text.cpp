#include "hud/draw_text.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "settings/host_player_settings.h"
#include "hud/markup.h"
#include "rejix/font.h"
#include "windows.h"

namespace hud {

bool useEngineFont = true;
bool textSuppressed = false;
HudFontStyle fontStyle;
uint8_t fontEdges[4] = {20, 90, 50, 50};
float fontOutline = 0.2f;
float fontPaddingTop = 0.3f;
double listFontUnit = 1.0;

namespace {

using BackEnd = double (*)(const char*, double, double, float, bool);

BackEnd CurrentBackEnd() { return useEngineFont ? DrawTextEngineFont : DrawTextListFont; }

// Segments handed to a back end must be terminated; the longest segment is
// the longest text any entry draws.
char g_segment[kPrintTextBuffer + 1];

const char* Segment(const char* text, int length) {
  if (length > kPrintTextBuffer) length = kPrintTextBuffer;
  if (length < 0) length = 0;
  std::memcpy(g_segment, text, static_cast<std::size_t>(length));
  g_segment[length] = '\0';
  return g_segment;
}

class BackEndMeasure final : public TextMeasure {
 public:
  explicit BackEndMeasure(BackEnd draw) : draw_(draw) {}
  double Width(const char* text, int length, float size) override {
    return draw_(Segment(text, length), -1, -1, size, false);
  }

 private:
  BackEnd draw_;
};

uint32_t Argb(const uint8_t rgba[4]) {
  return (uint32_t(rgba[3]) << 24) | (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) |
         uint32_t(rgba[2]);
}

uint8_t Channel(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

// Modelview translation along x plus y: how far a step moved the pen on
// screen, whichever way the HUD is turned.
double TranslationSum() {
  GLfloat m[16] = {};
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  return double(m[12]) + double(m[13]);
}

int g_glyphListCalls = 0;

// The host's glyph lists (character c is list c - 31) at the current pen.
void CallGlyphLists(const char* text, GLsizei length) {
  ++g_glyphListCalls;
  glPushAttrib(GL_LIST_BIT);
  glListBase(static_cast<GLuint>(-31));
  glCallLists(length, GL_UNSIGNED_BYTE, text);
  glPopAttrib();
}

// Each glyph list's advance in the list's own units, read from the driver
// once per character and context: calling the lists costs the driver a draw
// per glyph, and the overlays measure every segment they lay out.
struct GlyphAdvances {
  HGLRC context = nullptr;
  bool known[256] = {};
  double advance[256] = {};
};
GlyphAdvances g_advances;

double GlyphAdvance(unsigned char c) {
  const HGLRC context = wglGetCurrentContext();
  if (g_advances.context != context) {
    g_advances = GlyphAdvances{};
    g_advances.context = context;
  }
  if (!g_advances.known[c]) {
    glDepthFunc(GL_NEVER);
    glPushMatrix();
    glLoadIdentity();
    const char one[1] = {static_cast<char>(c)};
    CallGlyphLists(one, 1);
    g_advances.advance[c] = TranslationSum();
    glPopMatrix();
    g_advances.known[c] = true;
  }
  return g_advances.advance[c];
}

}  // namespace

double DrawMarkupText(const char* text, double x, double y, float size, bool shadow) {
  static MarkupLayout layout;
  if (!text) return 0;
  const BackEnd draw = CurrentBackEnd();
  BackEndMeasure measure(draw);
  LayoutMarkup(text, x, y, size, measure, layout);
  NoteMarkupTag(layout);
  for (const MarkupRun& run : layout.runs) {
    if (run.hasColour) glColor4ub(run.colour.r, run.colour.g, run.colour.b, run.colour.a);
    draw(Segment(run.text, run.length), run.x, run.y, run.size, shadow);
  }
  if (layout.colourSet)
    glColor4ub(layout.colour.r, layout.colour.g, layout.colour.b, layout.colour.a);
  return layout.lastWidth;
}

double DrawMarkupText(char* text, double x, double y, float size, bool shadow) {
  return DrawMarkupText(static_cast<const char*>(text), x, y, size, shadow);
}

void PrintAt(int x, int y, float size, bool shadow, const char* format, ...) {
  if (!format) return;
  static char buffer[kPrintAtBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  DrawMarkupText(buffer, x, y, size, shadow);
}

void PrintText(int x, int y, float size, bool shadow, const char* text) {
  if (textSuppressed || !text) return;
  static char buffer[kPrintTextBuffer];
  std::size_t n = strnlen(text, sizeof buffer - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  DrawMarkupText(buffer, x, y, size, shadow);
}

double DrawTextEngineFont(const char* text, double x, double y, float size, bool shadow) {
  ReJIX::RE::IFont* font = ReJIX::RE::GetDefaultFont();
  if (!font || !text) return 0;
  ReJIX::RE::FontStyle& st = font->style;
  st.size = fontStyle.size * size;
  st.angle = fontStyle.angle;
  st.colors[2] = Argb(fontStyle.shadowColour);
  st.shadowX = fontStyle.shadowX;
  st.shadowY = fontStyle.shadowY;
  // The library counts spacing in ems; the HUD setting is in atlas pixels.
  st.spacing = font->PixelSize() > 0 ? fontStyle.spacing / font->PixelSize() : 0.0f;
  if (!(x == -1 && y == -1)) {
    GLfloat c[4] = {1, 1, 1, 1};
    glGetFloatv(GL_CURRENT_COLOR, c);
    const uint8_t text_rgba[4] = {Channel(c[0] * 255.0), Channel(c[1] * 255.0),
                                  Channel(c[2] * 255.0), Channel(c[3] * 255.0)};
    const double k = double(fontOutline) * 255.0;
    const uint8_t outline[4] = {Channel(c[0] * k), Channel(c[1] * k), Channel(c[2] * k),
                                Channel(c[3] * 180.0)};
    st.colors[0] = Argb(text_rgba);
    st.colors[1] = Argb(outline);
    std::memcpy(st.edges, fontEdges, sizeof st.edges);
    if (!shadow) {
      st.colors[2] = 0;
      st.shadowX = st.shadowY = 0;
    }
    font->Print(text, 0, true, static_cast<float>(x),
                static_cast<float>(y + double(fontPaddingTop) * st.size));
  }
  return font->CalcWidth(text);
}

double DrawTextListFont(const char* text, double x, double y, float size, bool shadow) {
  if (!text) return 0;
  const double s = double(size) * 0.75;
  const double w = HostPlayerSettings.Width > 0 ? HostPlayerSettings.Width : 1024;
  const double h = HostPlayerSettings.Height > 0 ? HostPlayerSettings.Height : 768;
  const GLfloat sx = static_cast<GLfloat>(s * 1024.0 / w);
  const GLfloat sy = static_cast<GLfloat>(s * 640.0 / h);
  const GLsizei length = static_cast<GLsizei>(strnlen(text, kPrintTextBuffer));

  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);

  double width = 0;
  // One pass of the glyph lists at (px, py); measures the advance.
  auto pass = [&](double px, double py) {
    glPushMatrix();
    glTranslatef(static_cast<GLfloat>(px), static_cast<GLfloat>(py), 0);
    glScalef(sx, sy, sx);
    glTranslatef(-1, 0, 0);
    const double a = TranslationSum();
    glTranslatef(1, 0, 0);
    const double step = TranslationSum() - a;
    if (step != 0) listFontUnit = std::fabs(double(sx) / step);
    const double before = TranslationSum();
    CallGlyphLists(text, length);
    const double after = TranslationSum();
    width = std::fabs((after - before) * listFontUnit);
    glPopMatrix();
  };

  if (x == -1 && y == -1) {
    double sum = 0;
    for (GLsizei i = 0; i < length; ++i) sum += GlyphAdvance(static_cast<unsigned char>(text[i]));
    return std::fabs(sum * double(sx));
  }
  glDepthFunc(GL_ALWAYS);
  auto glyph_state = [] {
    glBindTexture(GL_TEXTURE_2D, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.1f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  };
  // The colour is put back by value as well: the attribute stack alone did
  // not bring it back on every driver.
  GLfloat colour[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glPushAttrib(GL_CURRENT_BIT);
  glColor3ub(0, 0, 0);
  glyph_state();
  if (shadow) pass(x + 1, y + 1);
  glPopAttrib();
  glColor4fv(colour);
  glyph_state();
  pass(x, y);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  return width;
}

int GlyphListCalls() { return g_glyphListCalls; }

void ForgetGlyphAdvances() { g_advances = GlyphAdvances{}; }

void FlushText() {
  if (!useEngineFont) return;
  if (ReJIX::RE::IFont* font = ReJIX::RE::GetDefaultFont()) font->Flush();
}

}  // namespace hud
