#include "render/router/mini_playfield_draw.h"

#include <algorithm>
#include <cstring>

#include "core/debug_log.h"
#include "core/gl_state_cache.h"
#include "core/hub_state.h"
#include "core/interceptions.h"
#include "core/module_globals.h"
#include "render/router/draw_list.h"
#include "render/router/renderer.h"
#include "render/router/renderer_steps.h"
#include "render/router/routed_gl.h"
#include "settings/arcade_mode.h"
#include "settings/settings.h"
#include "tracking/tracking_links.h"  // IsPluginViewActive
#include "tracking/view.h"

float SceneMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float SceneMatrix2[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float SceneProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

using GlStateCache::State;

int g_animationFrame = -1;
int g_sceneFrame = -1;
int g_captureFrame = -1;
int g_outlineFrame = -1;
int g_outlineDecisionFrame = -1;
bool g_outlineDraw = false;

bool AnyHostPushOpen() { return MatrixStackErrors[0] > 0; }

const float* SceneFor() { return tracking::IsPluginViewActive() ? SceneMatrix2 : SceneMatrix; }

// The box that carried the host's mirror (the playfield it draws into the
// stencil before its mirrored pass) in this frame.
int g_mirrorFrame = -1;
const MiniPlayfieldState* g_mirrorSlot = nullptr;

bool DrawingMirrorIntoStencil() {
  return State.colorMask == 0 && State.stencilTest && State.stencilOp[2] == GL_REPLACE && !State.clipPlane0;
}

// While the host draws its mirrored pass: the box that moved the mirror, or
// null when the mirror lies where the table has it.
const MiniPlayfieldState* MovedMirror() {
  if (!State.clipPlane0 || g_mirrorFrame != SwapBufferCount || !g_mirrorSlot || !g_mirrorSlot->capture.active)
    return nullptr;
  return g_mirrorSlot;
}

// What `m` places, seen in a mirror its box moved: W x S x W^-1 x m, with W
// the mirror's placement and S turning the height over. The host mirrors in
// the table's own plane; this mirrors in the plane where the box put it.
void MirroredPlacement(const MiniPlayfieldState& mirror, const float m[16], float out[16]) {
  const float* w = mirror.capture.M;
  float inverse[16], t[16];
  if (view::InvertMatrix(w, inverse)) {
    GlStateCache::Multiply(inverse, m, t);
  } else {
    std::memcpy(t, m, sizeof t);
    w = nullptr;
  }
  for (int column = 0; column < 4; ++column) t[4 * column + 1] = -t[4 * column + 1];
  if (w) GlStateCache::Multiply(w, t, out);
  else std::memcpy(out, t, sizeof t);
}

// The host gives clip plane 0 at the camera level to keep what lies below
// its mirror. While a list of the mirrored pass is drawn under a moved
// mirror the plane is moved with it (fixed function and the programs' copy),
// and put back after.
class ClipPlaneUnderMirror {
 public:
  explicit ClipPlaneUnderMirror(const MiniPlayfieldState* mirror) : on_(mirror != nullptr) {
    if (!on_) return;
    glGetClipPlane(GL_CLIP_PLANE0, saved_);
    std::memcpy(savedCopy_, State.clipPlane, sizeof savedCopy_);
    float inverse[16];
    if (!view::InvertMatrix(mirror->capture.M, inverse)) {
      on_ = false;
      return;
    }
    // A plane (row vector) in eye space moves with the points as
    // plane x C x W^-1 x C^-1, C the camera of that eye space.
    float camera[16];
    RE::ApplyViewMatrix(camera, SceneFor());
    double moved[4];
    Move(camera, inverse, saved_, moved);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glLoadMatrixf(identity);
    Real_glClipPlane(GL_CLIP_PLANE0, moved);
    const double copy[4] = {savedCopy_[0], savedCopy_[1], savedCopy_[2], savedCopy_[3]};
    Move(SceneMatrix, inverse, copy, moved);
    for (int i = 0; i < 4; ++i) State.clipPlane[i] = float(moved[i]);
  }
  // Before the caller's pop: the modelview is replaced.
  void Restore() {
    if (!on_) return;
    on_ = false;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glLoadMatrixf(identity);
    Real_glClipPlane(GL_CLIP_PLANE0, saved_);
    std::memcpy(State.clipPlane, savedCopy_, sizeof savedCopy_);
  }
  ClipPlaneUnderMirror(const ClipPlaneUnderMirror&) = delete;
  ClipPlaneUnderMirror& operator=(const ClipPlaneUnderMirror&) = delete;

 private:
  static void Move(const float camera[16], const float placementInverse[16], const double plane[4], double out[4]) {
    float cameraInverse[16], b[16];
    if (!view::InvertMatrix(camera, cameraInverse)) {
      std::memcpy(out, plane, 4 * sizeof(double));
      return;
    }
    GlStateCache::Multiply(camera, placementInverse, b);
    GlStateCache::Multiply(b, cameraInverse, b);
    for (int j = 0; j < 4; ++j) {
      out[j] = 0;
      for (int i = 0; i < 4; ++i) out[j] += plane[i] * double(b[4 * j + i]);
    }
  }
  bool on_;
  double saved_[4] = {0, 0, 0, 0};
  float savedCopy_[4] = {0, 0, 0, 0};
};

void RunAnimationPass() {
  if (g_animationFrame == SwapBufferCount) return;
  g_animationFrame = SwapBufferCount;
  if (MiniPlayfieldPreview) MiniPlayfieldPreview();
  if (MiniPlayfieldAnimator) MiniPlayfieldAnimator();
  RebuildActiveMiniPlayfields();
}

// The translation of the model part above the camera levels.
void ModelPoint(float q[3]) {
  const float* z = GlStateCache::ModelTop();
  q[0] = z[12];
  q[1] = z[13];
  q[2] = z[14];
}

void PrintMiniPlayfieldProbePoint(const float q[3]) {
  if (RE::DebugTextureId == -1) return;
  bool bound = false;
  for (int u = 0; u < 3; ++u)
    bound = bound || (State.texture2D[u] && State.boundTexture[u] == uint32_t(RE::DebugTextureId));
  if (!bound) return;
  float t[3];
  PhysicsToTable(q, t);
  JIX_hudDebug("#+#+[%.3f, %.3f, %.3f]\n\n", double(t[0]), double(t[1]), double(t[2]));
}

void Corner(float x, float y, float z) { glVertex3f(x, y, z); }

void DrawBoxOutline(const float (*c)[4], const unsigned char face[4], const unsigned char edge[4],
                    const float* extra) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixf(SceneProjection);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  float m[16], v[16];
  std::memcpy(m, SceneFor(), sizeof m);
  if (extra) GlStateCache::Multiply(m, extra, m);
  RE::ApplyViewMatrix(v, m);
  glLoadMatrixf(v);
  RE::SetBlendedOverlayState();
  static const int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                   {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  glColor4ub(face[0], face[1], face[2], face[3]);
  glBegin(GL_QUADS);
  for (const auto& f : kFaces)
    for (int i : f) Corner(c[i][0], c[i][1], c[i][2]);
  glEnd();
  glColor4ub(edge[0], edge[1], edge[2], edge[3]);
  glBegin(GL_LINES);
  for (const auto& e : kEdges)
    for (int i : e) Corner(c[i][0], c[i][1], c[i][2]);
  glEnd();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_TRUE);
}

