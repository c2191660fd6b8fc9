// The library's lists of materials, vertex blocks, models and drawable
// models, and the draw records that JIX and the model tool draw from.
#include <GL/glew.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_set>

#include "model_internal.h"
#include "rejix/engine.h"
#include "rejix/texture.h"
#include "rejix/tools.h"

namespace ReJIX::RE {

namespace {
// Declared early because Lib registers it as a hook well before its definition near the end.
void RefreshDrawData();
}  // namespace

// The lambda runs once, on the first call, so each hook is registered a single time. The Library
// is allocated and not deleted, so it can still be used while other static objects are destroyed
// at exit; the deleter in CountedTexture, for one, calls Lib whenever the last holder lets go.
Library& Lib() {
  static Library* lib = [] {
    AddReleaseHook(&ReleaseAllModels);
    AddOptimizeHook(&RefreshDrawData);
    return new Library();
  }();
  return *lib;
}

void PackageError(const std::string& msg) {
  // The first refusal of a package names the cause; later members fail
  // because of it.
  if (Lib().lastError.empty()) Lib().lastError = msg;
  Tools::dbg::log("package refused: %s", msg.c_str());
}

// The pointer leads into lastError itself and holds only until that string next changes; copy the
// text to keep it.
const char* LastPackageError() { return Lib().lastError.c_str(); }

// An empty function switches the check off: StopAsked tests for one before calling it and then
// answers false.
void SetStopCheck(std::function<bool()> stop) { Lib().stopCheck = std::move(stop); }

bool StopAsked() {
  const Library& L = Lib();
  return L.stopCheck && L.stopCheck();
}

// ---------------------------------------------------------------- blocks

VertexBlock::~VertexBlock() {
  if (!IsInitialized()) return;  // the context went with ReleaseAll
  if (vao) glDeleteVertexArrays(1, &vao);
  if (vbo) glDeleteBuffers(1, &vbo);
  if (ibo) glDeleteBuffers(1, &ibo);
}

// Gives the block's data from RAM or, once FreeRAM has dropped that copy, reads it back from the
// GL buffers. The sizes then come from vertexCount and indexBytes, because the vectors are empty.
// When neither source is available it returns false and leaves both outputs untouched.
bool VertexBlock::Fetch(std::vector<Vertex>& v, std::vector<uint8_t>& i) const {
  if (inRam) {
    v = vertices;
    i = indices;
    return true;
  }
  if (!vbo || !ibo || !IsInitialized()) return false;
  v.resize(vertexCount);
  i.resize(indexBytes);
  // The copy-read target is used so that neither the array buffer binding nor the index buffer of
  // a bound vertex array is disturbed.
  glBindBuffer(GL_COPY_READ_BUFFER, vbo);
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(v.size() * sizeof(Vertex)), v.data());
  glBindBuffer(GL_COPY_READ_BUFFER, ibo);
  glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(i.size()), i.data());
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return true;
}

// Does its work once: a block that already has a vertex array, has no data in RAM or has no GL to
// go to is left as it is. Callers such as Use and SendToGPU can therefore call it repeatedly.
void VertexBlock::Upload() {
  if (vao || !inRam || !IsInitialized()) return;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glGenBuffers(1, &ibo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
               GL_STATIC_DRAW);
  // The index buffer binding is stored in the vertex array, so it must be made while vao is bound.
  // It is also not unbound below, since doing that before vao is released would leave the array
  // without indices.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size()), indices.data(),
               GL_STATIC_DRAW);
  const GLsizei stride = sizeof(Vertex);
  auto at = [](size_t off) { return reinterpret_cast<const void*>(off); };
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, tangent)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, uv)));
  glEnableVertexAttribArray(4);
  glVertexAttribIPointer(4, 4, GL_UNSIGNED_BYTE, stride, at(offsetof(Vertex, bones)));
  glEnableVertexAttribArray(5);
  glVertexAttribPointer(5, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(Vertex, weights)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The GL calls above changed bindings directly, not through BindVertexArray as Use does, so the
  // remembered bindings no longer hold.
  ForgetBindings();
}

