// The host offers no hook for its 2D screens, so JIX follows its calls: the
// overlay pass announces itself with one fixed set-up sequence, and the pause
// and initials screens with a dimming quad of one exact colour and blend,
// followed by frame lines and a text. The quad and the lines are swallowed
// and the high-score plug-in draws instead.
#include "render/router/host_overlay.h"

#include <algorithm>
#include <cmath>

#include "core/module_globals.h"
#include "core/interceptions.h"
#include "core/highscore_calls.h"
#include "core/hub_state.h"
#include "hud/host_displays.h"
#include "hud/navigation.h"
#include "hud/placement.h"
#include "tracking/tracking_links.h"  // IsPluginViewActive
#include "core/gl_state_cache.h"
#include "render/router/routed_gl.h"
#include "settings/host_player_settings.h"
#include "tracking/view.h"

int PausePassState = 0;
bool OverlayPassSeen = false;
bool OverlayDetectionFailed = false;
int PauseScreenKind = 0;

namespace {

using GlStateCache::State;

constexpr int kMaxQuadVertices = 8;
struct Point {
  double x, y;
};
Point g_quad[kMaxQuadVertices];
int g_quadVertices = 0;  // every vertex sent, the first kMaxQuadVertices kept

// The idle answer, computed once per frame.
bool g_idle = true;
int g_idleFrame = 0;
bool g_idleKnown = false;

// The frame whose overlay pass the host is drawing (-1 none yet).
int g_passFrame = -1;

// While the plug-in draws, its own GL calls pass the interceptions too: the
// recognition must not take them for the host's.
bool g_pluginDrawing = false;

// The game window is whatever the host draws into that is not its second
// window: a host that made its context current before JIX listed the window
// draws its game into an unlisted one.
bool SecondWindow() { return hub::CurrentWindowKind == hub::kSecondWindow; }
bool GameWindow() { return !SecondWindow(); }

// One call into the plug-in, with the recognisers of the host's sequences
// as they were before it.
void CallPlugin(const char* what, void (*draw)()) {
  if (!draw) return;
  const int overlay = view::OverlayPassState;
  const int pause = PausePassState;
  const int flat = RE::OrthoSequenceState;
  const int ball = RE::DrawSequenceState;
  g_pluginDrawing = true;
  highscore::Call(what, [draw] { draw(); });
  g_pluginDrawing = false;
  view::OverlayPassState = overlay;
  PausePassState = pause;
  RE::OrthoSequenceState = flat;
  RE::DrawSequenceState = ball;
}

// The plug-in draws in the HUD's placement of the host's screens while a
// head-tracking plug-in shows its own view.
void CallInHostScreenView(const char* what, void (*draw)()) {
  if (!draw) return;
  if (!tracking::IsPluginViewActive()) {
    CallPlugin(what, draw);
    return;
  }
  float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  hud::ComputeHudMatrices(modelview, projection, hud::kPlaceHostScreens);
  const GLenum mode = State.matrixMode;
  Real_glMatrixMode(GL_PROJECTION);
  Real_glPushMatrix();
  glLoadMatrixf(projection);
  Real_glMatrixMode(GL_MODELVIEW);
  Real_glPushMatrix();
  glLoadMatrixf(modelview);
  CallPlugin(what, draw);
  Real_glMatrixMode(GL_PROJECTION);
  Real_glPopMatrix();
  Real_glMatrixMode(GL_MODELVIEW);
  Real_glPopMatrix();
  Real_glMatrixMode(mode);
}

// Back to the level below the host's current model-view level, kept in the
// shadow as in GL.
void PopAndPushModelview() {
  Real_glPopMatrix();
  Real_glPushMatrix();
  GlStateCache::LowerDepth();
  GlStateCache::PushMatrix();
}

// The quad test: a rectangle given corner after corner, centred across the
// screen the way the host centres its screens (5 or 6 pixels to the right).
bool QuadIsDimmingQuad() {
  if (g_quadVertices != 4) return false;
  const Point* p = g_quad;
  if (!(p[0].x == p[3].x && p[1].y == p[0].y && p[2].x == p[1].x && p[3].y == p[2].y)) return false;
  const double right = std::max(p[0].x, p[1].x);
  const double left = std::min(p[0].x, p[1].x);
  const double w = HostScreenWidth;
  return left == w - right + 6 || left == w - right + 5;
}

// A quad that failed the test is the host's own drawing: it goes to GL as
// the host sent it (the host's glEnd, which follows, closes it).
void ForwardSwallowedQuad() {
  Real_glBegin(GL_QUADS);
  for (int i = 0; i < std::min(g_quadVertices, kMaxQuadVertices); ++i) Real_glVertex2d(g_quad[i].x, g_quad[i].y);
}

}  // namespace

