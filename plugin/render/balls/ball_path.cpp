// The ball path (see ball_path.h). Its GL calls are ordinary ones, so the
// interceptions keep the state cache that the list drawing reads.
#include "render/balls/ball_path.h"

#include <algorithm>
#include <cstring>

#include "files/host_files.h"
#include "physics/ball_styles.h"
#include "render/router/draw_list.h"
#include "core/gl_state_cache.h"
#include "render/router/routed_gl.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "core/gl_calls.h"  // last: the gl* names below are its pointers

namespace RE {

float BallBrightnessFactor = 1.0f;

namespace {

using GlStateCache::State;

bool g_drawing = false;  // the path draws a ball through DrawList itself
float g_colour[4] = {1, 1, 1, 1};
GLuint g_dirt = 0, g_room = 0, g_mirror = 0;
// The specular the path last set, and what it was scaled from: the host's
// value is scaled once, not again at every ball.
float g_specularSet[4] = {-1, -1, -1, -1};
float g_specularBase[4] = {0, 0, 0, 0};

void ActiveUnit(int unit) {
  GlStateCache::SetActiveTexture(GLenum(GL_TEXTURE0 + unit));
  if (glActiveTexture) glActiveTexture(GLenum(GL_TEXTURE0 + unit));
}

void SphereMapOn(bool on) {
  if (on) {
    glTexGenf(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGenf(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
  } else {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
  }
}

// One unit: texture (0 turns texturing off), environment, sphere map.
void SetUnit(int unit, GLuint texture, GLint env, bool sphere) {
  ActiveUnit(unit);
  if (texture == 0) {
    glDisable(GL_TEXTURE_2D);
    SphereMapOn(false);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env);
  SphereMapOn(sphere);
}

GLuint UnitTexture(int unit) { return State.texture2D[unit] ? State.boundTexture[unit] : 0; }

bool IsBallList(GLuint list) { return std::find(BallListIds.begin(), BallListIds.end(), list) != BallListIds.end(); }

// The alpha a ball is blended by. In the host's mirror pass the colour's
// alpha is the mirror's dimming, which the host has put into red, green and
// blue too and draws without blending: blended by it again the image would
// be dimmed twice. There the host's own blending stands.
float BlendAlpha(float alpha) { return State.clipPlane0 && alpha != 0.0f ? 1.0f : alpha; }

// Draws the ball by its colour's alpha: 1 plainly, 0 not at all, else blended.
// With `hostPasses` a pass the host lays over its first with blending of its
// own (the room reflection multiplying the ball) keeps that blending: the
// first pass has already mixed the ball with what lies behind it, and blended
// by alpha again the reflection's texels would be painted over both.
void DrawByAlpha(GLuint list, float alpha, bool hostPasses) {
  if (alpha == 0.0f) return;
  g_drawing = true;
  const bool blend = alpha != 1.0f && !(hostPasses && State.blend);
  if (blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  DrawList(7, list);
  if (blend) glDisable(GL_BLEND);
  g_drawing = false;
}

void SetMaterial(float shininess, float specularFactor) {
  glMaterialf(GL_FRONT, GL_SHININESS, shininess);
  const float* current = State.frontMaterial.specular;
  if (std::memcmp(current, g_specularSet, sizeof g_specularSet) != 0)
    std::memcpy(g_specularBase, current, sizeof g_specularBase);
  float specular[4];
  for (int i = 0; i < 3; ++i) specular[i] = g_specularBase[i] * specularFactor;
  specular[3] = g_specularBase[3];
  std::memcpy(g_specularSet, specular, sizeof g_specularSet);
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
}

}  // namespace

void ClampBallSettings(Settings& s, bool newRenderer, float* shininess, float* specular) {
  // A value that is no number (a damaged file) takes the lower bound.
  auto clamp = [](float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; };
  s.ballReflection = clamp(s.ballReflection, 0.0f, 10.0f);
  s.ballShininess = clamp(s.ballShininess, 0.1f, 1000.0f);
  s.ballSpecular = clamp(s.ballSpecular, 0.1f, 100.0f);
  *shininess = s.ballShininess * (newRenderer ? 0.4f : 1.0f);
  *specular = s.ballSpecular * (newRenderer ? 2.5f : 1.0f);
}

int BallPassMode(bool ballDirt, bool mirrors) { return ballDirt ? 2 : mirrors ? 3 : 0; }

int BallLayer(int texture, const int ballTextures[3]) {
  for (int i = 0; i < 3; ++i)
    if (texture == ballTextures[i]) return i;
  return 3;
}

BallPassPlan PlanBallPass(int layer, bool ballDirt, bool mirrors, bool hasMirrorTexture) {
  BallPassPlan p;
  p.takeTextures = layer == 0 || layer == 1;
  p.takeMirror = layer == 3;
  p.draw = layer == 1 || layer == BallPassMode(ballDirt, mirrors);
  p.dirt = ballDirt;
  p.mirror = layer != 1 && mirrors && hasMirrorTexture;
  return p;
}

void AdjustBallColour(float c[4], float factor, bool lockBrightness, double brightness, bool mirrored) {
  const float alpha = mirrored ? 1.0f : c[3];
  if (factor != 0.0f)
    for (int i = 0; i < 3; ++i) c[i] *= alpha * factor;
  if (lockBrightness)
    for (int i = 0; i < 3; ++i) c[i] = float(c[i] * alpha * brightness * 255.0 / 192.0);
}

GLuint SphericalTwin(GLuint list, float aspect, const std::vector<GLuint>& ballLists, const GLuint twins[3]) {
  if (!(aspect > 1.8f)) return list;
  const std::size_t n = std::min<std::size_t>(3, ballLists.size());
  for (std::size_t i = 0; i < n; ++i)
    if (ballLists[i] == list && twins[i] != 0) return twins[i];
  return list;
}

void ApplyBallColour(float colour[4], GLuint textures[3], float* sizeScale) {
  glColor4fv(colour);
  float scale = 1.0f;
  const bool styled = ApplyCustomBallStyle(colour, textures, &scale);
  if (sizeScale) *sizeScale = scale;
  const bool lock = LiveSettings.lockBallBrightness != 0;
  AdjustBallColour(colour, BallBrightnessFactor, lock, LiveSettings.ballBrightness, State.clipPlane0);
  if (!lock && !styled) return;
  glColor4fv(colour);
  for (int unit = 2; unit >= 0; --unit) {
    if (textures[unit] == 0) continue;
    ActiveUnit(unit);
    glBindTexture(GL_TEXTURE_2D, textures[unit]);
  }
  if (textures[0] == 0) ActiveUnit(0);
}

void UseSphericalBallList(GLuint* list) {
  if (!State.texture2D[0]) return;
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  if (h <= 0) return;
  *list = SphericalTwin(*list, float(w) / float(h), BallListIds, SphericalBallLists);
}

bool DrawBall(GLuint* list, float* sizeScale) {
  if (sizeScale) *sizeScale = 1.0f;
  if (g_drawing || !IsBallList(*list)) return false;
  float shininess, specular;
  ClampBallSettings(LiveSettings, DrawsThisFrame && RendererModeAtReset != 0, &shininess, &specular);
  SetMaterial(shininess, specular);

  float colour[4];
  std::memcpy(colour, State.color, sizeof colour);
  if (State.clipPlane0) {
    ActiveUnit(1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    ActiveUnit(0);
    const float r = LiveSettings.ballReflection;
    if (r != 1.0f) {
      for (float& c : colour) c *= r;
      glColor4fv(colour);
    }
  }

  const bool ballDirt = HostPlayerSettings.BallDirt == 1;
  const bool mirrors = HostPlayerSettings.RenderBallMirrors == 1;
  if (HostPlayerSettings.RotateDegrees == 0) {
    GLuint textures[3] = {UnitTexture(0), UnitTexture(1), UnitTexture(2)};
    ApplyBallColour(colour, textures, sizeScale);
    UseSphericalBallList(list);
    const float alpha = BlendAlpha(colour[3]);
    if (alpha == 1.0f) return false;
    DrawByAlpha(*list, alpha, true);
    return true;
  }

  const GLuint unit0 = UnitTexture(0);
  const int layer = BallLayer(int(unit0), BallBitmapTextures);
  const BallPassPlan taking = PlanBallPass(layer, ballDirt, mirrors, false);
  if (taking.takeTextures) {
    g_dirt = BallBitmapTextures[2] > 0 ? GLuint(BallBitmapTextures[2]) : 0;
    g_room = unit0;
    g_mirror = 0;
    std::memcpy(g_colour, colour, sizeof g_colour);
  } else if (taking.takeMirror) {
    g_mirror = unit0;
  }
  // The playfield reflection this pass draws with is the one it may just
  // have taken.
  const BallPassPlan plan = PlanBallPass(layer, ballDirt, mirrors, g_mirror != 0);
  if (!plan.draw) return true;

  float c[4];
  std::memcpy(c, g_colour, sizeof c);
  GLuint textures[3] = {g_dirt, g_room, g_mirror};
  ApplyBallColour(c, textures, sizeScale);
  glDepthMask(GL_TRUE);
  SetUnit(0, plan.dirt ? textures[0] : 0, GL_BLEND, false);
  SetUnit(1, textures[1], GL_MODULATE, true);
  SetUnit(2, plan.mirror && layer != 1 ? textures[2] : 0, GL_ADD, true);
  ActiveUnit(0);
  UseSphericalBallList(list);
  if (BallListIds.size() >= 3 && *list == BallListIds[2]) *list = BallListIds[0];
  DrawByAlpha(*list, BlendAlpha(c[3]), false);
  for (int unit : {1, 2}) {
    ActiveUnit(unit);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    SphereMapOn(false);
    glDisable(GL_TEXTURE_2D);
  }
  glDisable(GL_BLEND);
  ActiveUnit(0);
  return true;
}

}  // namespace RE
