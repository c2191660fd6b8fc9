// The 37 OpenGL 1.x interceptions: they keep the GL state cache, capture the
// host's lists as it compiles them and route each glCallList: a host element
// may take its list, the list may be hidden, a mini-playfield may move it, or
// the renderer draws it (falling back to the host's own call). They neither
// count the nesting depth nor leave breadcrumbs.
#include <cmath>
#include <cstring>

#include "core/debug_log.h"
#include "core/module_globals.h"
#include "files/fpt_file_reader/table_info.h"
#include "core/hub_state.h"
#include "elements/host_element_wrappers.h"
#include "files/host_files.h"
#include "elements/host_object_registry.h"
#include "settings/host_player_settings.h"
#include "core/interceptions.h"
#include "tracking/tracking_links.h"  // IsPluginViewActive
#include "settings/settings.h"
#include "physics/physics_settings.h"
#include "core/gl_state_cache.h"
#include "render/router/host_overlay.h"
#include "render/router/renderer_steps.h"
#include "render/router/routed_gl.h"
#include "tracking/player.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"
#include "tracking/view.h"

// Stands between the host's OpenGL calls and the driver: the Routed_ functions note a call in the
// shared State cache and the sequence markers, then forward it through its Real_ pointer, alter it
// or hold it back. While the new renderer draws a frame, material and normal calls wait in the
// cache until Flush sends them ahead of a fixed-function draw. glNewList and glEndList bracket a
// capture, and a later glCallList reads the markers left by earlier calls to choose how the list
// is drawn. BeginFrame settles the mode for each frame. ResetRendererState belongs to a new
// context, since the ids held here come from the old one.
decltype(&glCallLists) Real_glCallLists = glCallLists;
decltype(&glCallList) Real_glCallList = glCallList;
decltype(&glMaterialf) Real_glMaterialf = glMaterialf;
decltype(&glMaterialfv) Real_glMaterialfv = glMaterialfv;
decltype(&glGenLists) Real_glGenLists = glGenLists;
decltype(&glNewList) Real_glNewList = glNewList;
decltype(&glVertexPointer) Real_glVertexPointer = glVertexPointer;
decltype(&glTexCoordPointer) Real_glTexCoordPointer = glTexCoordPointer;
decltype(&glNormalPointer) Real_glNormalPointer = glNormalPointer;
decltype(&glDrawArrays) Real_glDrawArrays = glDrawArrays;
decltype(&glEndList) Real_glEndList = glEndList;
decltype(&glColor4ub) Real_glColor4ub = glColor4ub;
decltype(&glColor4fv) Real_glColor4fv = glColor4fv;
decltype(&glColor4f) Real_glColor4f = glColor4f;
decltype(&glColor3f) Real_glColor3f = glColor3f;
decltype(&glEnable) Real_glEnable = glEnable;
decltype(&glDisable) Real_glDisable = glDisable;
decltype(&glRotatef) Real_glRotatef = glRotatef;
decltype(&glMatrixMode) Real_glMatrixMode = glMatrixMode;
decltype(&glPushMatrix) Real_glPushMatrix = glPushMatrix;
decltype(&glPopMatrix) Real_glPopMatrix = glPopMatrix;
decltype(&glLoadIdentity) Real_glLoadIdentity = glLoadIdentity;
decltype(&glBindTexture) Real_glBindTexture = glBindTexture;
decltype(&glClipPlane) Real_glClipPlane = glClipPlane;
decltype(&glNormal3f) Real_glNormal3f = glNormal3f;
decltype(&glNormal3fv) Real_glNormal3fv = glNormal3fv;
decltype(&glBlendFunc) Real_glBlendFunc = glBlendFunc;
decltype(&glBegin) Real_glBegin = glBegin;
decltype(&glEnd) Real_glEnd = glEnd;
decltype(&glAlphaFunc) Real_glAlphaFunc = glAlphaFunc;
decltype(&glStencilFunc) Real_glStencilFunc = glStencilFunc;
decltype(&glStencilOp) Real_glStencilOp = glStencilOp;
decltype(&glColorMask) Real_glColorMask = glColorMask;
decltype(&glTexGenf) Real_glTexGenf = glTexGenf;
decltype(&glTexEnvi) Real_glTexEnvi = glTexEnvi;
decltype(&glVertex2d) Real_glVertex2d = glVertex2d;
decltype(&glLineWidth) Real_glLineWidth = glLineWidth;
// This pointer and the next have no entry in kGlDetours, so the attach and detach passes over that
// table do not touch them.
decltype(&glTexGenfv) Real_glTexGenfv = glTexGenfv;
decltype(&glTexGendv) Real_glTexGendv = glTexGendv;

namespace {
// Attach and detach order.
const DetourEntry kGlDetours[] = {
    JIX_DETOUR(glCallLists),   JIX_DETOUR(glCallList),       JIX_DETOUR(glMaterialf),
    JIX_DETOUR(glMaterialfv),  JIX_DETOUR(glGenLists),       JIX_DETOUR(glNewList),
    JIX_DETOUR(glVertexPointer), JIX_DETOUR(glTexCoordPointer), JIX_DETOUR(glNormalPointer),
    JIX_DETOUR(glDrawArrays),  JIX_DETOUR(glEndList),        JIX_DETOUR(glColor4ub),
    JIX_DETOUR(glColor4fv),    JIX_DETOUR(glColor4f),        JIX_DETOUR(glColor3f),
    JIX_DETOUR(glEnable),      JIX_DETOUR(glDisable),        JIX_DETOUR(glRotatef),
    JIX_DETOUR(glMatrixMode),  JIX_DETOUR(glPushMatrix),     JIX_DETOUR(glPopMatrix),
    JIX_DETOUR(glLoadIdentity), JIX_DETOUR(glBindTexture),   JIX_DETOUR(glClipPlane),
    JIX_DETOUR(glNormal3f),    JIX_DETOUR(glNormal3fv),      JIX_DETOUR(glBlendFunc),
    JIX_DETOUR(glBegin),       JIX_DETOUR(glEnd),            JIX_DETOUR(glAlphaFunc),
    JIX_DETOUR(glStencilFunc), JIX_DETOUR(glStencilOp),      JIX_DETOUR(glColorMask),
    JIX_DETOUR(glTexGenf),     JIX_DETOUR(glTexEnvi),        JIX_DETOUR(glVertex2d),
    JIX_DETOUR(glLineWidth),
};
}  // namespace

const DetourEntry* const GlDetours = kGlDetours;
const int GlDetourCount = int(sizeof kGlDetours / sizeof kGlDetours[0]);
static_assert(sizeof kGlDetours / sizeof kGlDetours[0] == 37);

// Errors of the kit are not examined: whatever attached stays attached.
void AttachGlDetours() { AttachDetourList(kGlDetours, GlDetourCount); }
void DetachGlDetours() { DetachDetourList(kGlDetours, GlDetourCount); }

// Open pushes per matrix stack, indexed by ModeIndex: modelview, projection, texture. glPushMatrix
// adds one and glPopMatrix takes one away, so a value below zero means a pop without a matching
// push.
int MatrixStackErrors[3] = {0, 0, 0};

