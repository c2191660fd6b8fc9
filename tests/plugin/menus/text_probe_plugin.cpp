// A library the menu tests load into pinball-host beside JIX with --load: it
// watches every text drawn with the host's glyph lists and writes where it
// landed, one line per text, to the file HOST_TEXT_PROBE names:
//   <frame> <x0> <y0> <x1> <y1> <r> <g> <b>\t<text>
// in window pixels (origin bottom left): the pen before and after the
// glyphs, and the height of the host's 16-unit glyph cell. Measuring calls
// (depth test never passing, or feedback mode) and black shadow passes are
// left out. Once, at the first text, a line for each character 32..255:
//   glyph <character> <inked texels> <hash of its texels>
// of the part of the bound texture its glyph list's quads show.
// With HOST_TEXT_PROBE_COVER set, each text's pixels are read back as it is
// drawn and again before the frame is shown; a text something else was drawn
// over in between (a drawing, a panel, another text) gives a line
//   covered <frame> <changed pixels> <x0> <y0> <x1> <y1>\t<text>
// (the box in whole window pixels: a pixel in from the text's ends, and up
// and down every row whose centre lies within its glyph cell).
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "detours.h"
#include "windows.h"

namespace {

constexpr double kGlyphCell = 16;  // the stand-in host's glyph quads

FILE* g_out = nullptr;
int g_frame = 0;
HDC g_gameDc = nullptr;

#define REAL(name) decltype(&name) Real_##name = name
REAL(glCallLists);
REAL(SwapBuffers);

// A point of the current model-view space in window pixels.
void ToWindow(double px, double py, double& wx, double& wy) {
  GLdouble mv[16], pr[16];
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  glGetDoublev(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, vp);
  double e[4], c[4];
  for (int r = 0; r < 4; ++r) e[r] = mv[r] * px + mv[4 + r] * py + mv[12 + r];
  for (int r = 0; r < 4; ++r) c[r] = pr[r] * e[0] + pr[4 + r] * e[1] + pr[8 + r] * e[2] + pr[12 + r] * e[3];
  const double w = c[3] != 0 ? c[3] : 1;
  wx = vp[0] + (c[0] / w + 1) * vp[2] / 2;
  wy = vp[1] + (c[1] / w + 1) * vp[3] / 2;
}

// The texels each glyph list shows, read by GL feedback (nothing is drawn)
// and from the texture bound now: their count with some ink and a hash.
void WriteGlyphs() {
  GLint texture = 0, w = 0, h = 0, matrixMode = GL_MODELVIEW;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  if (!texture || w <= 0 || h <= 0 || w > 4096 || h > 4096) return;
  std::vector<unsigned char> texels(std::size_t(w) * std::size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // Small list units land inside the clip volume whole.
  glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  static GLfloat buffer[1024];
  for (int c = 32; c < 256; ++c) {
    glPushMatrix();
    glLoadIdentity();
    glScalef(1 / 1024.0f, 1 / 1024.0f, 1);
    glFeedbackBuffer(1024, GL_3D_COLOR_TEXTURE, buffer);
    glRenderMode(GL_FEEDBACK);
    const unsigned char one = static_cast<unsigned char>(c);
    Real_glCallLists(1, GL_UNSIGNED_BYTE, &one);
    const GLint n = glRenderMode(GL_RENDER);
    glPopMatrix();
    // Texture s t of every vertex: after the token, the count, then per
    // vertex x y z, r g b a, s t r q.
    double s0 = 1, t0 = 1, s1 = 0, t1 = 0;
    for (GLint i = 0; i < n;) {
      const GLint token = GLint(buffer[i++]);
      if (token == GL_PASS_THROUGH_TOKEN) {
        ++i;
        continue;
      }
      if (token != GL_POLYGON_TOKEN) break;
      const GLint count = GLint(buffer[i++]);
      for (GLint v = 0; v < count && i + 11 <= n; ++v, i += 11) {
        s0 = std::min(s0, double(buffer[i + 7])), s1 = std::max(s1, double(buffer[i + 7]));
        t0 = std::min(t0, double(buffer[i + 8])), t1 = std::max(t1, double(buffer[i + 8]));
      }
    }
    int ink = 0;
    uint64_t hash = 1469598103934665603ull;
    for (int y = int(t0 * h + 0.5); y < int(t1 * h + 0.5); ++y)
      for (int x = int(s0 * w + 0.5); x < int(s1 * w + 0.5); ++x) {
        const unsigned char a = texels[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + 3];
        ink += a > 0;
        hash = (hash ^ a) * 1099511628211ull;
      }
    std::fprintf(g_out, "glyph %d %d %016llx\n", c, ink, static_cast<unsigned long long>(hash));
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(static_cast<GLenum>(matrixMode));
}

bool g_glyphsWritten = false;

// A text's pixels as it was drawn, to compare before the swap.
struct Drawn {
  int x, y, w, h;
  std::vector<unsigned char> pixels;
  std::string text;
};
bool g_cover = false;
std::vector<Drawn> g_drawn;

// RGBA of a window rectangle of the framebuffer drawn into now.
void ReadBox(int x, int y, int w, int h, std::vector<unsigned char>& out) {
  out.resize(std::size_t(w) * std::size_t(h) * 4);
  GLint alignment = 4, rowLength = 0, skipRows = 0, skipPixels = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
  glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
  glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
  glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
}

// Keeps the pixels of a text just drawn: its box a pixel in at its ends, so
// that the next text's first glyph, drawn against it, is not counted; every
// row its glyph cells reach, so that a drawing over its lowest or highest
// row of pixels is.
void KeepDrawn(double x0, double y0, double x1, double y1, const std::string& text) {
  if (text.find_first_not_of(' ') == std::string::npos) return;
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  const int left = std::max(int(std::ceil(std::min(x0, x1))) + 1, vp[0]);
  const int right = std::min(int(std::floor(std::max(x0, x1))) - 1, vp[0] + vp[2]);
  const int low = std::max(int(std::ceil(std::min(y0, y1) - 0.5)), vp[1]);
  const int high = std::min(int(std::floor(std::max(y0, y1) - 0.5)) + 1, vp[1] + vp[3]);
  if (right <= left || high <= low) return;
  Drawn d{left, low, right - left, high - low, {}, text};
  ReadBox(d.x, d.y, d.w, d.h, d.pixels);
  g_drawn.push_back(std::move(d));
}

// Once the frame is drawn: every kept text whose pixels changed since it
// was drawn.
void WriteCovered() {
  std::vector<unsigned char> now;
  for (const Drawn& d : g_drawn) {
    ReadBox(d.x, d.y, d.w, d.h, now);
    int changed = 0;
    for (std::size_t i = 0; i + 3 < now.size(); i += 4) {
      int most = 0;
      for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int(now[i + c]) - int(d.pixels[i + c])));
      changed += most > 24;
    }
    if (changed > 0)
      std::fprintf(g_out, "covered %d %d %d %d %d %d\t%s\n", g_frame + 1, changed, d.x, d.y, d.x + d.w, d.y + d.h,
                   d.text.c_str());
  }
  g_drawn.clear();
}

void WINAPI Routed_glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
  GLint mode = GL_RENDER, depth = GL_LESS;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  glGetIntegerv(GL_DEPTH_FUNC, &depth);
  GLfloat colour[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  const bool shadow = colour[0] == 0 && colour[1] == 0 && colour[2] == 0;
  const bool watch = g_out && type == GL_UNSIGNED_BYTE && n > 0 && mode == GL_RENDER && depth != GL_NEVER && !shadow;
  double x0 = 0, y0 = 0, top = 0, x1 = 0, y1 = 0, unused = 0;
  if (watch && !g_glyphsWritten) {
    g_glyphsWritten = true;
    WriteGlyphs();
  }
  if (watch) {
    ToWindow(0, 0, x0, y0);
    ToWindow(0, kGlyphCell, unused, top);
  }
  Real_glCallLists(n, type, lists);
  if (!watch) return;
  ToWindow(0, 0, x1, y1);
  const std::string text(static_cast<const char*>(lists), std::size_t(n));
  if (g_cover) KeepDrawn(x0, y0, x1, top, text);
  std::fprintf(g_out, "%d %.2f %.2f %.2f %.2f %d %d %d\t%s\n", g_frame + 1, x0, y0, x1, top,
               int(colour[0] * 255 + 0.5f), int(colour[1] * 255 + 0.5f), int(colour[2] * 255 + 0.5f), text.c_str());
}

BOOL WINAPI Routed_SwapBuffers(HDC dc) {
  if (!g_gameDc) g_gameDc = dc;
  // JIX draws its HUD inside the swap, under this call: the frame is whole
  // once the call returns (offscreen, the swap keeps it).
  const BOOL r = Real_SwapBuffers(dc);
  if (dc == g_gameDc) {
    if (g_out && g_cover) WriteCovered();
    ++g_frame;
    if (g_out) std::fflush(g_out);
  }
  return r;
}

template <typename T>
void Attach(T* real, T routed) {
  DetourAttach(reinterpret_cast<PVOID*>(real), reinterpret_cast<PVOID>(routed));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && g_out) {
    std::fclose(g_out);
    g_out = nullptr;
  }
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  if (const char* path = std::getenv("HOST_TEXT_PROBE")) g_out = std::fopen(path, "w");
  g_cover = std::getenv("HOST_TEXT_PROBE_COVER") != nullptr;
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  Attach(&Real_glCallLists, Routed_glCallLists);
  Attach(&Real_SwapBuffers, Routed_SwapBuffers);
  return DetourTransactionCommit() == 0;
}