void VertexManager::SendToGPU() {
  for (auto& b : Lib().blocks) b->Upload();
}

void VertexManager::FreeRAM() {
  SendToGPU();
  for (auto& b : Lib().blocks) {
    if (!b->vao) continue;  // nothing on the GPU yet: keep the data
    b->inRam = false;
    // Swapping with a temporary gives the memory back; clear() would keep the capacity. From here
    // on the GL buffers hold the block's data, and Fetch reads from them.
    std::vector<Vertex>().swap(b->vertices);
    std::vector<uint8_t>().swap(b->indices);
  }
}

int VertexManager::GetBlockCount() { return static_cast<int>(Lib().blocks.size()); }

// A use count of 1 means that only this list still holds the block. Meshes and their draw records
// hold references too, so they must be deleted before the call for their blocks to go.
void VertexManager::RemoveUnused() {
  auto& v = Lib().blocks;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](const std::shared_ptr<VertexBlock>& b) { return b.use_count() == 1; }),
          v.end());
}

void VertexManager::ReleaseAll() { Lib().blocks.clear(); }

// ---------------------------------------------------------------- materials

PartMaterial::PartMaterial() : params_(ParamsToDraw::Create()) {}

PartMaterial::~PartMaterial() {
  // This drops only the material's own share. The texture is deleted, and its cost taken off the
  // total, when the last material showing it lets go.
  for (auto& t : ownedTex_) t.reset();
  ParamsToDraw::Remove(params_);
}

PartMaterial::ShaderProgramInfo PartMaterial::GetShaderProgramInfo() const {
  ShaderProgramInfo info;
  info.name = program_;
  const int p = ShaderManager::FindProgram(program_.c_str());
  if (p >= 0) info.samplers = ShaderManager::GetProgramSamplers(p);
  if (info.samplers.size() > size_t(kTextureSlots)) info.samplers.resize(kTextureSlots);
  return info;
}

const char* PartMaterial::GetTextureSrc(int slot) const {
  return slot >= 0 && slot < kTextureSlots ? src_[size_t(slot)].c_str() : "";
}

// Records the path first, then loads the file, so a slot whose file fails keeps its path but has
// no bytes. Setting the same path again returns at once without reading the file. The GL texture
// is not touched here; UploadChangedSlots replaces it when it sees other bytes in the slot.
void PartMaterial::SetTextureSrc(int slot, const char* path) {
  if (slot < 0 || slot >= kTextureSlots) return;
  const std::string p = path ? path : "";
  if (p == src_[size_t(slot)]) return;
  src_[size_t(slot)] = p;
  Tools::AlignedMemory mem;
  bytes_[size_t(slot)].reset();
  if (p.empty() || !Tools::LoadFileToMemory(mem, p.c_str(), nullptr) || mem.empty()) return;
  // Only an image is kept (and so saved in a package): a path may name any
  // file the author can read.
  Tools::CImage image;
  if (!image.Decode(mem.data(), mem.size())) {
    Tools::dbg::log("texture '%s' is not an image; the slot stays empty", p.c_str());
    return;
  }
  // Equal images come back as one shared buffer, which lets UploadChangedSlots recognise them by
  // address alone.
  bytes_[size_t(slot)] =
      ShareTextureBytes(std::make_shared<std::vector<uint8_t>>(mem.data(), mem.data() + mem.size()));
}

// Returns a reference in every case: a bad slot or one without an image gets the static empty
// vector.
const std::vector<uint8_t>& PartMaterial::TextureBytes(int slot) const {
  static const std::vector<uint8_t> none;
  return slot >= 0 && slot < kTextureSlots && bytes_[size_t(slot)] ? *bytes_[size_t(slot)] : none;
}

bool PartMaterial::TextureLeftOut(int slot) const {
  if (slot < 0 || slot >= kTextureSlots) return false;
  const size_t i = size_t(slot);
  // notUploaded_ is also set for images that failed to decode, and overBudget_ tells the two
  // apart. Comparing with bytes_ makes the answer false as soon as the slot gets another image.
  return bytes_[i] && overBudget_[i] && notUploaded_[i] == bytes_[i];
}