namespace RE {
int32_t CleanDraw = 1;
bool DrawsThisFrame = false;
int RendererModeAtReset = 0;
bool RendererCreated = false;
bool RendererProgramInUse = false;
bool RendererVertexArrayBound = false;
float LastHostColour[4] = {1, 1, 1, 1};
float LastHostTranslation[3] = {0, 0, 0};
// The factor DetectColourRatio last found between two successive glColor4f colours. It keeps its
// value when a later change is not a uniform scaling.
float ColourRatio = 1.0f;
const TextureMaterial* CurrentTextureMaterial = nullptr;
// How far the host has come in the call sequence that places a ball; SequenceStep moves it. -1
// means no sequence is running and 3 means the placement is complete, which glCallList reads as a
// ball about to be drawn.
int DrawSequenceState = -1;
// Progress through the flat-pass sequence, 101 to 108, or -1 when it is broken. Matrix-mode and
// load-identity calls advance it, as does AdvanceOrthoPassMarker; the material and translate
// handlers break it.
int OrthoSequenceState = -1;
// Matrix pushes on any stack since the last light position. OnHostTranslate looks for a value of
// exactly 1 to recognise the screen shake.
int PushesSinceLight = 0;
float LastBallTranslation[3] = {0, 0, 0};
float LastObjectMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
std::vector<GLuint> CabPartLists;
// Bit i shows entry i of CabPartLists, so the order in which lists are added there decides which
// bit controls them. -1 shows them all.
int VisibleCabParts = -1;
// Slot 0 is filled while the game room resource compiles, slot 1 from the table's own lists. A
// negative slot matches no list.
int GameRoomLists[2] = {-1, -1};
bool GameRoomVisible = true;
int ModelSurfaceList = -1;
int TableModelList = -1;
bool DrawCustomModelsLast = false;
int LastModelDrawFrame = -1;
std::vector<GLuint> BallListIds;
// Entry i is the rebuilt copy of BallListIds[i], or 0 while there is none.
GLuint SphericalBallLists[3] = {0, 0, 0};
// Indexed by the host's texture id. An entry of 0, like an id past the end, means the host's own
// texture is bound.
std::vector<GLuint> TextureReplacementTable;
bool ReflectionPassOpen = false;
bool ReflectionDrawn = false;
// Nonzero only between glNewList and glEndList while capturing; glDrawArrays tests it to tell a
// draw being compiled from an immediate one.
GLuint CurrentCompiledList = 0;
GLuint LastNewList = 0;
double RouterFrameStats[4] = {0, 0, 0, 0};
int VertexArrayChanges = 0;
int ProgramChanges = 0;
std::vector<std::string> TextureNameList;
std::vector<TextureMaterial> TextureMaterials;

// Material and normal calls may be held back only when all three conditions hold. The second
// window draws with the host's fixed function, so its state has to reach GL at once.
bool DefersStateCalls() { return CleanDraw && hub::CurrentWindowKind != hub::kSecondWindow && DrawsThisFrame; }

// Gives null both for an id beyond the table and for a texture whose entry was never edited, so
// callers need one test.
const TextureMaterial* EditedTextureMaterial(GLuint texture) {
  if (texture >= TextureMaterials.size()) return nullptr;
  const TextureMaterial& m = TextureMaterials[texture];
  return m.edited ? &m : nullptr;
}

// Creates the entry on demand by growing the table to the id. The pointer leads into the vector,
// so it lasts only until the table next changes size. Texture 0 is GL's unbound texture and has no
// entry.
TextureMaterial* TextureMaterialFor(GLuint texture) {
  if (texture == 0) return nullptr;
  if (texture >= TextureMaterials.size()) TextureMaterials.resize(std::size_t(texture) + 1);
  return &TextureMaterials[texture];
}
}  // namespace RE

// Sends the held-back state to GL. It passes the Real_ pointers because going through the
// interceptions would record the same values in the cache again and could hold them back once
// more. Nothing happens when none of the low twelve dirty bits is set, or when calls are not being
// deferred and have therefore already reached GL.
void GlStateCache::Flush() {
  if (!RE::DefersStateCalls() || !(State.dirty & 0xFFF)) return;
  FlushEntries out;
  out.Materialfv = Real_glMaterialfv;
  out.Materialf = Real_glMaterialf;
  out.Normal3f = Real_glNormal3f;
  out.Color4fv = Real_glColor4fv;
  FlushTo(out);
}

