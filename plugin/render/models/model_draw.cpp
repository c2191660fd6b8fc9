#include "render/models/model_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "core/module_globals.h"        // SwapBufferCount
#include "core/interceptions.h"  // Real_glEnable, Real_glDisable, Real_glBindTexture
#include "core/gl_state_cache.h"
#include "render/models/model_frame.h"   // ModelsReady
#include "render/models/model_lights.h"  // ModelView, TrackingOwnsCamera, SetModelLights
#include "render/router/routed_gl.h"     // ColourRatio
#include "rejix/shaders.h"
#include "rejix/tools.h"  // dbg::CreateLog
#include "tracking/view.h"        // HostMatrix, PluginEyeOffset
#include "windows.h"
#include "core/gl_calls.h"      // last: the GL 3 names become JIX's pointers

// The model programs' stage texts and group manifests, which the rendering
// library reads from JIX's module.
JIX_EMBEDDED_RESOURCES(VordexShaders, "GLSL")

namespace RE {

glm::mat4 ModelProjection{1.0f};
glm::mat4 ModelCameraTranslation{1.0f};

namespace {

using ReJIX::RE::DrawRecord;
using ReJIX::RE::ShaderManager;
using ReJIX::RE::TexturesSet;

int g_lastCameraFrame = -1;
// Byte offsets of MATERIAL[i] from MATERIAL[0] in the common block.
std::array<int, kModelBatchSlots> g_slotOffsets{};
bool g_offsetsKnown = false;
bool g_offsetsMissing = false;
GLint g_lastVertexArray = 0;

struct SavedUnit {
  bool on = false;
  GLuint texture = 0;
};
std::array<SavedUnit, 4> g_savedUnits;

glm::mat4 FromGl(const float* m) { return m ? glm::make_mat4(m) : glm::mat4(1.0f); }

// The functions that call members of the library's blocks skip the
// sanitizer's member-call check: the block is the library's polymorphic type,
// of which JIX has no type information.
#define JIX_LIBRARY_BLOCK_CALLS __attribute__((no_sanitize("vptr")))

JIX_LIBRARY_BLOCK_CALLS void FindSlotOffsets(UniformBlock* common) {
  g_offsetsKnown = true;
  const int base = common->GetUniformOffset("MATERIAL[0].Kd");
  g_offsetsMissing = base < 0;
  char name[32];
  for (int i = 0; i < kModelBatchSlots && !g_offsetsMissing; ++i) {
    std::snprintf(name, sizeof name, "MATERIAL[%d].Kd", i);
    const int at = common->GetUniformOffset(name);
    if (at < 0) g_offsetsMissing = true;
    g_slotOffsets[size_t(i)] = at - base;
  }
}

JIX_LIBRARY_BLOCK_CALLS void WriteMatrix(UniformBlock* common, const char* name, const glm::mat4& m) {
  if (void* at = common->GetUniformMemoryAdress(name)) std::memcpy(at, glm::value_ptr(m), sizeof m);
}

JIX_LIBRARY_BLOCK_CALLS void SetAmbientWeight(UniformBlock* common, float w) {
  if (auto* ambient = static_cast<float*>(common->GetUniformMemoryAdress("ambientLight"))) ambient[3] = w;
}

// Textures on units 0 to 3 as the host left them (the shadow's record).
void SaveTextureUnits() {
  for (int u = 0; u < 4; ++u) {
    g_savedUnits[size_t(u)].on = GlStateCache::State.texture2D[u];
    g_savedUnits[size_t(u)].texture = g_savedUnits[size_t(u)].on ? GlStateCache::State.boundTexture[u] : 0;
  }
}

// Straight to the driver: the shadow still holds the host's values.
void RestoreTextureUnits() {
  if (!glActiveTexture) return;
  for (int u = 3; u >= 0; --u) {
    glActiveTexture(GLenum(GL_TEXTURE0 + u));
    Real_glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    if (g_savedUnits[size_t(u)].on)
      Real_glEnable(GL_TEXTURE_2D);
    else
      Real_glDisable(GL_TEXTURE_2D);
    Real_glBindTexture(GL_TEXTURE_2D, g_savedUnits[size_t(u)].texture);
  }
  // The library switches units with the driver's call; the host's unit is
  // the one its next texture calls mean.
  const GLenum hostUnit = GlStateCache::State.activeTexture;
  if (hostUnit >= GL_TEXTURE0 && hostUnit < GL_TEXTURE0 + GlStateCache::kUnits) glActiveTexture(hostUnit);
}

// Depth and culling of a pass, put back afterwards so the host's next draws
// see its own settings.
class PassState {
 public:
  explicit PassState(GLenum cullFace) {
    depthTest_ = glIsEnabled(GL_DEPTH_TEST);
    cull_ = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc_);
    glGetIntegerv(GL_CULL_FACE_MODE, &cullMode_);
    Real_glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    Real_glEnable(GL_CULL_FACE);
    glCullFace(cullFace);
  }
  ~PassState() {
    glDepthFunc(GLenum(depthFunc_));
    glCullFace(GLenum(cullMode_));
    if (!depthTest_) Real_glDisable(GL_DEPTH_TEST);
    if (!cull_) Real_glDisable(GL_CULL_FACE);
  }
  PassState(const PassState&) = delete;
  PassState& operator=(const PassState&) = delete;

