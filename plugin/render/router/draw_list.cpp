// The new renderer's list drawing (see draw_list.h).
#include "render/router/draw_list.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/debug_log.h"
#include "core/module_globals.h"
#include "core/interceptions.h"
#include "files/fpt_file_reader/table_info.h"
#include "core/hub_state.h"
#include "render/balls/ball_trails.h"
#include "render/router/draw_choice.h"
#include "core/gl_state_cache.h"
#include "render/router/renderer_steps.h"
#include "render/router/renderer.h"
#include "render/router/routed_gl.h"
#include "core/shader_loader.h"
#include "settings/reality_settings.h"
#include "core/gl_calls.h"  // last: the gl* names below are its pointers

namespace RE {

float BallDepthValue = 1.0f;
int WatchedTexture = -1;
int DebugTextureId = -1;
float FirstBallX = 0.0f;
int BallsThisFrame = 0;
GLuint LastBallList = 0;
DrawingTime ListDrawingTime;

namespace {

using GlStateCache::State;

int g_ballFrame = -1;      // the frame whose balls are counted
GLenum g_previousStencil = GL_ALWAYS;
float g_ballSizeScale = 1.0f;

// Unit switches of JIX's own that the shadow must not see (the host's unit
// stays what the shadow says).
void ActiveUnit(int unit) {
  if (glActiveTexture) glActiveTexture(GLenum(GL_TEXTURE0 + unit));
}
void RestoreActiveUnit() {
  if (glActiveTexture) glActiveTexture(State.activeTexture ? State.activeTexture : GL_TEXTURE0);
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The host's own call for a list the renderer does not draw (timed apart:
// the host pays it with the renderer off as well).
void Fallback(GLuint list) {
  GlStateCache::Flush();
  if (!ListDrawingTime.on) {
    Real_glCallList(list);
    return;
  }
  const double t0 = ThreadSeconds();
  Real_glCallList(list);
  ListDrawingTime.handedBack += ThreadSeconds() - t0;
}

void UseNoProgram() {
  if (GlExt::Usable(reinterpret_cast<const void*>(GlExt::UseProgram))) GlExt::UseProgram(0);
  RendererProgramInUse = false;
}

void PublishBall() {
  if (g_ballFrame != SwapBufferCount) {
    g_ballFrame = SwapBufferCount;
    BallsThisFrame = 0;
    BallDepthValue = 1.0f;
  }
  const float* t = LastObjectMatrix + 12;
  if (TableInfo::Length != 0) BallDepthValue = std::fmin(BallDepthValue, 0.5f - t[2] / float(TableInfo::Length));
  if (BallsThisFrame == 0) FirstBallX = TableInfo::Width != 0 ? t[0] / float(TableInfo::Width) : 0.0f;
  else FirstBallX = 0.0f;
  ++BallsThisFrame;
}

}  // namespace

// The view's kick reads the last frame's values before this frame's balls.
double BallVerticalValue() { return BallDepthValue; }
double BallHorizontalValue() { return FirstBallX; }

namespace {

void DrawRange(const CapturedListEntry* e) {
  if (!e || e->count == 0) return;
  glDrawElements(e->mode, GLsizei(e->count), GL_UNSIGNED_INT, reinterpret_cast<const void*>(uintptr_t(e->first) * 4));
}

// The watched texture's geometry: each drawn vertex's table position (the
// model transform over its captured position).
void ReportWatchedVertices(const CapturedListEntry* e) {
  if (!e || WatchedTexture < 0 || !State.texture2D[0] || State.boundTexture[0] != uint32_t(WatchedTexture)) return;
  const float* m = GlStateCache::ModelTop();
  const std::size_t vertices = CapturedPositions.size() / 3;
  for (uint32_t i = e->first; i < e->first + e->count && i < CapturedIndices.size(); ++i) {
    const std::size_t v = CapturedIndices[i];
    if (v >= vertices) continue;
    const float* p = &CapturedPositions[v * 3];
    float t[3];
    for (int r = 0; r < 3; ++r) t[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    JIX_hudDebug("#+#+[%.3f, %.3f, %.3f]\n\n", double(t[0]), double(t[1]), double(t[2]));
  }
}

// The normal (and specular) map of a unit-0 material on units 1 and 2.
struct UnitNote {
  bool changed = false;
  GLint texture = 0;
  bool enabled = false;
};
void BindMaterialMaps(const TextureMaterial& m0, UnitNote notes[GlStateCache::kUnits]) {
  const int32_t maps[2] = {m0.normalMap, m0.specularMap};
  for (int k = 0; k < 2; ++k) {
    if (maps[k] == 0) continue;
    const int unit = k + 1;
    ActiveUnit(unit);
    notes[unit].changed = true;
    notes[unit].texture = GLint(State.boundTexture[unit]);
    notes[unit].enabled = State.texture2D[unit];
    Real_glBindTexture(GL_TEXTURE_2D, GLuint(maps[k]));
    Real_glEnable(GL_TEXTURE_2D);
  }
  ActiveUnit(0);
}
void RestoreUnits(const UnitNote notes[GlStateCache::kUnits]) {
  bool any = false;
  for (int unit = GlStateCache::kUnits - 1; unit >= 0; --unit) {
    if (!notes[unit].changed) continue;
    any = true;
    ActiveUnit(unit);
    Real_glBindTexture(GL_TEXTURE_2D, GLuint(notes[unit].texture));
    (notes[unit].enabled ? Real_glEnable : Real_glDisable)(GL_TEXTURE_2D);
  }
  if (any) RestoreActiveUnit();
}

// The ball's earlier places, drawn fading before the ball itself.
void DrawTrail(ShaderProgram& program, const CapturedListEntry* e) {
  if (!e || !FindTrailBall()) return;
  const GLboolean blendWas = glIsEnabled(GL_BLEND);
  GLint src = GL_ONE, dst = GL_ZERO;
  glGetIntegerv(GL_BLEND_SRC, &src);
  glGetIntegerv(GL_BLEND_DST, &dst);
  Real_glEnable(GL_BLEND);
  Real_glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  // JIX's own level on both stacks (no host bookkeeping for it).
  Real_glPushMatrix();
  GlStateCache::PushMatrix();
  const float* colour = TrailColour();
  float host[4];
  std::memcpy(host, LastHostColour, sizeof host);
  const double level = TrailLevel();
  float a;
  const float* local;
  while (BallTrail.NextStep(level, uint32_t(NewtonFrameCount), &a, &local)) {
    glLoadMatrixf(HostViewParentMatrix());
    GlStateCache::LoadMatrix(HostParentMatrix());
    Real_glMultMatrixf(local);
    GlStateCache::MultMatrix(local);
    if (g_ballSizeScale != 1.0f) {
      Real_glScalef(g_ballSizeScale, g_ballSizeScale, g_ballSizeScale);
      GlStateCache::Scale(g_ballSizeScale, g_ballSizeScale, g_ballSizeScale);
    }
    for (int i = 0; i < 3; ++i) LastHostColour[i] = colour[i] * host[i];
    LastHostColour[3] = host[3] * a;
    program.Apply();
    DrawRange(e);
  }
  std::memcpy(LastHostColour, host, sizeof host);
  Real_glPopMatrix();
  GlStateCache::LowerDepth();
  glDepthMask(GL_TRUE);
  Real_glBlendFunc(GLenum(src), GLenum(dst));
  if (!blendWas) Real_glDisable(GL_BLEND);
  program.Apply();  // MV, NMatrix and diffuse of the ball itself
}

}  // namespace

namespace {
void DrawListUntimed(int kind, GLuint list);
}  // namespace

void StartDrawingTime() {
  ListDrawingTime = {};
  ListDrawingTime.on = CommandLineContains(" /rendertime ");
}

std::string DrawingTimeReport() {
  const DrawingTime& t = ListDrawingTime;
  if (!t.on || t.draws == 0) return {};
  char line[240];
  std::snprintf(line, sizeof line,
                "New renderer: list drawing %.6f s CPU on the drawing thread (%.6f s of it in lists handed back to "
                "the host), %llu draws, frames %d to %d\n",
                t.seconds, t.handedBack, static_cast<unsigned long long>(t.draws), t.firstFrame, t.lastFrame);
  return line;
}

void DrawList(int kind, GLuint list) {
  // Compound lists come back here through the router: only the outer call
  // is timed.
  static int depth = 0;
  if (!ListDrawingTime.on || depth > 0) {
    DrawListUntimed(kind, list);
    return;
  }
  ++depth;
  const double t0 = ThreadSeconds();
  DrawListUntimed(kind, list);
  ListDrawingTime.seconds += ThreadSeconds() - t0;
  --depth;
  ++ListDrawingTime.draws;
  if (ListDrawingTime.firstFrame < 0) ListDrawingTime.firstFrame = SwapBufferCount;
  ListDrawingTime.lastFrame = SwapBufferCount;
}

namespace {
void DrawListUntimed(int kind, GLuint list) {
  if (list == 0) return;

  // A stencilled pass right after an unstencilled one is lit by fixed function.
  if (kind == 0 && State.stencilFunc == GL_EQUAL && g_previousStencil == GL_ALWAYS) kind = 1;
  g_previousStencil = State.stencilFunc;

  g_ballSizeScale = 1.0f;
  if (DrawBall(&list, &g_ballSizeScale)) return;

  bool trails = false;
  if (kind == 7) {
    LastBallList = list;
    PublishBall();
    trails = TrailsOn();
  }
  DrawSequenceState = -1;

  // Compiling an outer list: note the call, and compile it in.
  if (RendererModeAtReset != 0 && CurrentCompiledList != 0) {
    NestedListCalls[CurrentCompiledList].push_back({});
    NestedListCall& call = NestedListCalls[CurrentCompiledList].back();
    std::memcpy(call.matrix, GlStateCache::FullTop(), sizeof call.matrix);
    call.list = list;
    if (LiveReality.rendererState != 4) Fallback(list);
    return;
  }

  const bool unit0Textured = State.texture2D[0];
  if (unit0Textured && TextureRemovedByModels(State.boundTexture[0])) return;
  if (!DevDrawCalls) return;

  const bool secondary = hub::CurrentWindowKind == hub::kSecondWindow;
  const bool playfield = !secondary && !State.clipPlane0 && ShadowsCaptureDraw(GlStateCache::ModelTop(), list);

  bool onlyForThis = false;
  if (!DrawsThisFrame || RendererModeAtReset == 0) {
    if (!playfield && !(kind == 7 && trails)) {
      Fallback(list);
      return;
    }
    onlyForThis = true;
  }
  // Programs that failed to build leave the host to draw.
  if (!RendererBuilt()) {
    Fallback(list);
    return;
  }

  if (kind == 8) {
    const auto calls = NestedListCalls.find(list);
    if (calls == NestedListCalls.end()) return;
    // By index and by value, without a copy of the whole list each frame:
    // the router may add to the map (its nodes stay) and to this vector.
    const std::vector<NestedListCall>& nested = calls->second;
    for (std::size_t k = 0; k < nested.size(); ++k) {
      const NestedListCall c = nested[k];
      glPushMatrix();
      glMultMatrixf(c.matrix);
      Routed_glCallList(c.list);
      glPopMatrix();
    }
    return;
  }

  if (kind == 0) {
    if (GlExt::Usable(reinterpret_cast<const void*>(GlExt::BindVertexArray))) GlExt::BindVertexArray(0);
    RendererVertexArrayBound = false;
    // Only the array binding is forgotten: the program keeps its uniform
    // values while fixed function draws, so the next Apply rebinds it
    // without sending them again.
    ForgetBoundVertexArray();
    if (State.hostProgram == 0 && RendererProgramInUse) UseNoProgram();
    Fallback(list);
    return;
  }

  const bool ballList = kind == 7 || (LastBallList != 0 && list == LastBallList);
  uint32_t magic = TextureStateMagic(State, ballList);

  const TextureMaterial* m0 = UnitMaterial(State, 0);
  const TextureMaterial* m1 = UnitMaterial(State, 1);
  magic = ApplyLatLongMaterials(magic, m0, m1);
  UnitNote notes[GlStateCache::kUnits];
  int program = NormalMapProgram(m0, DevDrawMode);
  ProgramChoice choice;
  if (program >= 0) {
    BindMaterialMaps(*m0, notes);
    magic = kMagicFinal;
  } else {
    choice = ProgramForMagic(magic, LiveReality.useOneShader != 0);
    if (!choice.known) JIX_hudDebug("unknown shader: magic = %x [L: %d]\n", magic, int(list));
    if (choice.unit1Modulate) {
      ActiveUnit(1);
      Real_glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      State.texEnvNotAdd[1] = 1;
      State.texEnvReplace[1] = false;
      RestoreActiveUnit();
    }
    program = choice.program;
    if (DrawsTexelAlone(magic, State)) program = kProgTexReplace;
    else if (choice.uniMode >= 0) Programs[kProgOneShader].uniMode = choice.uniMode;
  }
  program = ProgramForDrawMode(program, DevDrawMode);

  const CapturedListEntry* entry = CapturedListFor(list);
  if (entry && DrawModeShowsNormals(DevDrawMode)) {
    Programs[kProgNormals].Apply();
    DrawRange(entry);
  }

  GlStateCache::Flush();
  ShaderProgram& p = Programs[playfield ? kProgPlayfieldWithShadows : program];
  p.Apply();
  if (playfield) ShadowsUploadUniforms(p);
  if (kind == 7 && trails) DrawTrail(p, entry);
  DrawRange(entry);
  ReportWatchedVertices(entry);
  RestoreUnits(notes);
  if (onlyForThis) {
    UseNoProgram();
    ResetUniformCache();
  }
}
}  // namespace

}  // namespace RE
