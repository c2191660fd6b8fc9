// An import handed from the process that read the model file to the one that
// shows it: a package archive (the members JIX reads, through the same
// bounded readers) and one member more with what a package does not keep.
#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <unordered_set>

#include "model_internal.h"
#include "package_bytes.h"
#include "rejix/tools.h"

namespace ReJIX::RE::Import {
namespace {

constexpr const char* kExtrasMember = kTransferMember;
constexpr uint32_t kExtrasTag = 0x58495856;    // "VXIX"
constexpr uint32_t kSkeletonTag = 0x4B535856;  // "VXSK"
constexpr uint32_t kTransferVersion = 1;
// A warning names up to two things of the model.
constexpr uint32_t kMaxWarning = 4 * Tools::kMaxPackageString;
constexpr uint32_t kMaxWarnings = 65536;

std::string Count(uint64_t n) { return std::to_string(n); }

// What the library's one model would hand over.
ModelSize SizeOf(const Library& L) {
  const Model& m = *L.models[0];
  const Skeleton& s = *m.GetSkeleton();
  ModelSize z;
  z.nodes = s.nodes.size();
  std::vector<uint64_t> depth(s.nodes.size(), 1);
  for (size_t i = 0; i < s.nodes.size(); ++i) {
    const int p = s.nodes[i].parent;
    if (p >= 0 && size_t(p) < i) depth[i] = depth[size_t(p)] + 1;
    z.depth = std::max(z.depth, depth[i]);
  }
  z.bones = s.boneNode.size();
  z.meshes = m.GetMeshes().size();
  for (const auto& b : L.blocks) {
    z.vertices += b->vertexCount;
    z.vertexBytes += uint64_t(b->vertexCount) * sizeof(Vertex) + b->indexBytes;
  }
  z.materials = L.materials.size();
  std::unordered_set<const std::vector<uint8_t>*> images;
  for (PartMaterial* mat : L.materials)
    for (const TextureBytesPtr& b : MaterialAccess::Bytes(mat))
      if (b && images.insert(b.get()).second) z.imageBytes += b->size();
  z.images = images.size();
  z.animations = m.GetAnimations().size();
  return z;
}

void WriteExtras(ByteWriter& w, const Library& L, const std::vector<std::string>& warnings) {
  w.U32(kExtrasTag);
  w.U32(kTransferVersion);
  w.U32(uint32_t(L.materials.size()));
  for (PartMaterial* mat : L.materials)
    for (int s = 0; s < PartMaterial::kTextureSlots; ++s) w.Str(mat->GetTextureSrc(s));
  w.U32(uint32_t(warnings.size()));
  for (const std::string& text : warnings) w.Str(text.substr(0, kMaxWarning));
  const Model& m = *L.models[0];
  w.U32(uint32_t(m.GetAnimations().size()));
  for (const Animation* a : m.GetAnimations()) {
    w.U8(a ? 1 : 0);
    if (!a) continue;
    w.F64(a->GetDurationSeconds());
    w.U32(uint32_t(a->GetChannels().size()));
    for (const Animation::Channel& c : a->GetChannels()) {
      w.U32(uint32_t(c.position.size()));
      for (const auto& k : c.position) w.F64(k.time);
      w.U32(uint32_t(c.rotation.size()));
      for (const auto& k : c.rotation) w.F64(k.time);
      w.U32(uint32_t(c.scale.size()));
      for (const auto& k : c.scale) w.F64(k.time);
    }
  }
}

// The exact key times of one key list: each must round to the time the
// package holds, in order, within the exact duration.
template <typename Key>
bool ReadTimes(ByteReader& r, std::vector<Key>& keys, double duration) {
  const uint32_t n = r.Count(Tools::kMaxFrames, 8, "key");
  if (!r.ok()) return false;
  if (n != keys.size()) {
    r.Fail("key count differs from the package's");
    return false;
  }
  double last = 0;
  for (Key& k : keys) {
    const double t = r.F64();
    if (!r.ok()) return false;
    if (!Finite(t) || t < last || t > duration || float(t) != float(k.time)) {
      r.Fail("key time differs from the package's");
      return false;
    }
    k.time = t;
    last = t;
  }
  return true;
}

// Reads the extras member against the model just loaded (whose materials
// are the package's, in order): the texture paths, the warnings, and the
// animations rebuilt with their exact times for `skel`. False with `why`.
bool ReadExtras(Assimp::IOSystem* zip, Model* m, const std::vector<PartMaterial*>& materials,
                const std::shared_ptr<const Skeleton>& skel, std::vector<std::string>& warnings,
                std::vector<Animation*>& animations, std::string& why) {
  Tools::AlignedMemory bytes;
  if (!Tools::LoadFileToMemory(bytes, kExtrasMember, zip, &why)) {
    why = std::string(kExtrasMember) + ": " + (why.empty() ? "missing" : why);
    return false;
  }
  ByteReader r(bytes.data(), bytes.size());
  if (r.U32() != kExtrasTag || r.U32() != kTransferVersion) r.Fail("not a transfer member of this version");
  const uint32_t nm = r.Count(Tools::kMaxPackageMaterials, 16, "material");
  if (r.ok() && nm != materials.size()) r.Fail("material count differs from the package's");
  std::vector<std::array<std::string, PartMaterial::kTextureSlots>> src(r.ok() ? nm : 0);
  for (size_t i = 0; i < src.size() && r.ok(); ++i)
    for (int s = 0; s < PartMaterial::kTextureSlots && r.ok(); ++s) {
      src[i][size_t(s)] = r.Str(kMaxString);
      // The package keeps a texture by its file name alone.
      if (r.ok() && FileNameOf(src[i][size_t(s)]) != materials[i]->GetTextureSrc(s))
        r.Fail("texture path differs from the package's");
    }
  const uint32_t nw = r.Count(kMaxWarnings, 4, "warning");
  std::vector<std::string> told;
  for (uint32_t i = 0; i < nw && r.ok(); ++i) told.push_back(r.Str(kMaxWarning));
  const std::vector<Animation*>& loaded = m->GetAnimations();
  const uint32_t na = r.Count(Tools::kMaxModelAnimations, 1, "animation");
  if (r.ok() && na != loaded.size()) r.Fail("animation count differs from the package's");
  std::vector<Animation*> rebuilt;
  for (uint32_t i = 0; i < na && r.ok(); ++i) {
    const Animation* a = loaded[i];
    const bool present = r.U8() != 0;
    if (r.ok() && present != (a != nullptr)) r.Fail("animation differs from the package's");
    if (!r.ok() || !a) {
      if (r.ok()) rebuilt.push_back(nullptr);
      continue;
    }
    const double duration = r.F64();
    if (r.ok() && (!Finite(duration) || float(duration) != a->GetDuration() || duration < 0))
      r.Fail("animation duration differs from the package's");
    std::vector<Animation::Channel> channels = a->GetChannels();
    const uint32_t nc = r.Count(Tools::kMaxNodes, 12, "channel");
    if (r.ok() && nc != channels.size()) r.Fail("channel count differs from the package's");
    for (size_t c = 0; c < channels.size() && r.ok(); ++c)
      if (!ReadTimes(r, channels[c].position, duration) || !ReadTimes(r, channels[c].rotation, duration) ||
          !ReadTimes(r, channels[c].scale, duration))
        break;
    if (r.ok())
      rebuilt.push_back(Animation::Make(skel, a->GetName(), duration, a->GetNumFrames(), std::move(channels)));
  }
  if (r.ok() && r.remaining() != 0) r.Fail("trailing bytes");
  if (!r.ok()) {
    for (Animation* a : rebuilt) Animation::Remove(a);
    why = std::string(kExtrasMember) + ": " + r.error();
    return false;
  }
  for (size_t i = 0; i < src.size(); ++i) MaterialAccess::Src(materials[i]) = src[i];
  warnings = std::move(told);
  animations = std::move(rebuilt);
  return true;
}

// Takes back what a refused transfer added: its models, then the materials
// and blocks no model uses.
void DropAdded(size_t modelsBefore, size_t materialsBefore) {
  Library& L = Lib();
  while (L.models.size() > modelsBefore) RemoveModel(L.models.back());
  MaterialManager::RemoveUnused(int(materialsBefore));
  VertexManager::RemoveUnused();
}

// Loads a transfer's package members and extras: the one model it holds,
// still in the library's list, with its animations rebuilt for `skel` (its
// own skeleton when null). Null with `why` set, nothing kept.
Model* LoadTransferModel(const void* data, size_t size, const std::shared_ptr<const Skeleton>* skel,
                         std::vector<std::string>& warnings, std::string& why) {
  Library& L = Lib();
  const size_t modelsBefore = L.models.size(), materialsBefore = L.materials.size();
  std::unique_ptr<Assimp::IOSystem> zip(data && size ? Tools::GetZipHandler(data, size, "rb") : nullptr);
  if (!zip) {
    why = "not an archive";
    return nullptr;
  }
  if (!MaterialManager::LoadMaterials(zip.get()) || !VertexManager::LoadVBO(zip.get()) ||
      !LoadModels(zip.get())) {
    why = LastPackageError();
    return nullptr;
  }
  if (L.models.size() != modelsBefore + 1) {
    why = "it holds " + Count(L.models.size() - modelsBefore) + " models, not one";
    DropAdded(modelsBefore, materialsBefore);
    return nullptr;
  }
  Model* m = L.models.back();
  const std::vector<PartMaterial*> materials(L.materials.begin() + std::ptrdiff_t(materialsBefore), L.materials.end());
  std::vector<Animation*> animations;
  if (!ReadExtras(zip.get(), m, materials, skel ? *skel : m->GetSkeleton(), warnings, animations, why)) {
    DropAdded(modelsBefore, materialsBefore);
    return nullptr;
  }
  for (Animation* a : m->GetAnimations()) Animation::Remove(a);
  m->GetAnimations() = std::move(animations);
  return m;
}

}  // namespace

std::string ModelSizeProblem(const ModelSize& z) {
  auto over = [](const char* what, uint64_t n, uint64_t max) {
    return "the model has " + Count(n) + " " + what + "; Meshwright takes at most " + Count(max);
  };
  if (z.nodes > Tools::kMaxNodes) return over("nodes", z.nodes, Tools::kMaxNodes);
  if (z.depth > Tools::kMaxModelNesting)
    return "the model's nodes are nested deeper than " + Count(Tools::kMaxModelNesting) + " levels";
  if (z.bones > Tools::kMaxBones) return over("bones", z.bones, Tools::kMaxBones);
  if (z.meshes > Tools::kMaxModelMeshes) return over("meshes", z.meshes, Tools::kMaxModelMeshes);
  if (z.vertices > Tools::kMaxModelVertices) return over("vertices", z.vertices, Tools::kMaxModelVertices);
  if (z.materials > Tools::kMaxPackageMaterials) return over("materials", z.materials, Tools::kMaxPackageMaterials);
  if (z.images > Tools::kMaxPackageImages) return over("images", z.images, Tools::kMaxPackageImages);
  const uint64_t mb = Tools::kMaxMemberBytes >> 20;
  // Room for the members' own records beside the data.
  if (z.vertexBytes + 1024 > Tools::kMaxMemberBytes)
    return "the model's vertex data take " + Count(z.vertexBytes >> 20) + " MB; Meshwright takes at most " +
           Count(mb) + " MB";
  if (z.imageBytes + 1024 * (z.materials + 1) > Tools::kMaxMemberBytes)
    return "the model's images take " + Count(z.imageBytes >> 20) + " MB; Meshwright takes at most " + Count(mb) +
           " MB";
  if (z.animations > Tools::kMaxModelAnimations)
    return over("animations", z.animations, Tools::kMaxModelAnimations);
  return {};
}

bool ImportedModel::SaveTransfer(std::vector<uint8_t>& out) {
  out.clear();
  const Library& L = Lib();
  if (L.models.size() != 1) {
    error_ = "the reader holds " + Count(L.models.size()) + " models, not one";
    return false;
  }
  error_ = ModelSizeProblem(SizeOf(L));
  if (!error_.empty()) return false;
  Tools::AlignedMemory archive;
  {
    std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(&archive));
    ByteWriter extras;
    WriteExtras(extras, L, warnings_);
    if (!zip || !MaterialManager::SaveMaterials(zip.get()) || !VertexManager::SaveVBO(zip.get()) ||
        !SaveModels(zip.get()) || !WriteMember(zip.get(), kExtrasMember, extras.bytes)) {
      error_ = "cannot write what was read";
      return false;
    }
  }  // the archive is written when its handler goes
  if (archive.empty() || archive.size() > Tools::kMaxArchiveBytes) {
    error_ = "what was read does not fit an archive of " + Count(Tools::kMaxArchiveBytes >> 20) + " MB";
    return false;
  }
  out.assign(archive.data(), archive.data() + archive.size());
  return true;
}