// The gate, then the slot for the list. `passed`: the gate let it through.
MiniPlayfieldState* SelectMiniPlayfieldForList(int kind, GLuint list, bool* passed) {
  const bool capture = list != 0 && kind != 7;
  bool sceneNotStarted = false;
  *passed = false;
  if (!MiniPlayfieldFrameGate(&sceneNotStarted)) {
    if (!sceneNotStarted && capture) CaptureSceneMatrices();
    return nullptr;
  }
  *passed = true;
  if (capture) CaptureSceneMatrices();
  MiniPlayfieldState* slot = FindMiniPlayfieldForList(list);
  if (slot) CaptureSceneMatrices();
  return slot;
}

}  // namespace

bool MiniPlayfieldFrameGate(bool* sceneNotStarted) {
  if (sceneNotStarted) *sceneNotStarted = false;
  RunAnimationPass();
  if (!AnyMiniPlayfieldActive) return false;
  if (hub::CurrentWindowKind == hub::kSecondWindow) return false;
  if (g_outlineFrame == SwapBufferCount) return false;
  if (MiniPlayfieldShowOrigin == 1) return false;
  if (g_sceneFrame != SwapBufferCount) {
    if (!State.lighting && State.hostProgram == 0) {
      if (sceneNotStarted) *sceneNotStarted = true;
      return false;
    }
    g_sceneFrame = SwapBufferCount;
  }
  return true;
}