namespace {
using GlStateCache::State;

// Host resources whose lists the router files by what they are.
bool IsCabPartResource(int r) { return r == 337 || r == 338 || (r >= 351 && r <= 354); }
constexpr int kGameRoomResource = 391;
bool IsBallResource(int r) { return r == 437 || r == 438; }
// The radius of the host's ball model.
constexpr float kBallRadius = 13.5f;
// Capacity of g_ballUVs in vertices. RebuildBallList computes spherical coordinates only for a
// smaller count and otherwise keeps the host's coordinates.
constexpr int kMaxBallVertices = 4000;
constexpr int kStrideFloats = 8;  // 32-byte interleaved entries

// The rebuilt ball lists' texture coordinates (32-byte stride like the host's).
float g_ballUVs[kMaxBallVertices * kStrideFloats];

// The resource the host is loading: the last one it looked up, unless the
// router is rebuilding ball lists of its own.
bool g_resourceSuspended = false;
// Gives 0 when no resource is being loaded and also while RebuildBallList works. That second case
// keeps the rebuilt list out of BallListIds and stops its glEndList from starting another rebuild.
int HostResourceLoading() {
  if (g_resourceSuspended) return 0;
  return ResourceLookup.lastId > 0 ? ResourceLookup.lastId : 0;
}

// The host's client arrays and last array draw.
const GLvoid* g_vertexArray = nullptr;
const GLvoid* g_texCoordArray = nullptr;
const GLvoid* g_normalArray = nullptr;
GLenum g_drawMode = GL_TRIANGLES;
GLint g_drawFirst = 0;
GLsizei g_drawCount = 0;

// Overrides of the host's material calls that pass at once (see materials).
int g_shininessOverride = 0;
// Counts specular calls that must reach GL even while state calls are deferred. It is set to 2:
// one for the changed value, one for the host's next value, which has to replace it in GL.
int g_specularOverride = 0;

// Per-frame routing counters.
int g_statsFrame = -1;
int g_callsThisFrame = 0;
int g_invisibleThisFrame = 0;

// Screen shake: the frame a shake was last seen on.
int g_shakeFrame = -1;

// Parent transform, view x parent and object matrix of the last placed object.
float g_parentMatrix[16];
float g_viewParentMatrix[16];
float g_objectMatrix[16];

// Lights: the frame's view matrix (cached at its first light position) and
// the eye-space positions, two copies.
int g_lightFrame = -1;
float g_frameView[16];
float g_lightEye[2][8][4];
GLuint g_lastBoundTexture = 0;  // the host's id, before any replacement

float g_cameraTranslation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool Secondary() { return hub::CurrentWindowKind == hub::kSecondWindow; }
bool Texture2DOnUnit0() { return State.texture2D[0]; }

// The result also indexes MatrixStackErrors, so its order and that array must agree. A mode
// outside these three gives -1 and its pushes and pops are not counted.
int ModeIndex(GLenum mode) {
  switch (mode) {
    case GL_MODELVIEW: return 0;
    case GL_PROJECTION: return 1;
    case GL_TEXTURE: return 2;
    default: return -1;
  }
}

// Collects the viewing conditions the cache stores a clip plane with: arcade mode from either
// setting, the player's head, the table pose and the mean of the table's two heights. Heights of
// 10 and 20 give h = 15.
GlStateCache::ClipContext CurrentClipContext() {
  GlStateCache::ClipContext cx;
  cx.arcade = HostPlayerSettings.ArcadeMode != 0 || view::Cfg.forceArcadeMode != 0;
  tracking::GetPlayerPosition(cx.head[0], cx.head[1], cx.head[2], false);
  for (int i = 0; i < 6; ++i) cx.pose[i] = view::TablePose[i];
  cx.h = (double(TableInfo::HeightA) + double(TableInfo::HeightB)) / 2.0;
  return cx;
}

// Lists compile in their own coordinates while the new renderer captures.
bool CaptureOn() { return LiveReality.rendererState != 0; }
// Latched by glNewList from CaptureOn, so the matrix push made there is matched by exactly one pop
// in glEndList even if the renderer setting changes while the list is open.
bool Capturing = false;

// JIX's own GL 2 calls, resolved once a context exists.
void UseNoProgram() {
  using UseProgram = void(APIENTRY*)(GLuint);
  static UseProgram use = nullptr;
  // A failed lookup leaves the pointer null and is tried again on the next call. The in-use flag
  // is cleared either way.
  if (!use) use = FunctionCast<UseProgram>(wglGetProcAddress("glUseProgram"));
  if (use) use(0);
  RE::RendererProgramInUse = false;
}
void BindNoVertexArray() {
  using BindVertexArray = void(APIENTRY*)(GLuint);
  static BindVertexArray bind = nullptr;
  if (!bind) bind = FunctionCast<BindVertexArray>(wglGetProcAddress("glBindVertexArray"));
  if (bind) bind(0);
  RE::RendererVertexArrayBound = false;
}
// The host draws with fixed function: the renderer's program must go.
void ReleaseRendererProgram() {
  // A program of the host's own stays bound; only the renderer's is taken away, and only when one
  // is in use, which spares a GL call on most draws.
  if (State.hostProgram == 0 && RE::RendererProgramInUse) UseNoProgram();
}

// The parent transform, view x parent and the object's own matrix, kept for
// the renderer and the mini-playfields.
void KeepPlacement(const float object[16]) {
  std::memcpy(g_parentMatrix, GlStateCache::FullTop(), sizeof g_parentMatrix);
  GlStateCache::Multiply(view::HostMatrix, g_parentMatrix, g_viewParentMatrix);
  std::memcpy(g_objectMatrix, object, sizeof g_objectMatrix);
}

// Custom models drawn once a frame at the host's chosen point.
void DrawModelsOncePerFrame() {
  // The frame number is stored before drawing, so a call that comes back here while the models are
  // drawn finds the work already done for this frame.
  if (RE::LastModelDrawFrame == SwapBufferCount) return;
  RE::LastModelDrawFrame = SwapBufferCount;
  RE::DrawModelsInHostState();
}

// Runs at a list call before it is counted, so the first one in a new frame publishes the totals
// gathered since the last publication and starts again from zero. A frame without such a call
// publishes nothing.
void PublishStatsIfNewFrame() {
  if (g_statsFrame == SwapBufferCount) return;
  RE::RouterFrameStats[0] = g_callsThisFrame;
  RE::RouterFrameStats[1] = g_invisibleThisFrame;
  RE::RouterFrameStats[2] = RE::VertexArrayChanges;
  RE::RouterFrameStats[3] = RE::ProgramChanges;
  RE::VertexArrayChanges = RE::ProgramChanges = 0;
  g_callsThisFrame = g_invisibleThisFrame = 0;
  g_statsFrame = SwapBufferCount;
}

// Whether the unit-0 texture is one whose every texel is transparent.
bool InvisibleTextureBound() {
  if (!Texture2DOnUnit0()) return false;
  const uint32_t t = State.boundTexture[0];
  return t != 0 && t < TextureAlphaClassList.size() && TextureAlphaClassList[t] == 2;
}
bool OtherUnitTextured() {
  for (int u = 1; u < GlStateCache::kUnits; ++u)
    if (State.texture2D[u]) return true;
  return false;
}

// A list is hidden when its index has a clear bit in the mask. With mask 5, binary 101, entries 0
// and 2 are shown and entry 1 is hidden. Entries from 32 on have no bit and are hidden by any mask
// other than -1. A list entered twice is hidden if either of its bits is clear.
bool CabPartHidden(GLuint list) {
  if (RE::VisibleCabParts == -1) return false;
  const std::size_t n = RE::CabPartLists.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (RE::CabPartLists[i] != list) continue;
    if (i >= 32 || !((uint32_t(RE::VisibleCabParts) >> i) & 1u)) return true;
  }
  return false;
}

bool IsGameRoomList(GLuint list) {
  return (RE::GameRoomLists[0] >= 0 && GLuint(RE::GameRoomLists[0]) == list) ||
         (RE::GameRoomLists[1] >= 0 && GLuint(RE::GameRoomLists[1]) == list);
}

// Flat-pass recogniser steps.
void OrthoOnMatrixMode(GLenum mode) {
  int& s = RE::OrthoSequenceState;
  if (mode == GL_PROJECTION) s = 101;
  else if (mode == GL_TEXTURE) s = s == 103 ? 104 : -1;
  else if (mode == GL_MODELVIEW) s = s == 105 ? 106 : -1;
  else s = -1;
}
void OrthoOnLoadIdentity() {
  int& s = RE::OrthoSequenceState;
  switch (s) {
    case 101: s = 102; break;
    case 104: s = 105; break;
    case 106: s = 107; break;
    case 107: s = 108; break;
    default: s = -1; break;
  }
}

// Ball placement recogniser steps.
enum class Seq { Material, Colour4fv, Push, MultMatrix, Translate, Rotate, Break };
// A shininess call starts the sequence at 0, glColor4fv makes it 1 and a push 2. From there a
// matrix multiply goes straight to 3, while a translation goes to 4 and a rotation then to 3. A
// call out of turn resets it, so a translation after the colour but without the push gives -1.
// Calls that do not report here leave the state as it is.
void SequenceStep(Seq call) {
  int& s = RE::DrawSequenceState;
  switch (call) {
    case Seq::Material: s = 0; break;
    case Seq::Colour4fv: s = s == 0 ? 1 : -1; break;
    case Seq::Push: s = s == 1 ? 2 : -1; break;
    case Seq::MultMatrix: s = s == 2 ? 3 : -1; break;
    case Seq::Translate: s = s == 2 ? 4 : -1; break;
    case Seq::Rotate: s = s == 4 ? 3 : -1; break;
    case Seq::Break: s = -1; break;
  }
}

// The texture material that applies now: only with 2D texturing on unit 0.
const RE::TextureMaterial* ActiveTextureMaterial() {
  return Texture2DOnUnit0() ? RE::CurrentTextureMaterial : nullptr;
}

// Keeps the colour in two places: LastHostColour, which the next glColor4f is compared with, and
// the cache, which the renderer draws from.
void SetHostColour(const float c[4]) {
  std::memcpy(RE::LastHostColour, c, sizeof RE::LastHostColour);
  GlStateCache::SetColor(c);
}

// glColor4f: when every component changed by one common factor, that factor.
void DetectColourRatio(const float next[4]) {
  const float* old = RE::LastHostColour;
  for (int i = 0; i < 4; ++i)
    if (!((old[i] > 0 && next[i] > 0) || old[i] == next[i])) return;
  float ratio = 0, deviation = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(next[i] > 0)) continue;
    const float q = next[i] / old[i];
    if (ratio == 0) ratio = q;
    else deviation += std::fabs(ratio - q);
  }
  if (deviation < 0.0001f) RE::ColourRatio = ratio;
}

