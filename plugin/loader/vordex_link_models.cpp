// Forwarders of the rendering library's model, draw-parameter, animation and
// bone-block functions that the custom models call (see vordex_link.h): each
// finds the library's own function by its exported name at its first call.
// Without the library there are no models: lookups give none, the rest does
// nothing.
#include "loader/vordex_link.h"
#include "rejix/draw.h"
#include "rejix/engine.h"
#include "rejix/model.h"
#include "rejix/shaders.h"
#include "rejix/tools.h"

namespace {
template <typename Fn>
Fn Bind(const char* exportName) {
  return reinterpret_cast<Fn>(vordex_link::Resolve(exportName));
}
using Mat4 = glm::mat4;
}  // namespace

namespace ReJIX::Tools {

bool LooksLikeModelPackage(const void* data, std::size_t size) {
  static const auto fn = Bind<bool (*)(const void*, std::size_t)>("_ZN5ReJIX5Tools21LooksLikeModelPackageEPKvm");
  return fn && fn(data, size);
}

Assimp::IOSystem* GetZipHandler(const void* pathOrData, std::size_t size, const char* mode) {
  static const auto fn =
      Bind<Assimp::IOSystem* (*)(const void*, std::size_t, const char*)>("_ZN5ReJIX5Tools13GetZipHandlerEPKvmPKc");
  return fn ? fn(pathOrData, size, mode) : nullptr;
}

void ReleaseZipHandler(Assimp::IOSystem* zip) {
  static const auto fn =
      Bind<void (*)(Assimp::IOSystem*)>("_ZN5ReJIX5Tools17ReleaseZipHandlerEPN6Assimp8IOSystemE");
  if (fn) fn(zip);
}

}  // namespace ReJIX::Tools