void CaptureSceneMatrices() {
  if (g_captureFrame == SwapBufferCount) return;
  GLint vp[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, vp);
  if (vp[0] == 0 && vp[1] == 0 && vp[2] == 256 && vp[3] == 256) return;
  g_captureFrame = SwapBufferCount;
  if (const float* camera = GlStateCache::FullAt(1)) std::memcpy(SceneMatrix, camera, sizeof SceneMatrix);
  if (tracking::IsPluginViewActive()) {
    std::memcpy(SceneMatrix2, SceneMatrix, sizeof SceneMatrix2);
    const double* e = view::PluginEyeOffset;
    for (int i = 0; i < 3; ++i)
      SceneMatrix2[12 + i] = SceneMatrix[i] * float(e[0]) + SceneMatrix[4 + i] * float(e[1]) +
                             SceneMatrix[8 + i] * float(e[2]) + SceneMatrix[12 + i];
  } else if (LiveSettings.lightSystem == 2 && IsArcadeMode()) {
    GlStateCache::Multiply(SceneMatrix, RE::CameraTranslation(), SceneMatrix);
  }
  glGetFloatv(GL_PROJECTION_MATRIX, SceneProjection);
}

MiniPlayfieldState* FindMiniPlayfieldForList(GLuint list) {
  if (list >= RE::CapturedList.size()) return nullptr;
  if (RE::OrthoSequenceState == 108) return nullptr;
  float q[3];
  ModelPoint(q);
  const bool point = list == 0 || q[0] != 0 || q[2] != 0 || (q[1] != 0 && !State.clipPlane0);
  if (point) {
    PrintMiniPlayfieldProbePoint(q);
    return ActiveMiniPlayfieldHolding(q);
  }
  const RE::CapturedListEntry& e = RE::CapturedList[list];
  for (MiniPlayfieldState* s : ActiveMiniPlayfields) {
    bool inside = true;
    for (int i = 0; i < 3; ++i)
      inside = inside && s->capture.boxMin[i] <= e.boxMin[i] && e.boxMax[i] <= s->capture.boxMax[i];
    if (inside) return s;
  }
  return nullptr;
}

const float* ComputeDrawMatrix(MiniPlayfieldState& s) {
  CaptureSceneMatrices();
  const bool clip = State.clipPlane0;
  const MiniPlayfieldState* mirror = MovedMirror();
  if (!mirror && s.drawFrame == SwapBufferCount && s.drawClipFlag == clip) return s.drawMatrix;
  s.drawFrame = mirror ? -1 : SwapBufferCount;
  s.drawClipFlag = clip;
  s.UpdateTransform();
  float mirrored[16];
  if (mirror) MirroredPlacement(*mirror, s.capture.M, mirrored);
  const float* x = mirror ? mirrored : clip ? s.capture.N : s.capture.M;
  GlStateCache::Multiply(SceneMatrix, x, s.drawMatrix);
  if (tracking::IsPluginViewActive()) GlStateCache::Multiply(SceneMatrix2, x, s.drawMatrix2);
  return s.drawMatrix;
}

namespace {

// D x Z into the state shadow, the viewed product (D2 x Z for a plug-in's
// view) into GL.
void LoadProduct(const float* d, const float* d2) {
  const float* z = GlStateCache::ModelTop();
  float p[16];
  GlStateCache::Multiply(d, z, p);
  GlStateCache::LoadMatrix(p);
  if (tracking::IsPluginViewActive()) GlStateCache::Multiply(d2, z, p);
  float v[16];
  RE::ApplyViewMatrix(v, p);
  glLoadMatrixf(v);
}

// A list outside every box, mirrored under a mirror a box moved.
void LoadMirroredMatrix(const MiniPlayfieldState& mirror) {
  CaptureSceneMatrices();
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float x[16], d[16], d2[16];
  MirroredPlacement(mirror, identity, x);
  GlStateCache::Multiply(SceneMatrix, x, d);
  GlStateCache::Multiply(SceneMatrix2, x, d2);
  LoadProduct(d, d2);
}

// A list the router may place: one the renderer captured, outside the 2D overlay.
bool TableList(GLuint list) { return list < RE::CapturedList.size() && RE::OrthoSequenceState != 108; }

}  // namespace