// The ball lists rebuilt with spherical texture coordinates, right after the
// host closed one of them.
void RebuildBallList() {
  g_resourceSuspended = true;
  const std::size_t n = std::min<std::size_t>(3, RE::BallListIds.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (RE::BallListIds[i] != RE::LastNewList) continue;
    // The host's arrays and draw, before the new list's own compile resets them.
    const float* vertices = static_cast<const float*>(g_vertexArray);
    const GLvoid* normals = g_normalArray;
    const GLvoid* coordinates = g_texCoordArray;
    const GLenum mode = g_drawMode;
    const GLint first = g_drawFirst;
    const GLsizei count = g_drawCount;
    const GLuint list = glGenLists(1);
    RE::SphericalBallLists[i] = list;
    glNewList(list, GL_COMPILE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // When the arrays cannot be used or the count does not fit the buffer, the copy is compiled
    // with the host's texture coordinates. Without vertices it stays an empty list.
    if (vertices && count > 0 && count < kMaxBallVertices) {
      RE::ComputeBallUVs(vertices, count, g_ballUVs);
      coordinates = g_ballUVs;
    }
    glVertexPointer(3, GL_FLOAT, 32, vertices);
    glTexCoordPointer(2, GL_FLOAT, 32, coordinates);
    glNormalPointer(GL_FLOAT, 32, normals);
    if (vertices && count > 0) glDrawArrays(mode, first, count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEndList();
  }
  g_resourceSuspended = false;
}

// The host's logo quad fades away after five seconds of play.
void FadeHostLogo() {
  if (!LiveReality.hideHostLogo) {
    // Switching the setting off forgets the start time, so switching it on again begins a new fade
    // at full strength.
    RE::LogoFadeStart = -1;
    return;
  }
  if (State.hostProgram != 0 || !Texture2DOnUnit0()) return;
  const int bound = int(State.boundTexture[0]);
  // The quad is recognised by texture and state together: one of the host's bitmap textures, alpha
  // test and blending on, and an alpha of exactly 0.7. Other quads leave here unchanged.
  const bool logoTexture = (HostBitmapTexture333 > 0 && bound == HostBitmapTexture333) ||
                           (HostBitmapTexture378 > 0 && (bound == HostBitmapTexture378 || bound == HostBitmapTexture378 - 1));
  if (!logoTexture || !State.alphaTest || !State.blend || State.color[3] != 0.7f) return;
  // The models are drawn just before this quad when they are meant to come last and no model
  // surface list exists to mark the place for them.
  if (RE::DrawCustomModelsLast && RE::ModelSurfaceList == -1) DrawModelsOncePerFrame();
  const double now = tracking::GetTimeMs();
  // Time of play is counted in physics frames: at 100 frames per second the fade starts once the
  // count passes 500. The fade itself then runs on the clock.
  if (RE::LogoFadeStart == -1 && PhysicsFps > 0 && double(NewtonFrameCount) > 5.0 * double(PhysicsFps))
    RE::LogoFadeStart = now;
  if (RE::LogoFadeStart == -1) return;
  const double elapsed = (now - RE::LogoFadeStart) / 1000.0;
  float colour[4];
  std::memcpy(colour, State.color, sizeof colour);
  // Alpha falls in a straight line over three seconds: 1.5 seconds in, 0.7 * (3 - 1.5) / 3 gives
  // 0.35. Beyond three seconds, or if the clock ran backwards, it is 0.
  colour[3] = elapsed >= 0 && elapsed <= 3 ? float(colour[3] * (3 - elapsed) / 3) : 0.0f;
  std::memcpy(State.color, colour, sizeof colour);
  Real_glColor4fv(colour);
}
}  // namespace

namespace RE {

void SetVisibleCabParts(int mask) { VisibleCabParts = mask; }
void SetGameRoom(bool visible) { GameRoomVisible = visible; }

// The table's six list ids: 8000 playfield, 8060/8136/8200 cabinet parts,
// 8120 table model, 8264 game room.
void RegisterTableLists(const std::vector<uint32_t>& lists) {
  if (lists.size() < 6) return;
  for (std::size_t i : {std::size_t(1), std::size_t(3), std::size_t(4)})
    if (lists[i]) CabPartLists.push_back(lists[i]);
  if (lists[2]) TableModelList = int(lists[2]);
  if (lists[5]) GameRoomLists[1] = int(lists[5]);
}

// Maps each vertex to longitude and latitude, both from 0 to 1, with y as the polar axis. The
// point (13.5, 0, 0) has atan2 of a quarter turn, so u = 0.25 + 0.5 = 0.75, and v = 0.5 on the
// equator. Input and output both step eight floats per vertex; the other six floats of each output
// entry are not written.
void ComputeBallUVs(const float* vertices, int count, float* uv) {
  constexpr double kPi = 3.14159265358979323846;
  for (int j = 0; j < count; ++j) {
    const float* p = vertices + std::size_t(j) * kStrideFloats;
    double s = p[1] / double(kBallRadius);
    s = s < -1 ? -1 : s > 1 ? 1 : s;  // a vertex a hair outside the sphere
    float* t = uv + std::size_t(j) * kStrideFloats;
    t[0] = float(std::atan2(double(p[0]), double(p[2])) / (2 * kPi) + 0.5);
    t[1] = float(std::asin(s) / kPi + 0.5);
  }
  // Takes the vertices in threes as separate triangles. One that spans the wrap of u would stretch
  // nearly the whole texture backwards across itself, so its high values are lowered by 1: u of
  // 0.98, 0.02 and 0.01 becomes -0.02, 0.02 and 0.01. This relies on the texture repeating in u.
  for (int k = 0; k + 2 < count; k += 3) {
    float* t[3] = {uv + std::size_t(k) * kStrideFloats, uv + std::size_t(k + 1) * kStrideFloats,
                   uv + std::size_t(k + 2) * kStrideFloats};
    bool seam = false;
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b)
        if (std::fabs(t[a][0] - t[b][0]) > 0.75f) seam = true;
    if (seam)
      for (float* e : t)
        if (e[0] > 0.5f) e[0] -= 1.0f;
    // Longitude has no meaning at a pole, so a pole vertex takes the mean of its two neighbours.
    // This follows the seam step because the mean of 0.98 and 0.02 would land on the far side of
    // the ball.
    for (int a = 0; a < 3; ++a)
      if (t[a][1] < 0.0001f || t[a][1] > 0.9999f) t[a][0] = (t[(a + 1) % 3][0] + t[(a + 2) % 3][0]) / 2;
  }
}

// The step is counted even for a null matrix, but nothing else is stored then. The placement is
// kept before the cache multiplies, while its top is still the parent. Elements 12 to 14 are the
// translation of a column-major matrix.
void OnHostMultMatrix(const float* m) {
  SequenceStep(Seq::MultMatrix);
  if (!m) return;
  KeepPlacement(m);
  std::memcpy(LastObjectMatrix, m, sizeof LastObjectMatrix);
  std::memcpy(RE::LastHostTranslation, m + 12, sizeof RE::LastHostTranslation);
  if (GlStateCache::InModelview()) GlStateCache::MultMatrix(m);
}

void OnHostTranslate(float x, float y, float z) {
  OrthoSequenceState = -1;
  RE::LastHostTranslation[0] = x;
  RE::LastHostTranslation[1] = y;
  RE::LastHostTranslation[2] = z;
  // State 11 was set by the glRotatef just before, so this translation ends the host's rotated
  // overlay set-up and the overlay is drawn here.
  if (view::OverlayPassState == 11 && HostPlayerSettings.RotateDegrees != 0) {
    view::OverlayPassState = 12;
    HostOverlay_DrawOverlay();
  } else if (view::OverlayPassState != 3) {
    // In state 3 this is a backbox object's placement: the view places it,
    // and its scale, which follows, is recognised in the same state.
    view::OverlayPassState = 0;
  }
  // The host's screen shake: one small sideways step right after the camera.
  if (PushesSinceLight == 1 && g_shakeFrame != SwapBufferCount && y == 0 && std::fabs(x) < 5 && std::fabs(z) < 5 &&
      std::fabs(x) + std::fabs(z) > 0) {
    PushesSinceLight = 2;
    g_shakeFrame = SwapBufferCount;
    if (!LiveReality.vrScreenShake && tracking::IsPluginViewActive()) glTranslatef(-x, -y, -z);
  }
  SequenceStep(Seq::Translate);
  // State 4 means this translation followed the push of a ball placement. It is kept as a pure
  // translation matrix, and its three values wait for glRotatef to build the full ball matrix.
  if (DrawSequenceState == 4) {
    float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    KeepPlacement(t);
    LastBallTranslation[0] = x;
    LastBallTranslation[1] = y;
    LastBallTranslation[2] = z;
  }
  if (GlStateCache::InModelview()) GlStateCache::Translate(x, y, z);
}

void OnHostScale() { SequenceStep(Seq::Break); }

// The shadow code gets each parameter of the eight lights; the rest runs for positions alone. A
// position also restarts the push count by which the screen shake is found.
void OnHostLight(unsigned int light, unsigned int pname, const float* params) {
  if (light < GL_LIGHT0 || light > GL_LIGHT7 || !params) return;
  ShadowLightPosition(light, pname, params);
  if (pname != GL_POSITION) return;
  PushesSinceLight = 0;
  float p[4] = {params[0], params[1], params[2], params[3]};
  const double length = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
  if (length > 100000.0)
    for (int i = 0; i < 3; ++i) p[i] = float(p[i] * (10000.0 / length));
  // Later lights in the same frame use this view even if the host has changed its matrix in
  // between, so all eight end up in one eye space.
  if (g_lightFrame != SwapBufferCount) {
    g_lightFrame = SwapBufferCount;
    std::memcpy(g_frameView, GlStateCache::FullTop(), sizeof g_frameView);
  }
  const int i = int(light - GL_LIGHT0);
  // Taken as a point whatever the host's w: the programs light from it.
  float eye[4];
  for (int r = 0; r < 4; ++r)
    eye[r] = g_frameView[r] * p[0] + g_frameView[4 + r] * p[1] + g_frameView[8 + r] * p[2] + g_frameView[12 + r];
  std::memcpy(g_lightEye[0][i], eye, sizeof eye);
  std::memcpy(g_lightEye[1][i], eye, sizeof eye);
}

const float* HostParentMatrix() { return g_parentMatrix; }
const float* HostViewParentMatrix() { return g_viewParentMatrix; }

const float* HostLightEyePosition(int light) { return light >= 0 && light < 8 ? g_lightEye[0][light] : nullptr; }

// The host passes the address of a texture-id field that sits 552 bytes into its object, and the
// name is read from the start of that object. A nested call is ignored. The id must already be
// written when this runs, since it is the index the name is stored under.
void RecordTextureName(GLuint* id) {
  if (!id || DetourDepth > 1) return;
  const hostview::Handle field = hostview::HandleOf(id);
  if (field < 552) return;
  std::string name;
  // At most 127 printable characters and their NUL; unreadable memory reads
  // as no name.
  if (!hostview::ReadText(field - 552, 0, 127, true, &name) || name.empty()) return;
  const GLuint texture = *id;
  if (texture >= TextureNameList.size()) {
    // Rounds the size up to a multiple of ten that includes the id: texture 23 gives (23 + 10) /
    // 10 = 3, so 30 entries, and texture 30 gives 40.
    const std::size_t grown = ((std::size_t(texture) + 1 + 9) / 10) * 10;
    TextureNameList.resize(grown);
    TextureMaterials.resize(grown);
  }
  TextureNameList[texture] = name;
  RegisterHostTexture(field);
  if (TextureAlphaClassList.size() < std::size_t(texture) + 16) TextureAlphaClassList.resize(std::size_t(texture) + 16, 0);
}

GLuint LastBoundTexture() { return g_lastBoundTexture; }
void HostArrays(const void** vertices, const void** texCoords, const void** normals) {
  *vertices = g_vertexArray;
  *texCoords = g_texCoordArray;
  *normals = g_normalArray;
}
bool HasTextureName(GLuint id) { return id < TextureNameList.size() && !TextureNameList[id].empty(); }

// Storing 0 as the replacement brings the host's own texture back. The change shows at the next
// bind of that texture, not on one already bound.
void SetTextureReplacement(GLuint hostTexture, GLuint replacement) {
  if (hostTexture >= TextureReplacementTable.size()) TextureReplacementTable.resize(std::size_t(hostTexture) + 10, 0);
  TextureReplacementTable[hostTexture] = replacement;
}

// The translation is the negated camera position, as the world moves opposite to the camera: (1,
// 2, 3) gives a last column of (-1, -2, -3).
void SetCameraTranslation(const double c[3]) {
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(-c[0]), float(-c[1]), float(-c[2]), 1};
  std::memcpy(g_cameraTranslation, m, sizeof m);
}
const float* CameraTranslation() { return g_cameraTranslation; }

