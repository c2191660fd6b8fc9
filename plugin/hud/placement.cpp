/*
 * Works out where the HUD is drawn and loads the matrices for it. With a plug-in view active the
 * HUD is a panel standing in the scene, placed by ComputeHudPlacement from the view, the head and
 * the menu position; otherwise FlatOverlayMatrix lays it flat over the window. BeginHudOverlay
 * chooses between them and returns with the attributes and both matrix stacks pushed, so its
 * caller needs matching pops after drawing. The panel's pose is remembered between calls, which
 * holds an open menu still.
 */
#include "hud/placement.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "settings/host_player_settings.h"
#include "hud/hud_draw.h"
#include "hud/navigation.h"

namespace hud {

namespace {

HudPlacementState g_placement;

constexpr float kHudWidth = 1080.0f;

// glm and OpenGL both keep matrices column by column, so the sixteen floats are copied without
// transposing.
glm::mat4 Load(const float* m) { return glm::make_mat4(m); }
void Store(const glm::mat4& m, float* out) { std::memcpy(out, glm::value_ptr(m), 16 * sizeof(float)); }

}  // namespace

float HudHeight(int viewWidth, int viewHeight) {
  // A host without a screen size yet draws as on a 4:3 screen.
  if (viewWidth <= 0 || viewHeight <= 0) return kHudWidth * 0.75f;
  // The height follows the window's shape at a fixed width of 1080: 1920 by 1080 gives 607.5.
  return kHudWidth * float(viewHeight) / float(viewWidth);
}

void ComputeHudPlacement(const HudPlacementInput& in, HudPlacementState& state, float* modelview,
                         float* projection, int type) {
  if (type != kPlaceHud && type != kPlaceHostScreens) return;
  if (!modelview || !projection) return;
  std::memcpy(projection, in.projection, 16 * sizeof(float));
  const glm::mat4 v = Load(in.view);

  // The view's pure rotation and the head in the view's scale.
  float s = 0;
  for (int c = 0; c < 3; ++c) s += glm::length(glm::vec3(v[c]));
  s /= 3.0f;
  // Written as a negation so that NaN fails too; the divisions by s below need a finite value
  // above 0.
  if (!(s > 0) || !std::isfinite(s)) s = 1.0f;
  // The pose is refreshed only while the menu is closed, so an open menu stays in place while the
  // head moves.
  if (!in.menuOpen) {
    const glm::mat3 rv = glm::mat3(v) / s;
    // A rotation's transpose is its inverse: q turns view directions into scene directions, and p
    // lies 500 units ahead of the head.
    const glm::mat3 q = glm::transpose(rv);
    const glm::vec3 h = glm::vec3(float(in.head[0]), float(in.head[1]), float(in.head[2])) / s;
    const glm::vec3 p = h + q * glm::vec3(0, 0, -500);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) state.q[r * 3 + c] = q[c][r];
    state.p[0] = p.x, state.p[1] = p.y, state.p[2] = p.z;
  }

  const glm::mat4 panel = glm::translate(glm::mat4(1), glm::vec3(-214, -400, 0));
  const glm::vec3 x_axis(1, 0, 0), y_axis(0, 1, 0);
  glm::mat4 h(1);
  if (type == kPlaceHostScreens) {
    // The angle is -45 taken as radians.
    h = glm::translate(glm::mat4(1), glm::vec3(0, -250, -300)) *
        glm::rotate(glm::mat4(1), -45.0f, x_axis) * glm::scale(glm::mat4(1), glm::vec3(1.3f)) *
        glm::translate(glm::mat4(1), glm::vec3(-540, -400, 0));
  } else if (in.menuPosition == 0) {
    // Undoes the row-by-row storage of state.q above.
    glm::mat4 q4(1);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) q4[c][r] = state.q[r * 3 + c];
    h = glm::translate(glm::mat4(1), glm::vec3(state.p[0], state.p[1], state.p[2])) * q4 *
        glm::scale(glm::mat4(1), glm::vec3(1.2f)) * panel;
  } else if (in.menuPosition == 1 || in.menuPosition == 2) {
    // Position 1 stands at x -1000 turned by 30 degrees, position 2 mirrors it at 1000 and -30. A
    // smallMenuScale of 1 gives k = 3.
    const float side = in.menuPosition == 1 ? 1.0f : -1.0f;
    const float k = 2.5f * in.smallMenuScale * 1.2f;
    h = glm::translate(glm::mat4(1), glm::vec3(-1000 * side, 0, 0)) *
        glm::rotate(glm::mat4(1), glm::radians(30.0f * side), y_axis) *
        glm::rotate(glm::mat4(1), glm::radians(-20.0f), x_axis) *
        glm::scale(glm::mat4(1), glm::vec3(k)) * panel;
  }
  // The rightmost matrix acts first, so h places the panel in the scene before v takes it to the
  // eye. For another menuPosition h is still the identity.
  Store(v * h, modelview);
}