bool ImportedModel::LoadTransfer(const void* data, std::size_t size) {
  if (model_) {
    RemoveModel(model_);
    model_ = nullptr;
  }
  materials_.clear();
  error_.clear();
  warnings_.clear();
  std::string why;
  Model* m = LoadTransferModel(data, size, nullptr, warnings_, why);
  if (!m) {
    error_ = "the model reader's result is damaged (" + why + ")";
    return false;
  }
  Lib().currentImport = m;
  model_ = m;
  materials_ = m->GetMaterials();
  return true;
}

bool ImportedModel::LoadAnimationTransfer(const void* data, std::size_t size) {
  error_.clear();
  warnings_.clear();
  Model* target = Lib().currentImport;
  if (!target) {
    error_ = "no current model";
    return false;
  }
  const std::shared_ptr<const Skeleton> skel = target->GetSkeleton();
  std::string why;
  Model* m = LoadTransferModel(data, size, &skel, warnings_, why);
  if (m) {
    // The reader was given this skeleton: the animations' node indices are
    // the target's only when the skeletons agree.
    const Skeleton& got = *m->GetSkeleton();
    bool same = got.nodes.size() == skel->nodes.size() && got.boneNode == skel->boneNode;
    for (size_t i = 0; same && i < got.nodes.size(); ++i)
      same = got.nodes[i].name == skel->nodes[i].name && got.nodes[i].parent == skel->nodes[i].parent;
    if (!same || !m->GetMeshes().empty()) {
      why = "its skeleton is not the current model's";
      RemoveModel(m);
      m = nullptr;
    }
  }
  if (!m) {
    error_ = "the model reader's result is damaged (" + why + ")";
    return false;
  }
  bool added = false;
  for (Animation*& a : m->GetAnimations()) {
    if (!a) continue;
    target->GetAnimations().push_back(a);
    a = nullptr;
    added = true;
  }
  RemoveModel(m);
  return added;
}