bool HostOverlay_IsIdle() {
  if (g_pluginDrawing) return true;
  if (!g_idleKnown || g_idleFrame != SwapBufferCount) {
    g_idleKnown = true;
    g_idleFrame = SwapBufferCount;
    g_idle = true;
    if (int (*enabled)() = highscore::IsEnabled) {
      int answer = 0;
      g_pluginDrawing = true;
      highscore::Call("JIX_IsHighScoreEnabled", [&] { answer = enabled(); });
      g_pluginDrawing = false;
      g_idle = answer == 0;
    }
  }
  return g_idle || OverlayDetectionFailed;
}

void HostOverlay_OnMatrixMode(GLenum mode) {
  int& s = view::OverlayPassState;
  if (SecondWindow() || g_pluginDrawing) {
    s = 0;
    return;
  }
  if (s == 2 && mode == GL_PROJECTION) {
    s = 3;
    // Where a backbox object of the host begins (its placement follows).
    view::OverlayObject = (view::OverlayObject + 1) & 0x3FFFFFFF;
  } else if (s == 5 && mode == GL_TEXTURE) {
    s = 6;
  } else if (s == 7 && mode == GL_MODELVIEW) {
    s = 8;
  } else {
    s = 0;
  }
}

void HostOverlay_OnLoadIdentity() {
  int& s = view::OverlayPassState;
  if (SecondWindow() || g_pluginDrawing) {
    s = 0;
    return;
  }
  const GLenum mode = State.matrixMode;
  if (s == 3 && mode == GL_PROJECTION) {
    s = 4;
  } else if (s == 6 && mode == GL_TEXTURE) {
    s = 7;
  } else if (s == 8 && mode == GL_MODELVIEW) {
    s = 9;
  } else if (s == 9) {
    if (HostPlayerSettings.RotateDegrees != 0) {
      s = 10;
    } else {
      s = 12;
      HostOverlay_DrawOverlay();
    }
  } else {
    s = 0;
  }
}

bool HostOverlay_OnBegin(GLenum mode) {
  if (HostOverlay_IsIdle()) return false;
  int& s = PausePassState;
  if (!OverlayPassSeen || !GameWindow()) {
    s = 0;
    return false;
  }
  if (mode == GL_QUADS) {
    const bool dimming = State.blend && State.blendFunc[0] == GL_ONE && State.blendFunc[1] == GL_ONE_MINUS_SRC_ALPHA &&
                         State.color[0] == 0.0f && State.color[1] == 0.0f && State.color[2] == 0.0f &&
                         State.color[3] == 0.66f;
    if (dimming && (s == 0 || s == 9 || s == 14)) {
      s = 1;
      g_quadVertices = 0;
      return true;
    }
    s = 0;
    return false;
  }
  if (mode == GL_LINES && !State.blend) {
    switch (s) {
      case 3: s = 4; return true;
      case 6: s = 7; return true;
      case 10: s = 11; return true;
      case 12: s = 13; return true;
      default: return false;  // lines elsewhere leave the walk where it is
    }
  }
  s = 0;
  return false;
}

bool HostOverlay_OnEnd() {
  if (HostOverlay_IsIdle()) return false;
  int& s = PausePassState;
  switch (s) {
    case 1: {
      if (!QuadIsDimmingQuad()) {
        OverlayDetectionFailed = true;
        s = 0;
        ForwardSwallowedQuad();
        return false;
      }
      const Point* p = g_quad;
      const double width = std::max(p[0].x, p[1].x) - std::min(p[0].x, p[1].x);
      PauseScreenKind = width > std::fabs(p[2].y - p[1].y) ? 1 : 2;
      HostOverlay_DrawPauseScreens();
      s = 2;
      return true;
    }
    case 4: s = 5; return true;
    case 7: s = 9; return true;
    case 11: s = 12; return true;
    case 13: s = 14; return true;
    default: return false;
  }
}

void HostOverlay_OnLineWidth(GLfloat width) {
  if (HostOverlay_IsIdle() || !OverlayPassSeen || !GameWindow()) return;
  int& s = PausePassState;
  if (s == 2) s = 3;
  else if (s == 5) s = 6;
  else if (s == 9 && width == 4.0f) s = 10;
}