namespace ReJIX::RE {

void ReleaseAll() {
  // Nothing to free when the library never loaded.
  if (!vordex_link::Loaded()) return;
  static const auto fn = Bind<void (*)()>("_ZN5ReJIX2RE10ReleaseAllEv");
  if (fn) fn();
}

OptimizeSettings& Config::GetOptimize() {
  static const auto fn = Bind<OptimizeSettings& (*)()>("_ZN5ReJIX2RE6Config11GetOptimizeEv");
  // Without the library nothing reads the limits.
  static OptimizeSettings unused;
  return fn ? fn() : unused;
}

bool MaterialManager::LoadMaterials(Assimp::IOSystem* zip) {
  static const auto fn =
      Bind<bool (*)(Assimp::IOSystem*)>("_ZN5ReJIX2RE15MaterialManager13LoadMaterialsEPN6Assimp8IOSystemE");
  return fn && fn(zip);
}

bool VertexManager::LoadVBO(Assimp::IOSystem* zip) {
  static const auto fn = Bind<bool (*)(Assimp::IOSystem*)>("_ZN5ReJIX2RE13VertexManager7LoadVBOEPN6Assimp8IOSystemE");
  return fn && fn(zip);
}

bool LoadModels(Assimp::IOSystem* zip) {
  static const auto fn = Bind<bool (*)(Assimp::IOSystem*)>("_ZN5ReJIX2RE10LoadModelsEPN6Assimp8IOSystemE");
  return fn && fn(zip);
}

void VertexManager::FreeRAM() {
  static const auto fn = Bind<void (*)()>("_ZN5ReJIX2RE13VertexManager7FreeRAMEv");
  if (fn) fn();
}

void MaterialManager::FreeRAM() {
  static const auto fn = Bind<void (*)()>("_ZN5ReJIX2RE15MaterialManager7FreeRAMEv");
  if (fn) fn();
}

const char* LastPackageError() {
  static const auto fn = Bind<const char* (*)()>("_ZN5ReJIX2RE16LastPackageErrorEv");
  return fn ? fn() : "the rendering library is missing";
}

uint64_t MaterialTextureBytes() {
  // No textures before the library loaded: asking must not load it.
  if (!vordex_link::Loaded()) return 0;
  static const auto fn = Bind<uint64_t (*)()>("_ZN5ReJIX2RE20MaterialTextureBytesEv");
  return fn ? fn() : 0;
}

int TakeTexturesLeftOut() {
  static const auto fn = Bind<int (*)()>("_ZN5ReJIX2RE19TakeTexturesLeftOutEv");
  return fn ? fn() : 0;
}

void SetStopCheck(std::function<bool()> stop) {
  static const auto fn = Bind<void (*)(std::function<bool()>)>("_ZN5ReJIX2RE12SetStopCheckESt8functionIFbvEE");
  if (fn) fn(std::move(stop));
}

Model* GetModel(int i) {
  static const auto fn = Bind<Model* (*)(int)>("_ZN5ReJIX2RE8GetModelEi");
  return fn ? fn(i) : nullptr;
}

int GetNumOfModels() {
  static const auto fn = Bind<int (*)()>("_ZN5ReJIX2RE14GetNumOfModelsEv");
  return fn ? fn() : 0;
}

Mesh* Model::GetMesh(int i) const {
  static const auto fn = Bind<Mesh* (*)(const Model*, int)>("_ZNK5ReJIX2RE5Model7GetMeshEi");
  return fn ? fn(this, i) : nullptr;
}

void Model::ResizeAnimationsList(int n) {
  static const auto fn = Bind<void (*)(Model*, int)>("_ZN5ReJIX2RE5Model20ResizeAnimationsListEi");
  if (fn) fn(this, n);
}

ParamsToDraw* ParamsToDraw::Create() {
  static const auto fn = Bind<ParamsToDraw* (*)()>("_ZN5ReJIX2RE12ParamsToDraw6CreateEv");
  return fn ? fn() : nullptr;
}

void ParamsToDraw::Remove(ParamsToDraw* p) {
  static const auto fn = Bind<void (*)(ParamsToDraw*)>("_ZN5ReJIX2RE12ParamsToDraw6RemoveEPS1_");
  if (fn) fn(p);
}

void ParamsToDraw::Set(const Mat4& world) {
  static const auto fn =
      Bind<void (*)(ParamsToDraw*, const Mat4&)>("_ZN5ReJIX2RE12ParamsToDraw3SetERKN3glm3matILi4ELi4EfLNS2_9qualifierE0EEE");
  if (fn) fn(this, world);
}

void ParamsToDraw::CopyUBOSettings(const ParamsToDraw* from) {
  static const auto fn =
      Bind<void (*)(ParamsToDraw*, const ParamsToDraw*)>("_ZN5ReJIX2RE12ParamsToDraw15CopyUBOSettingsEPKS1_");
  if (fn) fn(this, from);
}

void ParamsToDraw::SetUBO(ShaderManager::uniformBufferObject* ubo) {
  static const auto fn = Bind<void (*)(ParamsToDraw*, ShaderManager::uniformBufferObject*)>(
      "_ZN5ReJIX2RE12ParamsToDraw6SetUBOEPNS0_13ShaderManager19uniformBufferObjectE");
  if (fn) fn(this, ubo);
}

void ParamsToDraw::Set(const glm::vec4& kd, const glm::vec4& ks, const glm::vec4& ke, const glm::vec4& spe,
                       const glm::vec4& rim, const glm::vec4& extra) {
  using V = const glm::vec4&;
  static const auto fn = Bind<void (*)(ParamsToDraw*, V, V, V, V, V, V)>(
      "_ZN5ReJIX2RE12ParamsToDraw3SetERKN3glm3vecILi4EfLNS2_9qualifierE0EEES7_S7_S7_S7_S7_");
  if (fn) fn(this, kd, ks, ke, spe, rim, extra);
}

bool ParamsToDraw::UpdateUniform(const TexturesSet* textures, int slotOffset,
                                 ShaderManager::uniformBufferObject* block) const {
  static const auto fn =
      Bind<bool (*)(const ParamsToDraw*, const TexturesSet*, int, ShaderManager::uniformBufferObject*)>(
          "_ZNK5ReJIX2RE12ParamsToDraw13UpdateUniformEPKNS0_11TexturesSetEiPNS0_13ShaderManager19uniformBufferObjectE");
  return fn && fn(this, textures, slotOffset, block);
}

void MeshToDraw::Use(int slot) {
  static const auto fn = Bind<void (*)(MeshToDraw*, int)>("_ZN5ReJIX2RE10MeshToDraw3UseEi");
  if (fn) fn(this, slot);
}

void MeshToDraw::ForceRestart() {
  static const auto fn = Bind<void (*)()>("_ZN5ReJIX2RE10MeshToDraw12ForceRestartEv");
  if (fn) fn();
}

int ShaderManager::FindProgram(const char* name) {
  static const auto fn = Bind<int (*)(const char*)>("_ZN5ReJIX2RE13ShaderManager11FindProgramEPKc");
  return fn ? fn(name) : -1;
}

int ShaderManager::AddShadersFromResources(const char* group) {
  static const auto fn = Bind<int (*)(const char*)>("_ZN5ReJIX2RE13ShaderManager23AddShadersFromResourcesEPKc");
  return fn ? fn(group) : -1;
}

int ShaderManager::uniformBufferObject::GetUniformOffset(const char* name) const {
  static const auto fn = ::Bind<int (*)(const uniformBufferObject*, const char*)>(
      "_ZNK5ReJIX2RE13ShaderManager19uniformBufferObject16GetUniformOffsetEPKc");
  return fn ? fn(this, name) : -1;
}

MeshToDraw* MeshToDraw::Clone() const {
  static const auto fn = Bind<MeshToDraw* (*)(const MeshToDraw*)>("_ZNK5ReJIX2RE10MeshToDraw5CloneEv");
  return fn ? fn(this) : nullptr;
}

void MeshToDraw::Remove(MeshToDraw* m) {
  static const auto fn = Bind<void (*)(MeshToDraw*)>("_ZN5ReJIX2RE10MeshToDraw6RemoveEPS1_");
  if (fn) fn(m);
}

int Animation::GetBonesCount() const {
  static const auto fn = Bind<int (*)(const Animation*)>("_ZNK5ReJIX2RE9Animation13GetBonesCountEv");
  return fn ? fn(this) : 0;
}

bool Animation::UpdateUBO(double t, float firstBone, const Mat4& m, ShaderManager::uniformBufferObject* block) const {
  static const auto fn = Bind<bool (*)(const Animation*, double, float, const Mat4&, ShaderManager::uniformBufferObject*)>(
      "_ZNK5ReJIX2RE9Animation9UpdateUBOEdfRKN3glm3matILi4ELi4EfLNS2_9qualifierE0EEEPNS0_13ShaderManager19uniformBufferObjectE");
  return fn && fn(this, t, firstBone, m, block);
}

void Animation::GetFinalPose(float* position3, float* rotation3) const {
  static const auto fn = Bind<void (*)(const Animation*, float*, float*)>("_ZNK5ReJIX2RE9Animation12GetFinalPoseEPfS2_");
  if (fn) fn(this, position3, rotation3);
}

Animation* Animation::Split(const Animation* src, int first, int last) {
  static const auto fn = Bind<Animation* (*)(const Animation*, int, int)>("_ZN5ReJIX2RE9Animation5SplitEPKS1_ii");
  return fn ? fn(src, first, last) : nullptr;
}

void Animation::Remove(Animation* a) {
  static const auto fn = Bind<void (*)(Animation*)>("_ZN5ReJIX2RE9Animation6RemoveEPS1_");
  if (fn) fn(a);
}

ShaderManager::uniformBufferObject* ShaderManager::GetUBO_Common() {
  static const auto fn = Bind<uniformBufferObject* (*)()>("_ZN5ReJIX2RE13ShaderManager13GetUBO_CommonEv");
  return fn ? fn() : nullptr;
}

void* ShaderManager::uniformBufferObject::GetUniformMemoryAdress(const char* name) {
  static const auto fn = ::Bind<void* (*)(uniformBufferObject*, const char*)>(
      "_ZN5ReJIX2RE13ShaderManager19uniformBufferObject22GetUniformMemoryAdressEPKc");
  return fn ? fn(this, name) : nullptr;
}

ShaderManager::uniformBufferObject* ShaderManager::GetUBO_Bones(int i) {
  static const auto fn = Bind<uniformBufferObject* (*)(int)>("_ZN5ReJIX2RE13ShaderManager12GetUBO_BonesEi");
  return fn ? fn(i) : nullptr;
}

}  // namespace ReJIX::RE
