#include "render/models/model_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>

#include "core/debug_text.h"
#include "core/library_clock.h"
#include "render/textures/gif_texture.h"
#include "render/models/model_command.h"
#include "render/router/renderer_steps.h"  // SetModelTextureEntry
#include "render/router/texture_material.h"  // FindTextureIndex

namespace RE {

using ReJIX::RE::ShaderManager;

// ---- model clock -----------------------------------------------------------------

// Seconds over the library clock, so that a model's animation keeps time with
// everything else the counter times.
namespace {
tracking::CounterOrigin g_clockOrigin = tracking::ReadCounterOrigin();
}  // namespace

double ModelClockNow() { return tracking::MsSince(g_clockOrigin) / 1000.0; }
void StartModelClock() { g_clockOrigin = tracking::ReadCounterOrigin(); }

// ---- packages --------------------------------------------------------------------

namespace {
std::map<std::string, ModelPackage>& Packages() {
  static std::map<std::string, ModelPackage> packages;
  return packages;
}
}  // namespace

void RegisterModelPackage(const std::string& name, int firstModel, int modelCount) {
  Packages()[name] = ModelPackage{name, firstModel, modelCount};
}

const ModelPackage* FindModelPackage(const std::string& name) {
  const auto it = Packages().find(name);
  if (it == Packages().end() || it->second.modelCount <= 0) return nullptr;
  return &it->second;
}

const std::map<std::string, ModelPackage>& ModelPackages() { return Packages(); }
void ClearModelPackages() { Packages().clear(); }

// ---- colours ---------------------------------------------------------------------

glm::vec4* ColorOfSlot(ParamsToDraw& part, int slot) {
  switch (slot) {
    case kSlotKd: return &part.Kd;
    case kSlotKs: return &part.Ks;
    case kSlotKe: return &part.Ke;
    case kSlotSpe: return &part.Spe;
    case kSlotRim: return &part.Rim;
    default: return nullptr;
  }
}

namespace {

bool SlotInRange(int slot) { return slot >= 1 && slot <= 16; }

}  // namespace

glm::vec4 ShownColor(const ParamsToDraw* p, int slot) {
  // Chains are short; the bound stops a cycle.
  for (int i = 0; i < 64 && p->parent && (p->followMask & uint32_t(slot)); ++i) p = p->parent;
  glm::vec4* c = ColorOfSlot(const_cast<ParamsToDraw&>(*p), slot);
  return c ? *c : glm::vec4(0.0f);
}

void SetModelColor(ModelInstance* instance, int slot, const glm::vec4& rgba) {
  if (!instance || instance->parts.empty() || !SlotInRange(slot)) return;
  if (glm::vec4* c = ColorOfSlot(*instance->parts[0], slot)) *c = rgba;
}

void SetPartColor(ModelInstance* instance, int part, int slot, const glm::vec4& rgba) {
  if (!instance) return;
  if (part == 0) return SetModelColor(instance, slot, rgba);
  if (part < 1 || part >= instance->PartCount()) return;
  ParamsToDraw* p = instance->parts[size_t(part)];
  p->followMask &= ~uint32_t(slot);
  if (!SlotInRange(slot)) return;
  if (glm::vec4* c = ColorOfSlot(*p, slot)) *c = rgba;
}

void ModelInstance::SetColor(int part, int slot, const glm::vec4& rgba) {
  if (part < 0 || part >= PartCount()) return;
  if (part == 0) return SetModelColor(this, slot, rgba);
  ParamsToDraw* p = parts[size_t(part)];
  if (ShownColor(p, slot) == rgba) return;
  p->followMask &= ~uint32_t(slot);
  if (!SlotInRange(slot)) return;
  if (glm::vec4* c = ColorOfSlot(*p, slot)) *c = rgba;
}

glm::vec4 ModelInstance::GetColor(int part, int slot) const {
  if (part < 0 || part >= PartCount()) return glm::vec4(0.0f);
  glm::vec4* c = ColorOfSlot(*parts[size_t(part)], slot);
  return c ? *c : glm::vec4(0.0f);
}

// ---- transforms ------------------------------------------------------------------

glm::quat OrientationFromDegrees(const glm::vec3& d) {
  const double k = 0.017453292 * 0.5;
  const double a = d.x * k, b = d.y * k, c = d.z * k;
  const double cx = std::cos(a), sx = std::sin(a), cy = std::cos(b), sy = std::sin(b), cz = std::cos(c),
               sz = std::sin(c);
  return glm::quat(float(cx * cy * cz + sx * sy * sz), float(sx * cy * cz - cx * sy * sz),
                   float(cx * sy * cz + sx * cy * sz), float(cx * cy * sz - sx * sy * cz));
}

glm::vec3 DegreesFromOrientation(const glm::quat& q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double s = std::clamp(-2.0 * (x * z - w * y), -1.0, 1.0);
  // + 0.0 turns -0 into 0 (the editor prints these).
  return glm::vec3(float(57.29578 * std::atan2(2 * (x * w + y * z), w * w - x * x - y * y + z * z) + 0.0),
                   float(57.29578 * std::asin(s) + 0.0),
                   float(57.29578 * std::atan2(2 * (x * y + w * z), w * w + x * x - y * y - z * z) + 0.0));
}

glm::mat4 BaseMatrix(const float bb[6], bool z2y, float factor) {
  const float minUp = z2y ? bb[2] : bb[1];
  glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -minUp, 0.0f));
  if (z2y) m = glm::rotate(m, -1.5707963f, glm::vec3(1.0f, 0.0f, 0.0f));
  return glm::scale(m, glm::vec3(factor));
}

