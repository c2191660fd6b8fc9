#include "hud/draw_text.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "settings/host_player_settings.h"
#include "hud/markup.h"
#include "hud/host_displays.h"
#include "rejix/font.h"
#include "windows.h"

namespace hud {

bool useEngineFont = true;
bool textSuppressed = false;
bool batchListGlyphs = true;
HudFontStyle fontStyle;
uint8_t fontEdges[4] = {20, 90, 50, 50};
float fontOutline = 0.2f;
float fontPaddingTop = 0.3f;
double listFontUnit = 1.0;
std::vector<DrawnText>* drawnTexts = nullptr;
int drawnTag = kDrawnOther;
double drawnScale = 1.0;
double drawnOffset[2] = {0, 0};

namespace {

// The host's glyph quads' lowest and highest y in list units (before its
// scale), as last measured.
GlyphReach g_listReach{0, 16};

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

// Each glyph list as the driver runs it, read once per character and
// context by GL feedback (nothing reaches the framebuffer): the pen's move
// in the list's own units and the textured polygons it draws, as triangles
// from the pen. Calling a list costs the driver far more than its quad
// (each call replays a stored vertex list), so a segment of glyphs read
// this way is drawn as one batch of triangles; a list that draws anything
// else (bitmaps, lines, points) keeps being called.
struct GlyphVertex {
  GLfloat x, y, s, t, r, q;
};
struct GlyphShape {
  bool known = false;
  bool batched = false;  // its triangles are all it draws
  double moveX = 0, moveY = 0;
  std::vector<GlyphVertex> triangles;
};
struct GlyphShapes {
  HGLRC context = nullptr;
  GlyphShape glyph[256];
};
GlyphShapes g_glyphs;

// Positions go through a scale of 1/1024 and a viewport two pixels wide, so
// that list units up to the thousands land inside the clip volume and come
// back exactly for the usual sizes (powers of two).
constexpr double kFeedbackScale = 1024.0;

void ReadGlyph(unsigned char c, GlyphShape& g) {
  // Room for a few hundred triangles; a list that draws more is called.
  constexpr GLsizei kRoom = 4096;
  static GLfloat buffer[kRoom];
  GLint matrixMode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
  glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
  glDisable(GL_CULL_FACE);
  glViewport(0, 0, 2, 2);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glScalef(static_cast<GLfloat>(1 / kFeedbackScale), static_cast<GLfloat>(1 / kFeedbackScale), 1);
  // A valid raster position: a bitmap glyph shows in the feedback.
  glRasterPos2f(0, 0);
  glFeedbackBuffer(kRoom, GL_3D_COLOR_TEXTURE, buffer);
  glRenderMode(GL_FEEDBACK);
  const char one[1] = {static_cast<char>(c)};
  CallGlyphLists(one, 1);
  GLfloat m[16] = {};
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  const GLint n = glRenderMode(GL_RENDER);
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(static_cast<GLenum>(matrixMode));
  glPopAttrib();

  g = GlyphShape{};
  g.known = true;
  g.moveX = double(m[12]) * kFeedbackScale;
  g.moveY = double(m[13]) * kFeedbackScale;
  // A full buffer (n < 0) lost part of the glyph.
  g.batched = n >= 0;
  constexpr int kVertex = 3 + 4 + 4;  // window x y z, colour, texture s t r q
  std::vector<GlyphVertex> polygon;
  for (GLint i = 0; i < n && g.batched;) {
    const GLenum token = static_cast<GLenum>(buffer[i++]);
    if (token == GL_PASS_THROUGH_TOKEN) {
      ++i;
      continue;
    }
    if (token != GL_POLYGON_TOKEN || i >= n) {
      g.batched = false;
      break;
    }
    const int count = static_cast<int>(buffer[i++]);
    if (count < 3 || i + count * kVertex > n) {
      g.batched = false;
      break;
    }
    polygon.clear();
    for (int v = 0; v < count; ++v, i += kVertex) {
      const GLfloat* f = &buffer[i];
      polygon.push_back({static_cast<GLfloat>((double(f[0]) - 1.0) * kFeedbackScale),
                         static_cast<GLfloat>((double(f[1]) - 1.0) * kFeedbackScale), f[7], f[8], f[9], f[10]});
    }
    for (int v = 1; v + 1 < count; ++v)
      g.triangles.insert(g.triangles.end(), {polygon[0], polygon[std::size_t(v)], polygon[std::size_t(v) + 1]});
  }
  if (!g.batched) g.triangles.clear();
}

const GlyphShape& Glyph(unsigned char c) {
  const HGLRC context = wglGetCurrentContext();
  if (g_glyphs.context != context) {
    g_glyphs = GlyphShapes{};
    g_glyphs.context = context;
  }
  GlyphShape& g = g_glyphs.glyph[c];
  if (!g.known) ReadGlyph(c, g);
  return g;
}

double GlyphAdvance(unsigned char c) {
  const GlyphShape& g = Glyph(c);
  return g.moveX + g.moveY;
}

bool AllBatched(const char* text, GLsizei length) {
  for (GLsizei i = 0; i < length; ++i)
    if (!Glyph(static_cast<unsigned char>(text[i])).batched) return false;
  return true;
}

// Glyph triangles gathered between BeginTextBatch and EndTextBatch, in the
// space of the model-view matrix current then, with their colours.
struct GatheredVertex {
  GLfloat x, y, s, t, r, q;
  GLfloat colour[4];
};
bool g_gathering = false;
std::vector<GatheredVertex> g_gathered;

void Gather(const char* text, GLsizei length, double px, double py, double sx, double sy, const GLfloat colour[4]) {
  double penX = 0, penY = 0;
  for (GLsizei i = 0; i < length; ++i) {
    const GlyphShape& g = Glyph(static_cast<unsigned char>(text[i]));
    for (const GlyphVertex& v : g.triangles)
      g_gathered.push_back({static_cast<GLfloat>(px + sx * (penX + double(v.x))),
                            static_cast<GLfloat>(py + sy * (penY + double(v.y))), v.s, v.t, v.r, v.q,
                            {colour[0], colour[1], colour[2], colour[3]}});
    penX += g.moveX;
    penY += g.moveY;
  }
}

void GlyphState() {
  glBindTexture(GL_TEXTURE_2D, 1);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.1f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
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
    const GlyphReach r = drawnTexts ? GlyphReachOf(run.text, run.length, run.size) : GlyphReach{};
    if (drawnTexts && r.above + r.below > 0) {
      const double k = drawnScale;
      drawnTexts->push_back({k * (run.x + drawnOffset[0]), k * (run.y - r.below + drawnOffset[1]),
                             k * (run.x + run.width + drawnOffset[0]), k * (run.y + r.above + drawnOffset[1]),
                             std::string(run.text, std::size_t(run.length)), drawnTag, k * TextHeight(run.size)});
    }
  }
  if (layout.colourSet)
    glColor4ub(layout.colour.r, layout.colour.g, layout.colour.b, layout.colour.a);
  return layout.lastWidth;
}

double DrawMarkupText(char* text, double x, double y, float size, bool shadow) {
  return DrawMarkupText(static_cast<const char*>(text), x, y, size, shadow);
}

namespace {

// The host's list scale for a size: list units to HUD units across (x) and
// up (y), from the window's size.
void ListScale(float size, double& sx, double& sy) {
  const double s = double(size) * 0.75;
  const double w = HostPlayerSettings.Width > 0 ? HostPlayerSettings.Width : 1024;
  const double h = HostPlayerSettings.Height > 0 ? HostPlayerSettings.Height : 768;
  sx = s * 1024.0 / w;
  sy = s * 640.0 / h;
}

// Lowest and highest y of the quads the host's lists for `text` draw, in list
// units, by GL feedback (nothing reaches the framebuffer). False when the
// lists draw no quad.
bool FeedbackListReach(const char* text, double& lo, double& hi) {
  constexpr GLsizei kRoom = 512;
  static GLfloat buffer[kRoom];
  // A viewport 2 wide maps the unit square's ndc onto window 0..2; a scale of
  // 1/1024 keeps the quads inside the clip volume.
  constexpr double kScale = 1024.0;
  // The matrix mode is put back by a call of its own: the state shadow
  // follows glMatrixMode, not what an attribute pop restores.
  GLint matrixMode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
  glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_LIST_BIT);
  glDisable(GL_CULL_FACE);
  glViewport(0, 0, 2, 2);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glScalef(static_cast<GLfloat>(1 / kScale), static_cast<GLfloat>(1 / kScale), 1);
  glFeedbackBuffer(kRoom, GL_2D, buffer);
  glRenderMode(GL_FEEDBACK);
  glListBase(static_cast<GLuint>(-31));
  glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
  const GLint n = glRenderMode(GL_RENDER);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(static_cast<GLenum>(matrixMode));
  glPopAttrib();
  ScreenBox box;
  if (!FeedbackBounds(buffer, n, true, box)) return false;
  lo = (box.y0 - 1.0) * kScale;
  hi = (box.y1 - 1.0) * kScale;
  return true;
}

}  // namespace