void LoadDrawMatrix(MiniPlayfieldState& s) {
  const float* d = ComputeDrawMatrix(s);
  LoadProduct(d, s.drawMatrix2);
}

bool DrawListOnMiniPlayfield(int kind, GLuint list, bool newRenderer) {
  bool passed = false;
  MiniPlayfieldState* s = SelectMiniPlayfieldForList(kind, list, &passed);
  if (s) {
    const bool ballList = std::find(RE::BallListIds.begin(), RE::BallListIds.end(), list) != RE::BallListIds.end();
    // Balls of a box that moves its bodies are moved by the physics.
    if ((kind == 7 || ballList) && s->capture.physicsMove) s = nullptr;
  }
  if (s && DrawingMirrorIntoStencil()) {
    g_mirrorFrame = SwapBufferCount;
    g_mirrorSlot = s;
  }
  // Under a moved mirror every list of the mirrored pass is mirrored in it,
  // those outside the boxes (and the balls the physics moved) too.
  const MiniPlayfieldState* mirror = passed && TableList(list) ? MovedMirror() : nullptr;
  if (!s && !mirror) return false;
  if (!AnyHostPushOpen()) {
    if (s) JIX_hudDebug("[err?]\n");
    return false;
  }
  glPushMatrix();
  ClipPlaneUnderMirror clip(mirror);
  if (s)
    LoadDrawMatrix(*s);
  else
    LoadMirroredMatrix(*mirror);
  if (newRenderer)
    RE::DrawList(kind, list);
  else
    Real_glCallList(list);
  clip.Restore();
  glPopMatrix();
  return true;
}

void UpdateMiniPlayfieldsForFrame() {
  if (!AnyHostPushOpen()) return;
  if (!MiniPlayfieldFrameGate()) return;
  MiniPlayfieldState* s = FindMiniPlayfieldForList(0);
  if (!s) return;
  CaptureSceneMatrices();
  LoadDrawMatrix(*s);
}

void PushSceneMatrices() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixf(SceneProjection);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  float v[16];
  RE::ApplyViewMatrix(v, SceneFor());
  glLoadMatrixf(v);
}

void DrawMiniPlayfieldOutlines() {
  g_outlineFrame = SwapBufferCount;
  if (g_outlineDecisionFrame != SwapBufferCount) {
    g_outlineDecisionFrame = SwapBufferCount;
    g_outlineDraw = MiniPlayfieldDrawBoxes == 1 || (MiniPlayfieldDrawBoxes == 0 && MiniPlayfieldBoxFlash);
    MiniPlayfieldBoxFlash = false;
  }
  if (!g_outlineDraw) return;
  MiniPlayfieldState* s = MiniPlayfieldAt(MiniPlayfieldDevIndex);
  if (!s || s->capture.Flat(1e-4f)) return;
  const float* lo = s->capture.boxMin;
  const float* hi = s->capture.boxMax;
  const float corners[8][4] = {{lo[0], lo[1], lo[2], 1}, {hi[0], lo[1], lo[2], 1}, {hi[0], hi[1], lo[2], 1},
                               {lo[0], hi[1], lo[2], 1}, {lo[0], lo[1], hi[2], 1}, {hi[0], lo[1], hi[2], 1},
                               {hi[0], hi[1], hi[2], 1}, {lo[0], hi[1], hi[2], 1}};
  static const unsigned char kFaceAt[4] = {255, 106, 0, 64}, kEdgeAt[4] = {255, 186, 128, 208};
  static const unsigned char kFaceMoved[4] = {0, 65, 0, 64}, kEdgeMoved[4] = {96, 128, 192, 208};
  DrawBoxOutline(corners, kFaceAt, kEdgeAt, nullptr);
  s->BuildMatrix();
  DrawBoxOutline(corners, kFaceMoved, kEdgeMoved, s->capture.M);
}

namespace RE {
const float* HostProjectionOfFrame() { return SceneProjection; }
void ApplyViewMatrix() {
  float v[16];
  ApplyViewMatrix(v, SceneFor());
  glLoadMatrixf(v);
}
}  // namespace RE