ModelInstance::~ModelInstance() {
  for (ParamsToDraw* p : parts) ParamsToDraw::Remove(p);
}

void ModelInstance::RebuildBase(float factor) {
  if (!model) return;
  const glm::mat4 base = BaseMatrix(model->GetBoundingBox(), z2y, factor);
  // Every part draws with the instance's base under the root's world.
  for (ParamsToDraw* p : parts) p->modelMatrix = base;
}

void ModelInstance::SetTransform(const glm::vec3& p, const glm::vec3& r, const glm::vec3& s) {
  position = p;
  rotation = r;
  scale = s;
  orientation = OrientationFromDegrees(r);
  dirty = true;
  UpdateMatrix(false);
}

void ModelInstance::SetPosition(float x, float y, float z) {
  const glm::vec3 v(x, y, z);
  if (v == position) return;
  position = v;
  dirty = true;
}

void ModelInstance::SetScale(float x, float y, float z) {
  const glm::vec3 v(x, y, z);
  if (v == scale) return;
  scale = v;
  dirty = true;
}

void ModelInstance::SetRotation(float x, float y, float z) {
  rotation = glm::vec3(x, y, z);
  const glm::quat q = OrientationFromDegrees(rotation);
  if (q == orientation) return;
  orientation = q;
  dirty = true;
}

void ModelInstance::SetZ2Y(bool on) {
  z2y = on;
  float f = 1.0f;
  if (model) {
    const float* bb = model->GetBoundingBox();
    const float upExtent = z2y ? bb[5] - bb[2] : bb[4] - bb[1];
    if (height > 0 && upExtent > 0) f = height / upExtent;
  }
  RebuildBase(f);
  dirty = true;
}

void ModelInstance::SetHeight(float h) {
  if (h == height) return;
  height = h;
  SetZ2Y(z2y);
}

void ModelInstance::SetParentMatrix(const glm::mat4& m) {
  if (std::memcmp(&m[0][0], &parent[0][0], sizeof m) == 0) return;
  parent = m;
  dirty = true;
}

void ModelInstance::UpdateMatrix(bool force) {
  if (!dirty && !force) return;
  world = parent * glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(orientation) *
          glm::scale(glm::mat4(1.0f), scale);
  if (!parts.empty()) parts[0]->Set(world);
  dirty = false;
}

glm::vec3 ModelInstance::GetRotation() const { return DegreesFromOrientation(orientation); }