bool ImportedModel::SaveSkeleton(std::vector<uint8_t>& out) {
  out.clear();
  const Model* target = Lib().currentImport;
  if (!target) return false;
  const Skeleton& s = *target->GetSkeleton();
  ByteWriter w;
  w.U32(kSkeletonTag);
  w.U32(kTransferVersion);
  w.U32(uint32_t(s.nodes.size()));
  for (const Skeleton::Node& n : s.nodes) {
    w.Str(n.name);
    w.I32(n.parent);
    w.Mat4(n.local);
  }
  w.U32(uint32_t(s.boneNode.size()));
  for (size_t b = 0; b < s.boneNode.size(); ++b) {
    w.I32(s.boneNode[b]);
    w.Mat4(s.boneOffset[b]);
  }
  w.Mat4(s.globalInverse);
  out = std::move(w.bytes);
  return true;
}

bool ImportedModel::UseSkeleton(const void* data, std::size_t size) {
  error_.clear();
  ByteReader r(static_cast<const uint8_t*>(data), data ? size : 0);
  if (r.U32() != kSkeletonTag || r.U32() != kTransferVersion) r.Fail("not a skeleton of this version");
  auto skel = std::make_shared<Skeleton>();
  const uint32_t nn = r.Count(kMaxNodes, 4 + 4 + 64, "node");
  skel->nodes.resize(nn);
  for (uint32_t i = 0; i < nn && r.ok(); ++i) {
    Skeleton::Node& node = skel->nodes[i];
    node.name = r.Str(kMaxString);
    node.parent = r.I32();
    node.local = r.Mat4();
    if (node.parent < -1 || node.parent >= int32_t(i)) r.Fail("bad parent index");
  }
  const uint32_t nb = r.Count(kMaxBones, 68, "bone");
  skel->boneNode.resize(nb);
  skel->boneOffset.resize(nb);
  for (uint32_t b = 0; b < nb && r.ok(); ++b) {
    skel->boneNode[b] = r.I32();
    skel->boneOffset[b] = r.Mat4();
    if (skel->boneNode[b] < 0 || uint32_t(skel->boneNode[b]) >= nn) r.Fail("bone node index out of range");
  }
  skel->globalInverse = r.Mat4();
  if (r.ok() && r.remaining() != 0) r.Fail("trailing bytes");
  if (!r.ok()) {
    error_ = "skeleton refused: " + r.error();
    return false;
  }
  Model* m = ModelAccess::New();
  ModelAccess::Skel(m) = skel;
  ModelAccess::Finish(m);
  Library& L = Lib();
  L.models.push_back(m);
  L.currentImport = m;
  return true;
}

}  // namespace ReJIX::RE::Import