namespace {

// Textures of materials' images count four bytes a pixel and a third more
// for their mipmaps.
uint64_t TextureCost(uint64_t width, uint64_t height) { return width * height * 4 * 4 / 3; }

// Whether an image of `bytes` fits OptimizeSettings::maxMaterialTextureBytes;
// the size its header declares, shrunk to the largest texture, counts. An
// image whose size cannot be read is left to the decoder to refuse.
bool TextureFits(const std::vector<uint8_t>& bytes) {
  const OptimizeSettings& o = Config::GetOptimize();
  if (o.maxMaterialTextureBytes == 0) return true;
  int w = 0, h = 0;
  if (!Tools::ImageSize(bytes.data(), bytes.size(), &w, &h)) return true;
  // Each side is capped on its own, and a cap of 0 means none. With both caps at 2048, an 8192 x
  // 4096 image counts as 2048 x 2048, which is 22369621 bytes with its mipmaps.
  if (o.maxTextureWidth > 0) w = std::min(w, o.maxTextureWidth);
  if (o.maxTextureHeight > 0) h = std::min(h, o.maxTextureHeight);
  return Lib().textureBytes + TextureCost(uint64_t(w), uint64_t(h)) <= o.maxMaterialTextureBytes;
}

}  // namespace

std::shared_ptr<Texture2D> CountedTexture(std::unique_ptr<Texture2D> texture) {
  // The deleter captures the cost, so exactly what was added is subtracted later, whatever happens
  // to the texture's width and height in between.
  const uint64_t cost = TextureCost(uint64_t(texture->width), uint64_t(texture->height));
  Lib().textureBytes += cost;
  return std::shared_ptr<Texture2D>(texture.release(), [cost](Texture2D* done) {
    Lib().textureBytes -= cost;
    delete done;
  });
}

void PartMaterial::UpdateTextureSet() {
  UploadChangedSlots();
  ForgetDeadUploads();
}

// Brings each slot's GL texture in line with its bytes. An unchanged slot is skipped; otherwise
// the old texture goes, and the new one is taken from another material if it is already uploaded,
// or decoded if the budget allows. The caller runs ForgetDeadUploads afterwards, so that a pass
// over many materials sweeps the table once.
void PartMaterial::UploadChangedSlots() {
  if (!IsInitialized()) return;
  Library& L = Lib();
  for (int s = 0; s < kTextureSlots; ++s) {
    const size_t i = size_t(s);
    const std::vector<uint8_t>* bytes = bytes_[i].get();
    // The texture is tested as well as the address because a stop leaves loadedBytes_ set with no
    // texture. Such a slot must not pass for finished.
    if (ownedTex_[i] && loadedBytes_[i] == bytes) continue;
    // Left out, or tried before and not an image: not decoded again.
    if (bytes && notUploaded_[i] == bytes_[i]) continue;
    // The old texture goes first, so if no other slot holds it, its cost is already off the total
    // when TextureFits looks.
    ownedTex_[i].reset();
    notUploaded_[i].reset();
    overBudget_[i] = false;
    textures_.Set(s, 0);
    loadedBytes_[i] = bytes;
    if (!bytes || bytes->empty()) continue;
    // Another material showing the same image already uploaded it.
    auto up = L.uploads.find(bytes);
    // The table is keyed by address, and a new image may be allocated where a freed one stood. An
    // entry whose bytes have expired therefore belongs to another image and is not a match.
    if (up != L.uploads.end() && !up->second.bytes.expired()) {
      if (auto shared = up->second.texture.lock()) {
        ownedTex_[i] = shared;
        textures_.Set(s, shared->id);
        continue;
      }
    }
    // Checked only after the search for a shared texture, since sharing adds nothing to the total.
    if (!TextureFits(*bytes)) {
      notUploaded_[i] = bytes_[i];
      overBudget_[i] = true;
      ++L.texturesLeftOut;
      Tools::dbg::log("material %s: texture %s left out: the textures of materials would take more than %llu MB",
                      name_.c_str(), src_[i].c_str(),
                      static_cast<unsigned long long>(Config::GetOptimize().maxMaterialTextureBytes >> 20));
      continue;
    }
    // A large image takes a good part of a second: a stop is asked before
    // each, and inside (the slot is tried again at the next upload).
    if (StopAsked()) return;
    auto t = std::make_unique<Texture2D>();
    ++L.work.decodes;
    const int rc = t->LoadFromMemory(bytes->data(), bytes->size(), StopAsked);
    if (rc == Texture2D::kStopped) return;
    if (rc) {
      Tools::dbg::log("material %s: texture %s %s", name_.c_str(), src_[i].c_str(),
                      rc == 2 ? "is not an image" : "could not be uploaded");
      notUploaded_[i] = bytes_[i];
      continue;
    }
    std::shared_ptr<Texture2D> counted = CountedTexture(std::move(t));
    L.uploads[bytes] = {bytes_[i], counted};
    ownedTex_[i] = counted;
    textures_.Set(s, counted->id);
  }
}