// Leaves one extra level on both the projection and the modelview stack, with modelview current.
// The caller has to pop both when its overlay is drawn.
void BeginTableSpaceOverlay() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixf(HostProjectionOfFrame());
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  ApplyViewMatrix();
  SetBlendedOverlayState();
}

// Depth is tested but not written, so the overlay is hidden by nearer geometry without hiding what
// is drawn after it. Nothing is saved here; the caller restores what it needs.
void SetBlendedOverlayState() {
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

bool NewRendererOff() { return LiveReality.rendererState == 0; }
void ClearDrawThisFrame() { DrawsThisFrame = false; }

// A table setting of 0 forces mode 1, 1 follows the global mode and other values give 2; with the
// global mode at 0 the table setting is not consulted. The mode at the last reset then overrides:
// 0 keeps the renderer off and 4 keeps mode 4, whatever has been chosen since. Mode 3 alternates,
// with the new renderer drawing the odd frames.
void BeginFrame() {
  const int global = LiveReality.rendererState;
  int mode = 0;
  if (global != 0) {
    const int local = LiveSettings.localNrState;
    mode = local == 0 ? 1 : local == 1 ? global : 2;
  }
  if (RendererModeAtReset == 0) mode = 0;
  else if (RendererModeAtReset == 4) mode = 4;
  if (mode == 0 || mode == 1) {
    DrawsThisFrame = false;
    // In these modes fixed function lights the geometry, and GL must bring normals back to unit
    // length after a scaled modelview.
    glEnable(GL_NORMALIZE);
  } else if (mode == 3) {
    DrawsThisFrame = (SwapBufferCount & 1) != 0;
  } else {
    DrawsThisFrame = true;
  }
  if (LiveReality.srgbFramebuffer) glEnable(0x8DB9 /* GL_FRAMEBUFFER_SRGB */);
}

// Ids, captured geometry and pointers from the old context are dropped together, as the new
// context hands out the same numbers for other objects. RendererModeAtReset is taken here and
// holds for BeginFrame until the next reset.
void ResetRendererState() {
  RendererModeAtReset = LiveReality.rendererState;
  ResetRendererCaptures();
  // The new context's programs take the old ids: their uniforms are elsewhere.
  ForgetHostPrograms();
  ResetUniformCache();
  TextureNameList.clear();
  TextureMaterials.clear();
  EditedTextureMap.clear();
  BallBrightnessFactor = 1.0f;
  WatchedTexture = -1;
  BallListIds.clear();
  for (GLuint& l : SphericalBallLists) l = 0;
  RendererCreated = false;
  DrawsThisFrame = false;
  State.hostProgram = 0;
  ClearHostObjects();
  GameRoomVisible = true;
  GameRoomLists[0] = GameRoomLists[1] = -1;
  TableModelList = ModelSurfaceList = -1;
  VisibleCabParts = -1;
  CabPartLists.clear();
  Renderer.tableLists.clear();
  Renderer.maskableLists.clear();
  LastModelDrawFrame = -1;
  DrawSequenceState = OrthoSequenceState = -1;
  // This pointer leads into TextureMaterials, which was emptied above, so it cannot be kept.
  CurrentTextureMaterial = nullptr;
  ReflectionPassOpen = ReflectionDrawn = false;
  CurrentCompiledList = LastNewList = 0;
  g_vertexArray = g_texCoordArray = g_normalArray = nullptr;
  g_drawCount = 0;
  g_shininessOverride = g_specularOverride = 0;
}

void ClearFrameMarkers() {
  ReflectionDrawn = false;
  DrawSequenceState = -1;
  PushesSinceLight = 0;
}

void AdvanceOrthoPassMarker() { OrthoSequenceState = OrthoSequenceState == 102 ? 103 : -1; }

}  // namespace RE