 private:
  GLboolean depthTest_, cull_;
  GLint depthFunc_ = GL_LESS, cullMode_ = GL_BACK;
};

void DrawPass(bool mirrored) {
  UniformBlock* common = ShaderManager::GetUBO_Common();
  if (!common) return;
  PassState state(mirrored ? GL_FRONT : GL_BACK);
  // Mirrored about the table plane y = 0.
  const glm::mat4 view = mirrored ? ModelView * glm::scale(glm::mat4(1.0f), glm::vec3(1, -1, 1)) : ModelView;
  WriteMatrix(common, "V", view);
  WriteMatrix(common, "VP", ModelProjection * view);
  SetAmbientWeight(common, mirrored ? ColourRatio : 1.0f);
  DrawBatches();
}

bool Translucent(const ModelDrawItem& item) { return ShownColor(item.params, kSlotKd).w < 1.0f; }

// One run of entries sharing the draw record and the textures: one draw.
void DrawBatch(const std::array<const ModelDrawItem*, kModelBatchSlots>& batch, int count) {
  for (int k = 0; k < count;) {
    MeshToDraw* mesh = batch[size_t(k)]->mesh;
    int j = k + 1;
    while (j < count && batch[size_t(j)]->mesh->GetDrawRecordPtr() == mesh->GetDrawRecordPtr() &&
           batch[size_t(j)]->mesh->GetProgram() == mesh->GetProgram() &&
           !(*batch[size_t(j)]->mesh->GetTexturesSet() != *mesh->GetTexturesSet()))
      ++j;
    const DrawRecord& r = mesh->GetDrawRecord();
    mesh->Use(k);
    if (glDrawElementsInstancedBaseVertex)
      glDrawElementsInstancedBaseVertex(GL_TRIANGLES, r.indexCount, r.indexType,
                                        reinterpret_cast<const void*>(uintptr_t(r.firstIndex) * r.IndexSize()),
                                        j - k, r.baseVertex);
    k = j;
  }
}

}  // namespace

// ---- camera -----------------------------------------------------------------------