void ForgetDeadUploads() {
  auto& uploads = Lib().uploads;
  // Counts the entries looked at, whether or not they are erased.
  Lib().work.uploadsSwept += uploads.size();
  for (auto it = uploads.begin(); it != uploads.end();)
    it = it->second.texture.expired() || it->second.bytes.expired() ? uploads.erase(it) : std::next(it);
}

uint64_t MaterialTextureBytes() { return Lib().textureBytes; }

ImageWork GetImageWork() { return Lib().work; }

// Reading the count also sets it to zero, so each texture left out is reported once.
int TakeTexturesLeftOut() {
  const int n = Lib().texturesLeftOut;
  Lib().texturesLeftOut = 0;
  return n;
}

// std::hash promises equal results only within one run of the program, so the value must not be
// saved. Different images may share a hash, which is why ShareTextureBytes still compares the
// bytes.
uint64_t ImageHash(const std::vector<uint8_t>& bytes) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Returns the buffer already held for an equal image, or the given one after noting it for later
// calls. The table holds weak references and keeps no image alive. Null or empty input gives null.
TextureBytesPtr ShareTextureBytes(std::shared_ptr<std::vector<uint8_t>> bytes) {
  if (!bytes || bytes->empty()) return nullptr;
  Library& L = Lib();
  auto& same = L.imagesByHash[ImageHash(*bytes)];
  // Dead entries go first so that they do not use up the kMaxSameHash places.
  std::erase_if(same, [](const auto& w) { return w.expired(); });
  for (const auto& w : same) {
    TextureBytesPtr held = w.lock();
    if (!held || held->size() != bytes->size()) continue;
    ++L.work.comparisons;
    if (*held == *bytes) return held;
  }
  // The cap bounds the comparisons one call can make. An image arriving at a full list is still
  // returned and usable, but later copies of it will not find it.
  if (same.size() < kMaxSameHash) same.push_back(bytes);
  // Hashes whose images are all gone are swept when they outnumber the
  // living: the table stays within twice what is held, at linear cost.
  if (L.imagesByHash.size() >= 2 * L.hashesLive + 1024) {
    // With hashesLive at 500 the sweep starts at 2024 entries; if 600 survive, the next one starts
    // at 2224. The image just added survives because the caller's pointer still holds it.
    for (auto it = L.imagesByHash.begin(); it != L.imagesByHash.end();) {
      std::erase_if(it->second, [](const auto& w) { return w.expired(); });
      it = it->second.empty() ? L.imagesByHash.erase(it) : std::next(it);
    }
    L.hashesLive = L.imagesByHash.size();
  }
  return bytes;
}

PartMaterial* MaterialManager::Create(const std::string& name) {
  auto* m = new PartMaterial();
  m->name_ = name;
  Lib().materials.push_back(m);
  return m;
}

// No model may still list m: the Model destructor and RefreshDrawData both read through a model's
// materials.
void MaterialManager::Remove(PartMaterial* m) {
  auto& v = Lib().materials;
  v.erase(std::remove(v.begin(), v.end(), m), v.end());
  delete m;
}