// ---- the interceptions, in attach order ----

void APIENTRY Routed_glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
  ReleaseRendererProgram();
  // The host's frame-rate text: the tracking filter may add its status.
  if (!hub::InFrameEnd && RE::RendererCreated && n > 10 && type == GL_UNSIGNED_BYTE && lists &&
      std::memcmp(lists, "Fps: ", 5) == 0) {
    const char* text = static_cast<const char*>(lists);
    int32_t count = n;
    tracking::AppendFilterStatus(text, count);
    lists = text;
    n = count;
  }
  GlStateCache::Flush();
  if (!HostOverlay_IsIdle() && HostOverlay_TextSwallowed()) return;
  Real_glCallLists(n, type, lists);
}

// Decides in a fixed order: second window, host element, overlay measuring, then the reasons to
// hide the list, and last the drawing kind. The texture material is cleared on entry, so one
// list's edits do not carry over to the next.
void APIENTRY Routed_glCallList(GLuint list) {
  RE::CurrentTextureMaterial = nullptr;
  view::OverlayPassState = 0;
  if (Secondary()) {
    if (RE::RendererVertexArrayBound) BindNoVertexArray();
    ReleaseRendererProgram();
    GlStateCache::Flush();
    Real_glCallList(list);
    return;
  }
  // A host element's own list: its wrapper may draw, swap or hide it.
  bool handled = false;
  // The list id is passed by address because a wrapper may replace it; an id of 0 afterwards means
  // nothing is drawn. The tests below work on the replaced id.
  RE::DispatchDisplayList(&list, &handled);
  if (list == 0) return;
  if (HostOverlay_MeasuresLists()) {
    if (RE::RendererVertexArrayBound) BindNoVertexArray();
    ReleaseRendererProgram();
    HostOverlay_MeasureList(list);
  }
  if (handled) {
    if (DrawListOnMiniPlayfield(4, list, false)) return;
    GlStateCache::Flush();
    Real_glCallList(list);
    return;
  }
  PublishStatsIfNewFrame();
  ++g_callsThisFrame;
  if (InvisibleTextureBound()) {
    ++g_invisibleThisFrame;
    // A transparent texture on unit 0 does not prove the draw invisible when another unit is
    // textured too, so such a list is still drawn. The count above rises either way.
    if (!OtherUnitTextured() && LiveReality.skipInvisible) return;
  }
  if (!RE::GameRoomVisible && IsGameRoomList(list)) return;
  // The models go in at the model surface list when there is one, otherwise at the table model
  // list if they are to come last. During the reflection pass the surface list does not draw them;
  // glDisable does that when the pass ends.
  if (RE::ModelSurfaceList != -1 && GLuint(RE::ModelSurfaceList) == list) {
    if (!RE::ReflectionPassOpen && !RE::DrawCustomModelsLast) DrawModelsOncePerFrame();
  } else if (RE::TableModelList != -1 && GLuint(RE::TableModelList) == list && RE::DrawCustomModelsLast &&
             RE::ModelSurfaceList == -1 && RE::LastModelDrawFrame != SwapBufferCount) {
    DrawModelsOncePerFrame();
  }
  // Tested after the models, so hiding a cabinet part cannot take away the point at which they are
  // drawn.
  if (CabPartHidden(list)) return;
  int kind;
  // A completed placement sequence gives 7, the ball. A compound list goes to DrawList as 8
  // without being offered to a mini-playfield. Otherwise 1 is for lit fixed-function lists, and 0
  // for unlit ones or those under a program of the host's.
  if (RE::DrawSequenceState == 3) {
    kind = 7;
  } else if (RE::IsCompoundList(list)) {
    RE::DrawList(8, list);
    return;
  } else {
    kind = State.hostProgram == 0 && State.lighting ? 1 : 0;
  }
  if (DrawListOnMiniPlayfield(kind, list, true)) return;
  RE::DrawList(kind, list);
}

// Shininess calls start the ball placement sequence, and they alone are cached; other parameters
// pass straight through.
void APIENTRY Routed_glMaterialf(GLenum face, GLenum pname, GLfloat param) {
  RE::OrthoSequenceState = -1;
  const RE::TextureMaterial* material = ActiveTextureMaterial();
  if (pname != GL_SHININESS) {
    Real_glMaterialf(face, pname, param);
    return;
  }
  SequenceStep(Seq::Material);
  // A value of -0.99 or less means the material sets no shininess. An override arms the counter
  // with 2: this call lowers it to 1 and reaches GL, and the next shininess call lowers it to 0
  // and also gets through, so the changed value does not linger in GL.
  if (material && face == GL_FRONT && material->shininess > -0.99) {
    param = float(material->shininess);
    g_shininessOverride = 2;
  }
  GlStateCache::SetShininess(face, param);
  if (g_shininessOverride) {
    --g_shininessOverride;
    Real_glMaterialf(face, pname, param);
    return;
  }
  if (RE::DefersStateCalls()) return;
  Real_glMaterialf(face, pname, param);
}