GlyphReach GlyphReachOf(const char* text, int length, float size) {
  GlyphReach r;
  if (useEngineFont) {
    ReJIX::RE::IFont* font = ReJIX::RE::GetDefaultFont();
    if (!font || !(font->PixelSize() > 0)) return r;
    const double em = double(fontStyle.size) * size;
    const double k = em / font->PixelSize();
    // The pen sits fontPaddingTop sizes above the HUD's y (DrawTextEngineFont).
    const double pen = double(fontPaddingTop) * em;
    bool any = false;
    double below = 0, above = 0;
    for (int i = 0; i < length; ++i) {
      const ReJIX::RE::FontGlyph* g = font->Glyph(static_cast<unsigned char>(text[i]));
      if (!g || g->w <= 0 || g->h <= 0 || text[i] == ' ') continue;
      // Quads carry the distance field's margin round the ink.
      const double top = -double(g->yoff) - font->Spread();
      const double bottom = double(g->yoff) + g->h - font->Spread();
      above = any ? std::fmax(above, top) : top;
      below = any ? std::fmax(below, bottom) : bottom;
      any = true;
    }
    if (!any) return r;
    r.below = below * k - pen;
    r.above = above * k + pen;
    return r;
  }
  // A blank draws no ink.
  bool ink = false;
  for (int i = 0; i < length && !ink; ++i) ink = text[i] != ' ';
  if (!ink) return r;
  double sx = 0, sy = 0;
  ListScale(size, sx, sy);
  r.below = g_listReach.below * sy;
  r.above = g_listReach.above * sy;
  return r;
}