// Deletes those candidates that no model in the library lists. A model being removed must already
// be out of L.models, or its own materials would count as used. Null candidates are skipped, and
// the set ensures that one named twice is deleted once.
void RemoveUnusedMaterials(const std::vector<PartMaterial*>& candidates) {
  Library& L = Lib();
  std::unordered_set<const PartMaterial*> used;
  for (Model* o : L.models) used.insert(o->GetMaterials().begin(), o->GetMaterials().end());
  std::unordered_set<PartMaterial*> gone;
  for (PartMaterial* m : candidates)
    if (m && !used.count(m)) gone.insert(m);
  if (gone.empty()) return;
  std::erase_if(L.materials, [&](PartMaterial* m) { return gone.count(m) != 0; });
  for (PartMaterial* m : gone) MaterialAccess::Delete(m);
}

void MaterialManager::RemoveUnused(int from) {
  const auto& v = Lib().materials;
  if (from < 0) from = 0;
  if (size_t(from) >= v.size()) return;
  // The tail is copied because the callee erases from this same list. With 8 materials and from at
  // 5, the candidates are numbers 5, 6 and 7.
  RemoveUnusedMaterials(std::vector<PartMaterial*>(v.begin() + from, v.end()));
}

int MaterialManager::GetCount() { return static_cast<int>(Lib().materials.size()); }

PartMaterial* MaterialManager::Get(int i) {
  auto& v = Lib().materials;
  return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : nullptr;
}

void MaterialManager::SendToGPU() {
  if (!IsInitialized()) return;
  for (PartMaterial* m : Lib().materials) {
    if (StopAsked()) break;
    m->UploadChangedSlots();
  }
  // Runs after a stop too, so the textures uploaded until then reach the draw records.
  ForgetDeadUploads();
  RefreshDrawData();
}

void MaterialManager::FreeRAM() {
  // Decoded pixels live only during upload; the encoded bytes stay so that
  // the package can be written again.
  SendToGPU();
}

void MaterialManager::ReleaseAll() {
  auto& v = Lib().materials;
  // The models must be gone by now, since their destructors read the materials. ReleaseAllModels
  // keeps that order.
  for (PartMaterial* m : v) delete m;
  v.clear();
  Lib().imagesByHash.clear();
  Lib().hashesLive = 0;
  // Every upload went with its materials: none is left for a sweep to find.
  Lib().uploads.clear();
}

// ---------------------------------------------------------------- meshes

MeshToDraw* MeshToDraw::Clone() const { return new MeshToDraw(*this); }

void MeshToDraw::Remove(MeshToDraw* m) { delete m; }

uint32_t MeshToDraw::GetVertexArray() const { return block_ ? block_->vao : 0; }

// A negative program leaves the current one in use. A block not yet on the GPU is uploaded at its
// first draw. Texture slots holding 0 are bound as well, so nothing from the previous mesh shows
// through.
void MeshToDraw::Use(int slot) {
  if (program_ >= 0) ShaderManager::UseProgram(program_);
  if (block_) {
    if (!block_->vao) block_->Upload();
    BindVertexArray(block_->vao);
  }
  for (int u = 0; u < TexturesSet::kSlots; ++u) BindTexture(u, GL_TEXTURE_2D, textures_.Get(u));
  ShaderManager::SetSlotBase(slot);
}

void MeshToDraw::ForceRestart() {
  ForgetBindings();
  ShaderManager::ForgetState();
}

void GetStats(int* vao, int* program, int* texture) {
  const FrameCounters c = GetFrameCounters();
  if (vao) *vao = c.vertexArrays;
  if (program) *program = c.programs;
  if (texture) *texture = c.textures;
}

// ---------------------------------------------------------------- models

namespace {
// Frees the parameters in `params` that none of `materials` owns, in one
// look each (a model may have tens of thousands of meshes and materials).
void RemoveOwnParams(const std::vector<ParamsToDraw*>& params, const std::vector<PartMaterial*>& materials) {
  std::unordered_set<const ParamsToDraw*> owned;
  for (PartMaterial* mat : materials) owned.insert(mat->GetParamsToDraw());
  for (ParamsToDraw* p : params)
    if (!owned.contains(p)) ParamsToDraw::Remove(p);
}
}  // namespace