void APIENTRY Routed_glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  RE::OrthoSequenceState = -1;
  const RE::TextureMaterial* material = ActiveTextureMaterial();
  float scaled[4];
  // The specular level is applied to the host's colour only where fixed function does the
  // lighting. With level 0.5, (0.8, 0.8, 0.8, 1) becomes (0.4, 0.4, 0.4, 1); alpha stays as given.
  // A level of 1 changes nothing, and one below -0.9 counts as unset.
  if (params && material && pname == GL_SPECULAR && material->specularLevel != 1.0 &&
      material->specularLevel >= -0.9 && (!RE::DrawsThisFrame || RE::RendererModeAtReset == 0)) {
    for (int i = 0; i < 3; ++i) scaled[i] = float(params[i] * material->specularLevel);
    scaled[3] = params[3];
    params = scaled;
    g_specularOverride = 2;
  }
  RE::DrawModels(material);
  if (!params) {
    Real_glMaterialfv(face, pname, params);
    return;
  }
  GlStateCache::SetMaterial(face, pname, params);
  if (pname == GL_SPECULAR && g_specularOverride) {
    --g_specularOverride;
    Real_glMaterialfv(face, pname, params);
    return;
  }
  if (RE::DefersStateCalls()) return;
  Real_glMaterialfv(face, pname, params);
}

GLuint APIENTRY Routed_glGenLists(GLsizei range) { return Real_glGenLists(range); }

// With capture on, the host's array pointers are cleared so a draw in this list cannot pick up
// those of an earlier one, and the cached matrix starts from identity. The resource being loaded
// decides whether the list is filed as a cabinet part, the game room or a ball.
void APIENTRY Routed_glNewList(GLuint list, GLenum mode) {
  const int resource = HostResourceLoading();
  Capturing = CaptureOn();
  if (Capturing) {
    if (IsCabPartResource(resource)) RE::CabPartLists.push_back(list);
    if (resource == kGameRoomResource && RE::GameRoomLists[0] == -1) RE::GameRoomLists[0] = int(list);
    RE::CurrentCompiledList = list;
    g_vertexArray = g_texCoordArray = g_normalArray = nullptr;
    GlStateCache::PushMatrix();
    GlStateCache::LoadIdentity();
  }
  if (IsBallResource(resource)) RE::BallListIds.push_back(list);
  RE::LastNewList = list;
  Real_glNewList(list, mode);
}

void APIENTRY Routed_glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
  g_vertexArray = ptr;
  Real_glVertexPointer(size, type, stride, ptr);
}
void APIENTRY Routed_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
  g_texCoordArray = ptr;
  Real_glTexCoordPointer(size, type, stride, ptr);
}
void APIENTRY Routed_glNormalPointer(GLenum type, GLsizei stride, const GLvoid* ptr) {
  g_normalArray = ptr;
  Real_glNormalPointer(type, stride, ptr);
}

// The mode, first index and count are kept after the call because RebuildBallList repeats the last
// draw of a ball list once that list is closed.
void APIENTRY Routed_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  if (LiveReality.rendererState != 0 && RE::CurrentCompiledList != 0) RE::CaptureDrawArrays(mode, count);
  Real_glDrawArrays(mode, first, count);
  g_drawMode = mode;
  g_drawFirst = first;
  g_drawCount = count;
}

// Capturing is cleared before the ball rebuild, which opens and closes a list of its own through
// these same functions and latches the flag anew.
void APIENTRY Routed_glEndList() {
  if (Capturing) GlStateCache::PopMatrix();
  Capturing = false;
  RE::CurrentCompiledList = 0;
  Real_glEndList();
  if (IsBallResource(HostResourceLoading())) RebuildBallList();
}

void APIENTRY Routed_glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha) {
  RE::LastHostColour[0] = float(red) / 255.0f;
  RE::LastHostColour[1] = float(green) / 255.0f;
  RE::LastHostColour[2] = float(blue) / 255.0f;
  RE::LastHostColour[3] = float(alpha) / 255.0f;
  Real_glColor4ub(red, green, blue, alpha);
}

// Between glBegin and glEnd the colour passes unchanged and the cache is left alone. Outside, an
// edited material may replace red, green and blue and then scale them, while alpha remains the
// host's. The changed colour is what gets cached.
void APIENTRY Routed_glColor4fv(const GLfloat* v) {
  view::OverlayPassState = 0;
  SequenceStep(Seq::Colour4fv);
  if (!v || State.insideBegin) {
    if (v) std::memcpy(RE::LastHostColour, v, sizeof RE::LastHostColour);
    Real_glColor4fv(v);
    return;
  }
  float c[4] = {v[0], v[1], v[2], v[3]};
  if (const RE::TextureMaterial* m = ActiveTextureMaterial()) {
    if (m->useColor)
      for (int i = 0; i < 3; ++i) c[i] = m->color[i];
    if (m->colorScale != 1.0f)
      for (int i = 0; i < 3; ++i) c[i] *= m->colorScale;
  }
  SetHostColour(c);
  Real_glColor4fv(c);
}

void APIENTRY Routed_glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  view::OverlayPassState = 0;
  float c[4] = {red, green, blue, alpha};
  const float oldAlpha = RE::LastHostColour[3];
  DetectColourRatio(c);
  if (State.insideBegin) {
    std::memcpy(RE::LastHostColour, c, sizeof c);
    Real_glColor4f(red, green, blue, alpha);
    return;
  }
  if (const RE::TextureMaterial* m = ActiveTextureMaterial()) {
    float factor = 1;
    // The host dims its reflection by one factor on all four components.
    if (State.clipPlane0) factor = oldAlpha > 0.01f ? alpha / oldAlpha : alpha;
    if (m->useColor)
      for (int i = 0; i < 3; ++i) c[i] = m->color[i] * factor;
    if (m->colorScale != 1.0f)
      for (int i = 0; i < 3; ++i) c[i] *= m->colorScale;
  }
  SetHostColour(c);
  Real_glColor4f(c[0], c[1], c[2], c[3]);
}

void APIENTRY Routed_glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
  const float c[4] = {red, green, blue, 1.0f};
  if (State.insideBegin) std::memcpy(RE::LastHostColour, c, sizeof c);
  else SetHostColour(c);
  Real_glColor3f(red, green, blue);
}

// Turning clip plane 0 on opens the reflection pass, which stays open until glDisable turns that
// plane off.
void APIENTRY Routed_glEnable(GLenum cap) {
  view::OverlayPassState = 0;
  GlStateCache::SetCapability(cap, true);
  Real_glEnable(cap);
  if (cap == GL_CLIP_PLANE0) RE::ReflectionPassOpen = true;
}

void APIENTRY Routed_glDisable(GLenum cap) {
  if (!Secondary()) {
    // Depth test off followed directly by lighting off takes the overlay marker from 0 to 1 to 2;
    // another capability in between puts it back to 0. The second window does not disturb the
    // marker.
    int& s = view::OverlayPassState;
    if (cap == GL_DEPTH_TEST && s == 0) s = 1;
    else if (cap == GL_LIGHTING && s == 1) s = 2;
    else s = 0;
  }
  GlStateCache::SetCapability(cap, false);
  Real_glDisable(cap);
  // Drawn once the plane is off in GL and while the pass still counts as open. Turning the plane
  // off again without an enable before it draws nothing.
  if (cap == GL_CLIP_PLANE0 && RE::ReflectionPassOpen) {
    RE::ReflectionDrawn = true;
    RE::DrawModelsReflected();
    RE::ReflectionPassOpen = false;
  }
}