Animation* ModelInstance::GetAnimation(int index) const {
  if (!model || index < 0 || index >= AnimationCount()) return nullptr;
  return model->GetAnimations()[size_t(index)];
}

int ModelInstance::AnimationCount() const { return model ? int(model->GetAnimations().size()) : 0; }

// ---- draw list, bones, registry ---------------------------------------------------

bool DrawListNeedsSort = true;
ParamsToDraw* SharedModelParams = nullptr;
int CurrentBoneBlock = 0;
int BonesInUse = 0;

std::vector<ModelDrawItem>& ModelDrawList() {
  static std::vector<ModelDrawItem> list;
  return list;
}

namespace {

struct Registry {
  std::map<std::string, ModelInstance*> byName;
  // Every instance made, the ones a later one of the same name displaced too:
  // they go on being drawn until the release.
  std::vector<std::unique_ptr<ModelInstance>> all;
};
Registry& Instances() {
  static Registry r;
  return r;
}

std::vector<TextureModelSlot>& TextureTable() {
  static std::vector<TextureModelSlot> table;
  return table;
}

// The bone block holding n more bones; a new block when the current is full.
// (The block's own Create is virtual: JIX has no type information of the
// library's classes for the sanitizer's check of the call.)
__attribute__((no_sanitize("vptr"))) UniformBlock* TakeBones(int n, float* firstBone) {
  if (!ShaderManager::GetUBO_Bones(CurrentBoneBlock)) CurrentBoneBlock = 0, BonesInUse = 0;
  if (BonesInUse + n > ShaderManager::kBonesPerBlock) {
    const int made = ShaderManager::GetUBO_Bones(0)->Create();
    if (made >= 0 && ShaderManager::GetUBO_Bones(made)) CurrentBoneBlock = made;
    BonesInUse = 0;
  }
  *firstBone = float(BonesInUse);
  return ShaderManager::GetUBO_Bones(CurrentBoneBlock);
}

}  // namespace

const std::map<std::string, ModelInstance*>& ModelInstances() { return Instances().byName; }

namespace {
int g_generation = 0;
}  // namespace
int ModelInstancesGeneration() { return g_generation; }

ModelInstance* FindModelInstance(const std::string& name) {
  const auto it = Instances().byName.find(name);
  return it == Instances().byName.end() ? nullptr : it->second;
}

