#include "hud/hud_draw.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/debug_log.h"
#include "settings/host_player_settings.h"
#include "hud/markup.h"
#include "hud/navigation.h"
#include "settings/player_position.h"
#include "settings/reality_settings.h"
#include "core/library_clock.h"

namespace hud {

DrawLinks drawLinks;
int32_t displayMode = 0;
double* taggedPosition = nullptr;
int32_t checkerboardMode = 0;
double checkerboardCornersMetres[4][2] = {};
double checkerboardCornersHud[4][2] = {};

const char* const kCreditLine = "#cff3#Head tracking, 3D and menus for the pinball table#r0#";
const char* const kVersionLine = "JIX v1.5-301 (14 8 2020)#r0#";

namespace {

int g_menuBaseY = 0;

double ViewAspect() {
  if (HostScreenWidth <= 0 || HostScreenHeight <= 0) return 4.0 / 3.0;
  return double(HostScreenWidth) / double(HostScreenHeight);
}

constexpr double kNarrowAspect = 1.3366666666666667;

// A menu or help line as it is drawn: "%%" shows one '%', nothing else of
// the text is interpreted. Cut to what the print buffer holds.
void DrawAsText(const char* text, double x, double y, float size, bool shadow) {
  static char buffer[kPrintTextBuffer];
  std::size_t n = 0;
  for (const char* s = text; *s && n + 1 < sizeof buffer; ++s) {
    buffer[n++] = *s;
    if (s[0] == '%' && s[1] == '%') ++s;
  }
  buffer[n] = '\0';
  DrawMarkupText(buffer, x, y, size, shadow);
}

void ColourQuad(uint8_t r, uint8_t g, uint8_t b, uint8_t a, double x0, double y0, double x1,
                double y1) {
  glColor4ub(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
}

bool PluginViewActive() { return drawLinks.pluginViewActive && drawLinks.pluginViewActive(); }

}  // namespace

void DebugTextLine(float x, float y, float scale, const char* line) { DrawMarkupText(line, x, y, scale, false); }
void DebugTextColour(int r, int g, int b, int a) {
  glColor4ub(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
}

HudSettings ReadHudSettings() {
  HudSettings s;
  if (const RealitySettings* r = drawLinks.reality) {
    s.menuPosition = r->menuPosition;
    s.smallMenuScale = r->smallMenuScale;
    s.flipMenu = r->flipMenu;
    s.menuFonts = r->menuFonts;
    s.screenDiagonalIn = r->screenDiagonalIn;
    s.forceArcadeMode = r->forceArcadeMode != 0;
  }
  return s;
}

bool PageHasBackItem(MenuPage page) {
  bool found = false;
  WalkPage(page, [&](int, CMenuBase* item) {
    found = item->GetColor() == kBackColour;
    return !found;
  });
  return found;
}

char* BuildBreadcrumb(char* buffer, std::size_t size, CMenuBase* stack) {
  if (!buffer || size == 0) return buffer;
  char* end = buffer + size - 1;
  *end = '\0';
  char* start = end;
  int k = 0;
  int depth = 0;
  for (CMenuBase* e = stack; e && depth < detail::kWalkLimit; e = e->stackLink, ++depth) {
    if (start != end) {
      char separator[16] = " #c077#\x95#c777# ";
      constexpr std::size_t kSeparator = 15;
      const int digit = '7' - 2 * k;
      separator[10] = static_cast<char>(digit < '0' ? '0' : digit);
      if (static_cast<std::size_t>(start - buffer) < kSeparator) break;
      start -= kSeparator;
      std::memcpy(start, separator, kSeparator);
      ++k;
      if (k > 6) break;
    }
    start = StripMarkup(buffer, start, e->GetText());
    if (!PageHasBackItem(e->savedPage)) break;
  }
  return start;
}

MenuLineLayout MenuLayoutFor(double a) {
  MenuLineLayout l;
  l.size = a < kNarrowAspect ? 1.71125f : 1.665f;
  l.step = static_cast<int>(double(l.size) * -23 * 0.5);
  l.baseY = 580;
  if (a > 1.6) {
    l.size = 1.85f;
    l.step += 1;
    l.baseY = 540;
  }
  return l;
}

void DrawMenuLine(int n, const char* text, uint32_t colour, bool selected) {
  if (!text) return;
  const MenuLineLayout l = MenuLayoutFor(ViewAspect());
  if (n == 0) g_menuBaseY = l.baseY;
  int dy = 0, dy2 = 0;
  const char* line = ParseLinePrefix(text, &dy, &dy2);
  g_menuBaseY += dy;
  if (selected) {
    ColourQuad(160, 160, 160, 255, 10, g_menuBaseY + 2 + (n - 1) * l.step, 418,
               g_menuBaseY + 1 + n * l.step);
    glColor3ub(255, 255, 40);
    drawingSelectedLine = true;
  } else {
    glColor3ub(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour));
  }
  DrawAsText(line, 15, g_menuBaseY + n * l.step, l.size, true);
  drawingSelectedLine = false;
  g_menuBaseY += dy2;
}

int HelpStartY(const char* help) {
  int y = 40;
  if (!help) return y;
  for (const char* s = help; *s; ++s) {
    if (*s != '\n') continue;
    y += 22;
    if (s[1] == '#' && s[2] == '-') y -= 4;
  }
  return y;
}

void DrawHelpLines(int y, const char* text) {
  if (!text) return;
  const float size = ViewAspect() < kNarrowAspect ? 1.665f : 1.62f;
  const int step = static_cast<int>(double(size) * -23 * 0.5);
  constexpr int kMaxLine = 160;
  constexpr int kMaxLines = 160;
  char line[kMaxLine + 1];
  int reduced = 0;  // earlier lines that start with "#-"
  const char* s = text;
  for (int k = 1; k <= kMaxLines && *s; ++k) {
    const char* eol = std::strchr(s, '\n');
    const std::size_t len = eol ? static_cast<std::size_t>(eol - s) : std::strlen(s);
    const std::size_t n = len < kMaxLine ? len : kMaxLine;
    std::memcpy(line, s, n);
    line[n] = '\0';
    DrawAsText(line, 12, y + k * step + 4 * reduced, size, false);
    if (s[0] == '#' && s[1] == '-') ++reduced;
    if (!eol) break;
    s = eol + 1;
  }
}

void DrawHelpPanel(const char* help) {
  if (displayMode >= 1 && displayMode <= 3) return;
  const char* script_xml = drawLinks.tableScriptXml ? drawLinks.tableScriptXml() : nullptr;
  const char* xml_path = drawLinks.tableXmlPath ? drawLinks.tableXmlPath() : nullptr;
  if (script_xml && *script_xml) {
    DrawAsText(kCreditLine, 1050, 63, 1.5f, false);
    DrawAsText(kVersionLine, 1050, 43, 1.5f, false);
    DrawAsText("#cbbb#Physics xml: from VBS script#r0#", 1050, 23, 1.5f, false);
  } else if (xml_path && *xml_path) {
    DrawAsText(kCreditLine, 1050, 63, 1.5f, false);
    DrawAsText(kVersionLine, 1050, 43, 1.5f, false);
    PrintAt(1050, 23, 1.5f, false, "#cbbb#Physics xml: %s#r0#", xml_path);
  } else {
    DrawAsText(kCreditLine, 1050, 43, 1.5f, false);
    DrawAsText(kVersionLine, 1050, 23, 1.5f, false);
  }
  if (!help) return;
  glColor4ub(192, 192, 192, 255);
  DrawHelpLines(HelpStartY(help), help);
}

void DrawMenuPage() {
  if (displayMode == 0 && PageHasBackItem(currentPage)) {
    static char crumb[2048];
    const char* text = BuildBreadcrumb(crumb, sizeof crumb, menuStack);
    if (*text) {
      glColor3ub(49, 119, 119);
      DrawAsText(text, 10, ViewAspect() > 1.6 ? 570 : 610, 1.3f, true);
    }
  }
  taggedPosition = nullptr;
  int n = 0;
  WalkPage(currentPage, [&](int i, CMenuBase* item) {
    if (!item->IsVisible()) return true;
    const char* t = item->GetText();
    if (!t) return false;
    if (std::strncmp(t, "#@25", 4) == 0) {
      if (auto* real = dynamic_cast<CMenuValueReal*>(item); real && real->tablePoint)
        taggedPosition = *real->tablePoint;
    }
    const bool selected = i == currentIndex;
    DrawMenuLine(n, t, item->GetColor(), selected);
    if (selected) DrawHelpPanel(item->GetHelp());
    ++n;
    return true;
  });
}

CheckerboardPattern CheckerboardFor(int m) {
  CheckerboardPattern c{};
  const bool near = m == 2 || (m >= 3 && m <= 5);
  c.p = near ? 0.9 : 0.3;
  c.topY = near ? 120 : 300;
  c.bottomEdge = near ? 800 : 1600;
  c.discs = m >= 3 && m <= 8;
  c.disc[3] = 255;
  if (c.discs) c.disc[(m - 3) % 3] = 255;
  // Column edges in cells: half cells at both ends. Products are taken
  // before dividing by 3 so that whole positions come out whole.
  static const double kEdges[5] = {0, 0.5, 1.5, 2.5, 3};
  int top[5][2], bottom[5][2];
  const double start = (1080 - c.p * 880.0) / 2;
  for (int i = 0; i < 5; ++i) {
    top[i][0] = static_cast<int>(100 + kEdges[i] * 880.0 / 3.0);
    top[i][1] = c.topY;
    bottom[i][0] = static_cast<int>(start + kEdges[i] * c.p * 880.0 / 3.0);
    bottom[i][1] = c.bottomEdge - 100;
  }
  const double e = std::pow(c.p, 0.25);
  const double rows[4] = {0.5 * e, e * e, e * e * e, 0.5 * e * e * e * e};
  const double h = rows[0] + rows[1] + rows[2] + rows[3];
  const double f[5] = {0, rows[0] / h, (rows[0] + rows[1]) / h, (rows[0] + rows[1] + rows[2]) / h,
                       1};
  for (int r = 0; r < 5; ++r) {
    for (int i = 0; i < 5; ++i) {
      int* g = c.grid[r * 5 + i];
      if (r == 0) {
        g[0] = top[i][0], g[1] = top[i][1];
      } else if (r == 4) {
        g[0] = bottom[i][0], g[1] = bottom[i][1];
      } else {
        for (int k = 0; k < 2; ++k)
          g[k] = static_cast<int>(top[i][k] * (1 - f[r]) + bottom[i][k] * f[r]);
      }
    }
  }
  return c;
}

void DrawCheckerboard(int mode, double screenDiagonalIn) {
  const CheckerboardPattern c = CheckerboardFor(mode);
  ColourQuad(255, 255, 255, 255, 0, 0, 1080, c.bottomEdge);
  static const int kCorners[4] = {6, 8, 16, 18};
  const double a = std::sqrt(0.7596439169139466) * screenDiagonalIn * 0.0254 / 1920.0;
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 2; ++k) {
      checkerboardCornersHud[i][k] = c.grid[kCorners[i]][k];
      checkerboardCornersMetres[i][k] = c.grid[kCorners[i]][k] * a;
    }
  }
  if (c.discs) {
    glColor4ub(c.disc[0], c.disc[1], c.disc[2], c.disc[3]);
    for (int i = 0; i < 4; ++i) {
      const double r = i < 2 ? 100.0 : 100.0 * c.p;
      const double cx = checkerboardCornersHud[i][0], cy = checkerboardCornersHud[i][1];
      glBegin(GL_TRIANGLE_FAN);
      for (int v = 0; v < 32; ++v) {
        const double t = v * M_PI / 16.0;
        glVertex2d(cx + std::sin(t) * r, cy + std::cos(t) * r);
      }
      glEnd();
    }
    return;
  }
  static const int kSquares[8][4] = {{0, 1, 5, 6},     {2, 3, 7, 8},     {6, 7, 11, 12},
                                     {8, 9, 13, 14},   {10, 11, 15, 16}, {12, 13, 17, 18},
                                     {16, 17, 21, 22}, {18, 19, 23, 24}};
  glColor4ub(0, 0, 0, 255);
  glBegin(GL_QUADS);
  for (const auto& q : kSquares) {
    for (int idx : {q[0], q[1], q[3], q[2]}) glVertex2i(c.grid[idx][0], c.grid[idx][1]);
  }
  glEnd();
}