// The materials must still be alive here, because RemoveOwnParams asks each for its parameters to
// tell which ones belong to the model. Deleting a mesh also drops its hold on the vertex block.
Model::~Model() {
  for (Mesh* m : meshes_) {
    MeshToDraw::Remove(m->draw);
    delete m;
  }
  for (Animation* a : animations_) Animation::Remove(a);
  // Parameters not owned by a material were made for meshes without one.
  RemoveOwnParams(params_, materials_);
}

Mesh* Model::GetMesh(int i) const {
  return i >= 0 && size_t(i) < meshes_.size() ? meshes_[size_t(i)] : nullptr;
}

void Model::ResizeAnimationsList(int n) {
  n = std::max(0, n);
  while (animations_.size() > size_t(n)) {
    Animation::Remove(animations_.back());
    animations_.pop_back();
  }
  // Growing adds null entries, so readers must expect null until an animation is put there.
  animations_.resize(size_t(n), nullptr);
}

// Fills params_ with one entry per mesh, in mesh order, and gives each mesh its draw record;
// ModelToDraw::Create relies on both. Running it again first frees the parameters made for meshes
// without a material, then rebuilds the list and reuses the existing draw records.
void ModelAccess::Finish(Model* m) {
  RemoveOwnParams(m->params_, m->materials_);
  m->params_.clear();
  if (!m->skeleton_) m->skeleton_ = std::make_shared<Skeleton>();
  for (Mesh* mesh : m->meshes_) {
    // A negative index means no material: the mesh gets parameters of its own, no textures and the
    // default program. Any other index must lie inside materials_, as it is not checked.
    PartMaterial* mat = mesh->material >= 0 ? m->materials_[size_t(mesh->material)] : nullptr;
    m->params_.push_back(mat ? mat->GetParamsToDraw() : ParamsToDraw::Create());
    if (!mesh->draw) mesh->draw = new MeshToDraw();
    mesh->draw->record_ = mesh->record;
    mesh->draw->block_ = mesh->block;
    mesh->draw->textures_ = mat ? mat->GetTexturesSet() : TexturesSet{};
    mesh->draw->program_ = ShaderManager::FindProgram(mat ? mat->ProgramName().c_str()
                                                          : "JIX_diffuse_normal");
  }
}

int GetNumOfModels() { return static_cast<int>(Lib().models.size()); }

Model* GetModel(int i) {
  auto& v = Lib().models;
  return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : nullptr;
}

// A null pointer or a model not in the list is ignored; the list is searched by address before
// anything is read through m.
void RemoveModel(Model* m) {
  if (!m) return;
  Library& L = Lib();
  auto it = std::find(L.models.begin(), L.models.end(), m);
  if (it == L.models.end()) return;
  L.models.erase(it);
  if (L.currentImport == m) {
    // An import thrown away (a refused file, say) hands the target back to
    // the model shown last, which is what animations should join.
    L.currentImport = nullptr;
    for (auto d = L.drawables.rbegin(); d != L.drawables.rend() && !L.currentImport; ++d)
      if ((*d)->GetModel() != m) L.currentImport = (*d)->GetModel();
  }
  // Copied because the model is deleted next, while the materials have to outlive it for its
  // destructor.
  std::vector<PartMaterial*> mats = m->GetMaterials();
  ModelAccess::Delete(m);
  // Materials and blocks no other model uses go with it.
  RemoveUnusedMaterials(mats);
  VertexManager::RemoveUnused();
}

// ---------------------------------------------------------------- drawables

ModelToDraw* ModelToDraw::Create(Import::ImportedModel* imported, const char* programName) {
  if (!imported || !imported->model_) return nullptr;
  Model* m = imported->model_;
  // Must come before Finish, which looks up each mesh's program by its material's name. A null
  // programName keeps the materials' own.
  if (programName)
    for (PartMaterial* mat : m->GetMaterials()) mat->ProgramName() = programName;
  // The imported object lets go of the model here, so a second call with it returns null.
  imported->model_ = nullptr;
  imported->materials_.clear();
  ModelAccess::Finish(m);
  return Create(m);
}