ModelInstance* CreateModelInstance(const std::string& templateName, const std::string& name, double heightArg,
                                   bool z2y, bool reflection, bool relativeHeight) {
  const ModelPackage* package = FindModelPackage(templateName);
  Model* model = package ? ReJIX::RE::GetModel(package->firstModel) : nullptr;
  if (!model) {
    std::wstring wide(templateName.begin(), templateName.end());
    HostDebugText(L"**ERR: Model \"%ls\" not found.", wide.c_str());
    return nullptr;
  }
  auto owned = std::make_unique<ModelInstance>();
  ModelInstance* inst = owned.get();
  inst->name = name;
  inst->model = model;
  const int meshes = model->GetNumMeshes();
  const auto& own = model->GetParamsToDraw();

  // The root: the model's first parameters.
  ParamsToDraw* root = ParamsToDraw::Create();
  if (!own.empty() && own[0]) *root = *own[0];
  root->parent = nullptr;
  inst->parts.push_back(root);
  inst->z2y = z2y;
  inst->reflection = reflection;
  inst->visible = true;

  // Base matrix from the bounding box.
  const float* bb = model->GetBoundingBox();
  const float upExtent = z2y ? bb[5] - bb[2] : bb[4] - bb[1];
  float h = float(heightArg);
  if (h == 0.0f) h = upExtent;
  float e = upExtent;
  if (relativeHeight && h > 0) {
    e = std::max({bb[3] - bb[0], bb[4] - bb[1], bb[5] - bb[2]});
    h = e * h;
  }
  inst->height = h;
  const float f = h > 0 && e > 0 ? h / e : 1.0f;
  root->modelMatrix = BaseMatrix(bb, z2y, f);

  // Bones.
  const auto& anims = model->GetAnimations();
  const int n = !anims.empty() && anims[0] ? anims[0]->GetBonesCount() : 0;
  inst->bones = TakeBones(n, &root->firstBone);
  if (!anims.empty()) BonesInUse += n;

  if (SharedModelParams) root->CopyUBOSettings(SharedModelParams);
  root->Set(glm::mat4(1.0f));

  for (int i = 1; i < meshes; ++i) {
    ParamsToDraw* p = ParamsToDraw::Create();
    *p = *root;
    p->parent = root;
    p->followMask = ~0u;
    inst->parts.push_back(p);
  }
  // Parts with a material of their own keep its colours; Ke and visibility
  // still follow the root.
  if (size_t(meshes) == own.size()) {
    constexpr uint32_t kOwn = kSlotKd | kSlotKs | kSlotSpe | kSlotRim;
    for (int i = 0; i < meshes; ++i) {
      ParamsToDraw* p = inst->parts[size_t(i)];
      if (!own[size_t(i)]) continue;
      p->Kd = own[size_t(i)]->Kd;
      p->Ks = own[size_t(i)]->Ks;
      p->Spe = own[size_t(i)]->Spe;
      p->Rim = own[size_t(i)]->Rim;
      p->followMask &= ~kOwn;
    }
  }
  for (int i = 0; i < meshes; ++i) {
    const auto* mesh = model->GetMesh(i);
    if (!mesh || !mesh->draw) continue;
    static int lastId = 0;
    ModelDrawList().push_back({mesh->draw->Clone(), inst->parts[size_t(i)], true, CurrentBoneBlock, ++lastId});
  }
  inst->sequence.clear();
  inst->sequenceStart = ModelClockNow();
  inst->loopPosition = -1;

  Instances().byName[name] = inst;
  Instances().all.push_back(std::move(owned));
  DrawListNeedsSort = true;
  return inst;
}

// ---- texture table ------------------------------------------------------------------

const std::vector<TextureModelSlot>& TextureModelTable() { return TextureTable(); }

TextureModelSlot& TextureModelSlotAt(int index) {
  auto& t = TextureTable();
  if (size_t(index) >= t.size()) t.resize(size_t(index) + 100);
  return t[size_t(index)];
}

bool TextureRemovedByModels(unsigned int texture) {
  const auto& t = TextureTable();
  return texture < t.size() && t[texture].removed;
}

// ---- GIF streams on model textures ---------------------------------------------------

void ModelInstance::ReplaceTexture(int part, int textureSlot, GifTex* gif) {
  if (!gif || part < 0 || part >= PartCount() || textureSlot < 0 || textureSlot > 3) return;
  auto& list = ModelDrawList();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].params != parts[size_t(part)] || !list[i].mesh) continue;
    auto* set = list[i].mesh->GetTexturesSet();
    gif->modelBinding.active = true;
    gif->modelBinding.textureSet = list[i].id;
    gif->modelBinding.slot = textureSlot;
    gif->modelBinding.replacedEntry = set->Get(textureSlot);
    set->Set(textureSlot, gif->Texture());
  }
}

void SetModelTextureEntry(int textureSet, int slot, GLuint texture) {
  // By the item's id: the draw passes sort the list, and a released
  // instance's items are gone.
  for (ModelDrawItem& item : ModelDrawList())
    if (item.id == textureSet && item.mesh) return item.mesh->GetTexturesSet()->Set(slot, texture);
}

// ---- release ---------------------------------------------------------------------------

void ReleaseModelInstances() {
  for (ModelDrawItem& item : ModelDrawList()) MeshToDraw::Remove(item.mesh);
  ModelDrawList().clear();
  Instances().byName.clear();
  Instances().all.clear();
  ++g_generation;
  // REMOVE stays in force; the instances REPLACE tied are gone.
  for (TextureModelSlot& slot : TextureTable()) slot.instance = nullptr;
  ClearFinalPoses();
  CurrentBoneBlock = 0;
  BonesInUse = 0;
  DrawListNeedsSort = true;
}

}  // namespace RE