bool HostOverlay_OnVertex2d(GLdouble x, GLdouble y) {
  switch (PausePassState) {
    case 1:
      if (g_quadVertices < kMaxQuadVertices) g_quad[g_quadVertices] = {x, y};
      if (g_quadVertices < 1000) ++g_quadVertices;
      return true;
    case 4:
    case 7:
    case 11:
    case 13:
      return true;
    default:
      return false;
  }
}

bool HostOverlay_TextSwallowed() { return PausePassState == 9; }

void HostOverlay_DrawOverlay() {
  OverlayPassSeen = true;
  if (GameWindow()) {
    g_passFrame = SwapBufferCount;
    if (hud::menuOpen) hud::ClearHostDisplays();
  }
  // A disabled plug-in, or recognition switched off, draws nothing.
  if (!hub::GameRendering || HostOverlay_IsIdle()) return;
  const float w = float(HostScreenWidth);
  const float h = float(HostScreenHeight);
  float t[3] = {0, 0, 0};
  switch (HostPlayerSettings.RotateDegrees) {
    case 1: t[0] = -w; break;
    case 2: t[0] = -w; t[1] = -h; break;
    case 3: t[1] = -h; break;
    default: break;
  }
  const bool shifted = t[0] != 0 || t[1] != 0;
  if (shifted) Real_glTranslatef(t[0], t[1], t[2]);
  CallInHostScreenView("JIX_DrawOverlay", highscore::DrawOverlay);
  if (shifted) Real_glTranslatef(-t[0], -t[1], -t[2]);
}

void HostOverlay_DrawPauseScreens() {
  if (!hub::GameRendering) return;
  const GLenum mode = State.matrixMode;
  if (mode != GL_MODELVIEW) Real_glMatrixMode(GL_MODELVIEW);
  const bool stacked = GlStateCache::Depth() > 0;
  if (stacked) PopAndPushModelview();
  const int rotation = HostPlayerSettings.RotateDegrees;
  const int kind = PauseScreenKind;
  const float shift = float(HostScreenWidth) - float(HostScreenHeight);
  const bool shifted = (rotation == 1 || rotation == 3) && (kind == 1 || kind == 2) && shift != 0;
  if (shifted) Real_glTranslatef(0, shift, 0);
  if (kind == 2) CallInHostScreenView("JIX_DrawPause", highscore::DrawPause);
  else if (kind == 1) CallInHostScreenView("JIX_DrawEnterInitials", highscore::DrawEnterInitials);
  // Without a level to pop back to, the shift is taken back by hand: it
  // must not stay under the host's further drawing.
  if (shifted) {
    if (stacked) PopAndPushModelview();
    else Real_glTranslatef(0, -shift, 0);
  }
  if (mode != GL_MODELVIEW) Real_glMatrixMode(mode);
}

bool HostOverlay_MeasuresLists() {
  // Only the host's own lists of this frame's pass, and only while the menu
  // needs them: the measure draws the list a second time.
  return g_passFrame == SwapBufferCount && hud::menuOpen && !hub::InFrameEnd && !g_pluginDrawing && GameWindow();
}

void HostOverlay_MeasureList(GLuint list) {
  constexpr GLsizei kRoom = 1 << 15;
  static GLfloat buffer[kRoom];
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  if (vp[2] <= 0 || vp[3] <= 0) return;
  glFeedbackBuffer(kRoom, GL_2D, buffer);
  glRenderMode(GL_FEEDBACK);
  Real_glCallList(list);
  GLint n = glRenderMode(GL_RENDER);
  if (n < 0) n = kRoom;  // overflowed: the vertices that fitted
  hud::ScreenBox w;
  if (!hud::FeedbackBounds(buffer, n, false, w)) return;
  const auto ndc = [](double v, GLint origin, GLint size) { return (v - origin) / size * 2 - 1; };
  hud::AddHostDisplay({ndc(w.x0, vp[0], vp[2]), ndc(w.y0, vp[1], vp[3]), ndc(w.x1, vp[0], vp[2]),
                       ndc(w.y1, vp[1], vp[3])});
}

void HostOverlay_ResetForTests() {
  g_passFrame = -1;
  PausePassState = 0;
  OverlayPassSeen = false;
  OverlayDetectionFailed = false;
  PauseScreenKind = 0;
  g_quadVertices = 0;
  g_idle = true;
  g_idleKnown = false;
  g_pluginDrawing = false;
}