double TextHeight(float size) {
  if (useEngineFont) return double(fontStyle.size) * double(size);
  double sx = 0, sy = 0;
  ListScale(size, sx, sy);
  return (g_listReach.above + g_listReach.below) * sy;
}

double HostTextPixels() { return g_listReach.above + g_listReach.below; }

void MeasureListGlyphs() {
  // Every printable character: the quads of the whole set.
  static char printable[96];
  for (int c = 32; c < 127; ++c) printable[c - 32] = static_cast<char>(c);
  printable[95] = '\0';
  double lo = 0, hi = 0;
  if (FeedbackListReach(printable, lo, hi)) g_listReach = {-lo, hi};
}

namespace {

// Widths at size 1, measured once per frame: a segment's width grows with
// the size alone on both back ends.
std::unordered_map<std::string, double> g_widths;

class CachedMeasure final : public TextMeasure {
 public:
  double Width(const char* text, int length, float size) override {
    std::string key(text, std::size_t(length));
    auto it = g_widths.find(key);
    if (it == g_widths.end()) it = g_widths.emplace(key, CurrentBackEnd()(Segment(text, length), -1, -1, 1.0f, false)).first;
    return it->second * size;
  }
};

}  // namespace

void StartMeasureFrame() { g_widths.clear(); }

void LayoutMeasured(const char* text, double x, double y, float size, MarkupLayout& out) {
  CachedMeasure measure;
  LayoutMarkup(text, x, y, size, measure, out);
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
  double scale_x = 0, scale_y = 0;
  ListScale(size, scale_x, scale_y);
  const GLfloat sx = static_cast<GLfloat>(scale_x);
  const GLfloat sy = static_cast<GLfloat>(scale_y);
  const GLsizei length = static_cast<GLsizei>(strnlen(text, kPrintTextBuffer));
  const bool measureOnly = x == -1 && y == -1;
  if (!measureOnly && g_gathering && batchListGlyphs && AllBatched(text, length)) {
    GLfloat colour[4] = {1, 1, 1, 1};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const GLfloat black[4] = {0, 0, 0, 1};  // as glColor3ub(0, 0, 0) sets it
    if (shadow) Gather(text, length, x + 1, y + 1, sx, sy, black);
    Gather(text, length, x, y, sx, sy, colour);
    double sum = 0;
    for (GLsizei i = 0; i < length; ++i) sum += GlyphAdvance(static_cast<unsigned char>(text[i]));
    return std::fabs(sum * double(sx));
  }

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
  const auto glyph_state = GlyphState;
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

float SizeAsIn1024(float size) {
  if (useEngineFont) return size;
  const double w = HostPlayerSettings.Width > 0 ? HostPlayerSettings.Width : 1024;
  return w < 1024 ? static_cast<float>(size * w / 1024.0) : size;
}

int GlyphListCalls() { return g_glyphListCalls; }

void BeginTextBatch() {
  g_gathering = true;
  g_gathered.clear();
}

void EndTextBatch() {
  g_gathering = false;
  if (g_gathered.empty()) return;
  GLfloat colour[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glDisable(GL_LIGHTING);
  glDepthFunc(GL_ALWAYS);
  GlyphState();
  glBegin(GL_TRIANGLES);
  for (const GatheredVertex& v : g_gathered) {
    glColor4fv(v.colour);
    glTexCoord4f(v.s, v.t, v.r, v.q);
    glVertex2f(v.x, v.y);
  }
  glEnd();
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glColor4fv(colour);
  g_gathered.clear();
}

void ForgetGlyphAdvances() { g_glyphs = GlyphShapes{}; }

void FlushText() {
  if (!useEngineFont) return;
  if (ReJIX::RE::IFont* font = ReJIX::RE::GetDefaultFont()) font->Flush();
}

}  // namespace hud