void DrawHud() {
  const HudSettings cfg = ReadHudSettings();
  textSuppressed = false;
  DrawMessages();
  useEngineFont = cfg.menuFonts != 0;
  if (drawLinks.pluginsDrawOsd) drawLinks.pluginsDrawOsd();
  FlushText();

  if (!menuOpen) {
    const double fetched = drawLinks.cameraImageTime ? drawLinks.cameraImageTime() : 0.0;
    if (fetched != 0 && tracking::GetTimeMs() - fetched < 250) {
      textSuppressed = true;
      if (drawLinks.pluginsHudDisplay) drawLinks.pluginsHudDisplay();
      textSuppressed = false;
    }
    if (drawLinks.trackHudResetCapture) drawLinks.trackHudResetCapture();
    return;
  }

  displayMode = cfg.menuPosition;
  glClear(GL_DEPTH_BUFFER_BIT);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);

  if (checkerboardMode > 0) {
    DrawCheckerboard(checkerboardMode, cfg.screenDiagonalIn);
    return;
  }

  const bool plugin_view = PluginViewActive();
  if (plugin_view) {
    if (displayMode == 0) ColourQuad(0, 0, 80, 120, 0, 15, 428, 640);
    displayMode = 3;
  } else if (displayMode == 0) {
    ColourQuad(0, 0, 80, 120, 0, 15, 1080, 640);
  }

  glPushMatrix();
  const float s = cfg.smallMenuScale > 0 ? cfg.smallMenuScale : 1.0f;
  if (displayMode == 1) {
    glScalef(s, s, s);
    glTranslatef(0, -35, 0);
  } else if (displayMode == 2) {
    glScalef(s, s, s);
    glTranslatef(1080 / s - 430, -35, 0);
  }
  DrawMenuPage();
  FlushText();
  glPopMatrix();

  if (displayMode == 0) {
    if (drawLinks.trackHudDraw) drawLinks.trackHudDraw();
    SetDebugTextOutput(DebugTextLine, DebugTextColour);
    DrawHudDebug();
    DrawHudDebugLong();
  }
  if (drawLinks.pluginsHudDisplay) drawLinks.pluginsHudDisplay();
  if (drawLinks.stereoDrawStatus) drawLinks.stereoDrawStatus();
  FlushText();

  if (displayMode == 0) {
    PlayerPosition p;
    if (drawLinks.playerPosition) drawLinks.playerPosition(p.x, p.y, p.z);
    const double k = drawLinks.viewHudScale ? drawLinks.viewHudScale() : 1.0;
    const bool host_camera = drawLinks.hostCameraActive && drawLinks.hostCameraActive();
    if (!plugin_view && !(host_camera && !cfg.forceArcadeMode) && drawLinks.trackHudDrawMarker) {
      const double half = drawLinks.viewHudHalfHeight ? drawLinks.viewHudHalfHeight() : 0.0;
      drawLinks.trackHudDrawMarker(540 + k * p.x, half - k * p.z);
    }
    if (drawLinks.trackHudDrawDebugPoints) drawLinks.trackHudDrawDebugPoints();
  }
  glEnable(GL_DEPTH_TEST);
  glClear(GL_DEPTH_BUFFER_BIT);
}

}  // namespace hud