void ResetHudPlacement() { g_placement = HudPlacementState{}; }

void ComputeHudMatrices(float* modelview, float* projection, int type) {
  if (type != kPlaceHud && type != kPlaceHostScreens) return;
  HudPlacementInput in{};
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(in.view, drawLinks.modelView ? drawLinks.modelView : kIdentity, sizeof in.view);
  std::memcpy(in.projection, drawLinks.modelProjection ? drawLinks.modelProjection : kIdentity,
              sizeof in.projection);
  if (drawLinks.playerPosition) drawLinks.playerPosition(in.head[0], in.head[1], in.head[2]);
  in.menuOpen = menuOpen;
  const HudSettings cfg = ReadHudSettings();
  in.menuPosition = cfg.menuPosition;
  in.smallMenuScale = cfg.smallMenuScale;
  glMatrixMode(GL_MODELVIEW);
  ComputeHudPlacement(in, g_placement, modelview, projection, type);
}

void FlatOverlayMatrix(int rotate, float hudHeight, int windowWidth, float shiftX, float shiftY,
                       int flip, float* out) {
  // Turn of the normalised device square; other rotations are not turned.
  glm::mat4 r(1);
  const bool known = rotate >= 0 && rotate <= 3;
  if (known && rotate != 0) {
    static const float kCos[4] = {1, 0, -1, 0};
    static const float kSin[4] = {0, -1, 0, 1};
    // r 1: (y, -x); r 2: (-x, -y); r 3: (-y, x).
    r[0][0] = kCos[rotate];
    r[0][1] = kSin[rotate];
    r[1][0] = -kSin[rotate];
    r[1][1] = kCos[rotate];
  }
  const glm::mat4 ortho = glm::ortho(0.0f, kHudWidth, 0.0f, hudHeight, -1.0f, 1.0f);
  // Points pass through the flip, the shift, ortho and then the turn, as the product is built up
  // to the right.
  glm::mat4 m = r * ortho;
  if (known && windowWidth > 0) {
    float sx = shiftX, sy = shiftY;
    switch (rotate) {
      case 1: sx = shiftY, sy = -shiftX; break;
      case 2: sx = -shiftX, sy = -shiftY; break;
      case 3: sx = -shiftY, sy = shiftX; break;
      default: break;
    }
    // Turns window pixels into HUD units: a shift of 4 on a 1920-pixel window becomes 2.25.
    const float k = kHudWidth / float(windowWidth);
    if (sx != 0 || sy != 0) m = m * glm::translate(glm::mat4(1), glm::vec3(k * sx, k * sy, 0));
  }
  glm::mat4 f(1);
  // The fourth column brings the turned picture back into view: without the 1080, positive y would
  // land at negative x.
  if (flip == 1) {  // (x, y) -> (1080 - y, x)
    f[0] = glm::vec4(0, 1, 0, 0);
    f[1] = glm::vec4(-1, 0, 0, 0);
    f[3] = glm::vec4(kHudWidth, 0, 0, 1);
  } else if (flip == 2) {  // (x, y) -> (y, H - x)
    f[0] = glm::vec4(0, -1, 0, 0);
    f[1] = glm::vec4(1, 0, 0, 0);
    f[3] = glm::vec4(0, hudHeight, 0, 1);
  }
  Store(m * f, out);
}

void BeginHudOverlay() {
  // The attribute stack does not hold the matrices, so those are pushed on their own.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();

  glDisable(GL_LIGHTING);
  // The HUD covers the scene whatever depth is already there.
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);

  if (drawLinks.pluginViewActive && drawLinks.pluginViewActive()) {
    float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ComputeHudMatrices(mv, p, kPlaceHud);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(mv);
    return;
  }

  float dx = 0, dy = 0;
  if (drawLinks.stereoPixelShift) drawLinks.stereoPixelShift(dx, dy);
  float m[16];
  FlatOverlayMatrix(HostPlayerSettings.RotateDegrees, HudHeight(HostScreenWidth, HostScreenHeight),
                    HostScreenWidth, dx, dy, ReadHudSettings().flipMenu, m);
  // The whole product is loaded at once: no matrix call of JIX's own reaches
  // the interceptions that watch the host's matrices.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(m);
}

}  // namespace hud