ModelToDraw* ModelToDraw::Create(Model* model) {
  if (!model) return nullptr;
  // Animations imported next join the model shown last.
  Lib().currentImport = model;
  auto* d = new ModelToDraw();
  d->model_ = model;
  d->materials_ = model->GetMaterials();
  for (size_t i = 0; i < model->GetMeshes().size(); ++i) {
    Mesh* mesh = model->GetMeshes()[i];
    ObjToDraw o;
    // Each drawable has its own clone of the draw record, which its destructor frees. The
    // parameters are shared with the model and are not freed there.
    o.mesh = mesh->draw->Clone();
    o.params = model->GetParamsToDraw()[i];
    o.visible = true;
    d->objs_.push_back(o);
  }
  Lib().drawables.push_back(d);
  return d;
}

ModelToDraw::~ModelToDraw() {
  for (ObjToDraw& o : objs_) MeshToDraw::Remove(o.mesh);
}

void ModelToDraw::Remove(ModelToDraw* d) {
  if (!d) return;
  auto& v = Lib().drawables;
  // d has to leave the list before RemoveModel, which may walk the drawables to find the next
  // import target. The model pointer is likewise read before d is deleted.
  v.erase(std::remove(v.begin(), v.end(), d), v.end());
  Model* m = d->model_;
  delete d;
  RemoveModel(m);
}

glm::mat4 ModelToDraw::GetZ2Y() const {
  // -90 degrees about X: +Z becomes +Y, +Y becomes -Z.
  glm::mat4 r(1.0f);
  // glm indexes a matrix by column, so r[1] is where +Y goes and r[2] where +Z goes: the point (1,
  // 2, 3) becomes (1, 3, -2).
  r[1] = glm::vec4(0, 0, -1, 0);
  r[2] = glm::vec4(0, 1, 0, 0);
  return r;
}

int GetNumOfModelsToDraw() { return static_cast<int>(Lib().drawables.size()); }

ModelToDraw* GetModelToDraw(int i) {
  auto& v = Lib().drawables;
  return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : nullptr;
}

namespace {

// Texture names and programs may change after the meshes were made
// (uploads, edited materials, programs built later).
void RefreshDrawData() {
  // Works in two passes: the models' own draw records are brought up to date first, then each
  // drawable's clones copy from them. Every mesh must already have its draw record from Finish.
  Library& L = Lib();
  for (Model* m : L.models) {
    for (Mesh* mesh : m->GetMeshes()) {
      PartMaterial* mat = mesh->material >= 0 ? m->GetMaterials()[size_t(mesh->material)] : nullptr;
      const int prog =
          ShaderManager::FindProgram(mat ? mat->ProgramName().c_str() : "JIX_diffuse_normal");
      *mesh->draw->GetTexturesSet() = mat ? mat->GetTexturesSet() : TexturesSet{};
      mesh->draw->SetProgram(prog);
    }
  }
  for (ModelToDraw* d : L.drawables) {
    Model* m = d->GetModel();
    for (size_t i = 0; i < d->GetObjToDraw().size() && i < m->GetMeshes().size(); ++i) {
      MeshToDraw* md = d->GetObjToDraw()[i].mesh;
      *md->GetTexturesSet() = *m->GetMeshes()[i]->draw->GetTexturesSet();
      md->SetProgram(m->GetMeshes()[i]->draw->GetProgram());
    }
  }
}

}  // namespace

// Goes from users to what they use: drawables, models, materials, then blocks. Deleting directly
// instead of through RemoveModel avoids searching for unused materials once per model.
void ReleaseAllModels() {
  Library& L = Lib();
  for (ModelToDraw* d : L.drawables) delete d;
  L.drawables.clear();
  for (Model* m : L.models) ModelAccess::Delete(m);
  L.models.clear();
  L.currentImport = nullptr;
  MaterialManager::ReleaseAll();
  VertexManager::ReleaseAll();
  L.lastMaterialCount = L.lastBlockCount = -1;
}

}  // namespace ReJIX::RE