// State 3 here means translation and rotation both followed the push. Without lighting it is not a
// ball, so the sequence is dropped. Otherwise translation times rotation is built on a spare level
// of the cached stack and kept as the object matrix, and that level is given up before the host's
// rotation is applied to its own.
void APIENTRY Routed_glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  int& overlay = view::OverlayPassState;
  overlay = overlay == 10 && HostPlayerSettings.RotateDegrees != 0 && !Secondary() ? 11 : 0;
  SequenceStep(Seq::Rotate);
  if (RE::DrawSequenceState == 3) {
    if (!State.lighting) {
      RE::DrawSequenceState = -1;
    } else {
      // The ball's own matrix, rebuilt on a level of its own.
      GlStateCache::PushMatrix();
      GlStateCache::LoadIdentity();
      GlStateCache::Translate(RE::LastBallTranslation[0], RE::LastBallTranslation[1], RE::LastBallTranslation[2]);
      GlStateCache::Rotate(angle, x, y, z);
      std::memcpy(RE::LastObjectMatrix, GlStateCache::FullTop(), sizeof RE::LastObjectMatrix);
      GlStateCache::LowerDepth();
    }
  }
  if (GlStateCache::InModelview()) GlStateCache::Rotate(angle, x, y, z);
  Real_glRotatef(angle, x, y, z);
}

void APIENTRY Routed_glMatrixMode(GLenum mode) {
  OrthoOnMatrixMode(mode);
  HostOverlay_OnMatrixMode(mode);
  State.matrixMode = mode;
  Real_glMatrixMode(mode);
}

// The push is counted for all three stacks, but the cache follows the modelview stack alone.
void APIENTRY Routed_glPushMatrix() {
  const int i = ModeIndex(State.matrixMode);
  if (i >= 0) ++MatrixStackErrors[i];
  ++RE::PushesSinceLight;
  SequenceStep(Seq::Push);
  if (i == 0) GlStateCache::PushMatrix();
  Real_glPushMatrix();
}

void APIENTRY Routed_glPopMatrix() {
  const int i = ModeIndex(State.matrixMode);
  if (i >= 0 && --MatrixStackErrors[i] < 0) JIX_hudDebug("[glPopMatrix error: %d]\n", int(State.matrixMode));
  SequenceStep(Seq::Break);
  if (i == 0) GlStateCache::LowerDepth();
  Real_glPopMatrix();
}

void APIENTRY Routed_glLoadIdentity() {
  HostOverlay_OnLoadIdentity();
  OrthoOnLoadIdentity();
  if (GlStateCache::InModelview()) GlStateCache::LoadIdentity();
  Real_glLoadIdentity();
}

// The cache keeps the host's id and GL gets the replacement, so tests on the bound texture, such
// as those for the logo or a transparent texture, go on working with host ids. A texture without
// edits leaves the current material as it was; glCallList and glBegin clear it.
void APIENTRY Routed_glBindTexture(GLenum target, GLuint texture) {
  g_lastBoundTexture = texture;  // whichever unit: the next upload's texture
  if (target == GL_TEXTURE_2D && State.activeTexture == GL_TEXTURE0) {
    if (const RE::TextureMaterial* m = RE::EditedTextureMaterial(texture)) RE::CurrentTextureMaterial = m;
  }
  GlStateCache::SetBoundTexture(target, texture);
  if (target == GL_TEXTURE_2D && texture < RE::TextureReplacementTable.size() && RE::TextureReplacementTable[texture])
    texture = RE::TextureReplacementTable[texture];
  Real_glBindTexture(target, texture);
}

void APIENTRY Routed_glClipPlane(GLenum plane, const GLdouble* equation) {
  // The plane is cached with the viewing conditions of this moment; GL still receives the host's
  // equation unchanged.
  if (equation) GlStateCache::SetClipPlane(plane, equation, CurrentClipContext());
  Real_glClipPlane(plane, equation);
}

// Outside glBegin the normal is cached and, when deferred, reaches GL at the next Flush. Inside it
// belongs to a vertex and has to pass at once.
void APIENTRY Routed_glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz) {
  if (!State.insideBegin) {
    GlStateCache::SetNormal(nx, ny, nz);
    if (RE::DefersStateCalls() || LiveReality.rendererState == 4) return;
  }
  Real_glNormal3f(nx, ny, nz);
}

void APIENTRY Routed_glNormal3fv(const GLfloat* v) {
  if (v && !State.insideBegin) {
    GlStateCache::SetNormal(v[0], v[1], v[2]);
    if (RE::DefersStateCalls() || LiveReality.rendererState == 4) return;
  }
  Real_glNormal3fv(v);
}

void APIENTRY Routed_glBlendFunc(GLenum sfactor, GLenum dfactor) {
  State.blendFunc[0] = sfactor;
  State.blendFunc[1] = dfactor;
  Real_glBlendFunc(sfactor, dfactor);
}

// Program changes, held-back state and uniforms go first, because GL refuses most calls between
// glBegin and glEnd. The inside flag is set even when the overlay takes the primitive, so colours
// and normals are handled alike until glEnd.
void APIENTRY Routed_glBegin(GLenum mode) {
  RE::CurrentTextureMaterial = nullptr;
  ReleaseRendererProgram();
  GlStateCache::Flush();
  RE::ApplyProgramUniforms();
  if (mode == GL_QUADS) UpdateMiniPlayfieldsForFrame();
  State.insideBegin = true;
  if (HostOverlay_OnBegin(mode)) return;
  FadeHostLogo();
  Real_glBegin(mode);
}

void APIENTRY Routed_glEnd() {
  State.insideBegin = false;
  // An overlay that took the glBegin has to take this call as well, or GL would see an end without
  // a begin.
  if (HostOverlay_OnEnd()) return;
  Real_glEnd();
}

void APIENTRY Routed_glAlphaFunc(GLenum func, GLclampf ref) {
  Real_glAlphaFunc(func, ref);
  State.alphaFunc = func;
  State.alphaRef = ref;
}

void APIENTRY Routed_glStencilFunc(GLenum func, GLint ref, GLuint mask) {
  Real_glStencilFunc(func, ref, mask);
  State.stencilFunc = func;
  State.stencilRef = ref;
  State.stencilMask = mask;
}

void APIENTRY Routed_glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  Real_glStencilOp(fail, zfail, zpass);
  State.stencilOp[0] = fail;
  State.stencilOp[1] = zfail;
  State.stencilOp[2] = zpass;
}

void APIENTRY Routed_glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  // The real call comes first in this and the neighbouring state functions; the cache then takes
  // the same values so that later draws can read them without asking GL.
  Real_glColorMask(red, green, blue, alpha);
  GlStateCache::SetColorMask(red, green, blue, alpha);
}

void APIENTRY Routed_glTexGenf(GLenum coord, GLenum pname, GLfloat param) {
  Real_glTexGenf(coord, pname, param);
  GlStateCache::SetTexGenMode(coord, pname, param);
}

void APIENTRY Routed_glTexEnvi(GLenum target, GLenum pname, GLint param) {
  Real_glTexEnvi(target, pname, param);
  GlStateCache::SetTexEnvMode(target, pname, param);
}

void APIENTRY Routed_glVertex2d(GLdouble x, GLdouble y) {
  // While the overlay is idle the vertex goes straight on; otherwise the overlay may take it, and
  // GL does not receive it.
  if (!HostOverlay_IsIdle() && HostOverlay_OnVertex2d(x, y)) return;
  Real_glVertex2d(x, y);
}

void APIENTRY Routed_glLineWidth(GLfloat width) {
  HostOverlay_OnLineWidth(width);
  Real_glLineWidth(width);
}