void SetModelCamera(bool trackingOwnsCamera, const double c[3]) {
  if (g_lastCameraFrame == SwapBufferCount) return;
  g_lastCameraFrame = SwapBufferCount;
  TrackingOwnsCamera = trackingOwnsCamera;
  float p[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  const glm::vec3 t{float(c[0]), float(c[1]), float(c[2])};
  ModelProjection = glm::make_mat4(p) * glm::translate(glm::mat4(1.0f), t);
  ModelCameraTranslation = glm::translate(glm::mat4(1.0f), -t);
}

void MakeModelView() {
  const float* at1 = GlStateCache::FullAt(1);
  glm::mat4 h = FromGl(at1 ? at1 : GlStateCache::FullTop());
  if (TrackingOwnsCamera) {
    const glm::vec3 e{float(view::PluginEyeOffset[0]), float(view::PluginEyeOffset[1]),
                      float(view::PluginEyeOffset[2])};
    h = h * glm::translate(glm::mat4(1.0f), e);
  }
  ModelView = ModelCameraTranslation * glm::make_mat4(view::HostMatrix) * h;
}

// ---- programs and shared parameters -----------------------------------------------

void LoadModelPrograms() {
  if (ShaderManager::FindProgram("JIX_diffuse_normal") != -1) return;
  // The rendering library's log (vordex.log beside JIX): its refusals and
  // warnings from here on.
  ReJIX::Tools::dbg::CreateLog();
  ShaderManager::AddShadersFromResources("JIX");
  ShaderManager::AddShadersFromResources("DOTA2");
}

void CreateSharedModelParams() {
  ReleaseSharedModelParams();
  SharedModelParams = ParamsToDraw::Create();
  if (!SharedModelParams) return;
  SharedModelParams->SetUBO(ShaderManager::GetUBO_Common());
  SharedModelParams->Set(glm::vec4(0.6f, 0.6f, 0.6f, 1.0f), glm::vec4(0.6f, 0.6f, 0.6f, 1.0f), glm::vec4(0.0f),
                         glm::vec4(32.0f, 1.0f, 0.0f, 0.0f), glm::vec4(1.0f, 1.0f, 1.0f, 0.02f),
                         glm::vec4(float(BonesInUse), 0.0f, 0.0f, 0.0f));
}

void ReleaseSharedModelParams() {
  if (SharedModelParams) ParamsToDraw::Remove(SharedModelParams);
  SharedModelParams = nullptr;
}

void ForgetModelDrawState() {
  g_offsetsKnown = g_offsetsMissing = false;
  g_lastVertexArray = 0;
  g_lastCameraFrame = -1;
}

// ---- the list and the passes ------------------------------------------------------

bool DrawItemLess(const ModelDrawItem& a, const ModelDrawItem& b) {
  const bool ta = Translucent(a), tb = Translucent(b);
  if (ta != tb) return !ta;
  const uintptr_t pa = a.mesh->GetSortPointer(), pb = b.mesh->GetSortPointer();
  if (pa != pb) return pa < pb;
  const uint32_t ka = a.mesh->GetDrawRecord().sortKey, kb = b.mesh->GetDrawRecord().sortKey;
  if (ka != kb) return ka < kb;
  const TexturesSet& xa = *a.mesh->GetTexturesSet();
  const TexturesSet& xb = *b.mesh->GetTexturesSet();
  if (xa != xb) return xa < xb;
  return std::less<const DrawRecord*>()(a.mesh->GetDrawRecordPtr(), b.mesh->GetDrawRecordPtr());
}

bool PartVisible(const ParamsToDraw* part) {
  for (const ParamsToDraw* p = part; p; p = p->parent)
    if (!(p->followMask & ParamsToDraw::kFollowVisible) || !p->parent) return p->visible;
  return false;
}

JIX_LIBRARY_BLOCK_CALLS void DrawBatches() {
  std::vector<ModelDrawItem>& list = ModelDrawList();
  if (list.empty()) return;
  UniformBlock* common = ShaderManager::GetUBO_Common();
  if (!common) return;
  if (!g_offsetsKnown) FindSlotOffsets(common);
  if (g_offsetsMissing) return;
  if (DrawListNeedsSort) {
    std::stable_sort(list.begin(), list.end(), DrawItemLess);
    DrawListNeedsSort = false;
  }
  for (int b = 0; b <= CurrentBoneBlock; ++b)
    if (UniformBlock* bones = ShaderManager::GetUBO_Bones(b)) bones->Update();
  MeshToDraw::ForceRestart();

  int last = -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].shown && PartVisible(list[i].params)) last = int(i);

  std::array<const ModelDrawItem*, kModelBatchSlots> batch{};
  int k = 0;
  int boundBlock = -1;
  for (int i = 0; i <= last; ++i) {
    const ModelDrawItem& item = list[size_t(i)];
    if (item.shown && PartVisible(item.params)) {
      item.params->UpdateUniform(item.mesh->GetTexturesSet(), g_slotOffsets[size_t(k)], common);
      if (item.boneBlock != boundBlock) {
        if (UniformBlock* bones = ShaderManager::GetUBO_Bones(item.boneBlock)) bones->Bind(0, 0);
        boundBlock = item.boneBlock;
      }
      batch[size_t(k++)] = &item;
    }
    const bool blockChanges = i < last && list[size_t(i) + 1].boneBlock != item.boneBlock;
    if (k > 0 && (k == kModelBatchSlots || i == last || blockChanges)) {
      common->Update();
      DrawBatch(batch, k);
      k = 0;
    }
  }
}

void DrawModelsNow() {
  // Nothing listed (a table without custom models): no pass, and no host
  // state saved and put back around it, which cost the driver every frame.
  if (!ModelsReady || ModelDrawList().empty()) return;
  const GLuint hostProgram = GlStateCache::State.hostProgram;
  GLint vertexArray = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  SaveTextureUnits();
  SetModelLights(false);
  for (const auto& [name, instance] : ModelInstances())
    if (!instance->parts.empty()) instance->parts[0]->visible = instance->visible;
  DrawPass(false);
  RestoreTextureUnits();
  // The pass left a mesh's vertex array and a model program bound: the
  // array bound before goes back every time, and the new renderer binds its
  // own array and program again before its next draw (its indices are
  // offsets into its own buffer).
  g_lastVertexArray = vertexArray;
  if (glBindVertexArray) glBindVertexArray(GLuint(vertexArray));
  RendererVertexArrayBound = RendererProgramInUse = false;
  if (glUseProgram) glUseProgram(hostProgram);
}

void DrawModelsReflected() {
  if (!ModelsReady || ModelDrawList().empty()) return;
  SaveTextureUnits();
  for (const auto& [name, instance] : ModelInstances())
    if (!instance->parts.empty()) instance->parts[0]->visible = instance->visible && instance->reflection;
  SetModelLights(true);
  DrawPass(true);
  RestoreTextureUnits();
  g_lastVertexArray = 0;
  if (glBindVertexArray) glBindVertexArray(0);
  RendererVertexArrayBound = RendererProgramInUse = false;
  if (glUseProgram) glUseProgram(0);
}

}  // namespace RE
