// Model package members: materials, vertex blocks and models.
//
// Each member starts with a 4-byte tag and a version; everything after is
// little-endian and bounded. A member is parsed whole into temporary records
// and only then appended to the library, so a refused member adds nothing;
// a refused package also takes back what its earlier members appended.
// Members are read once, unpacked only as far as the parse has reached, and
// vertex data and images straight into the blocks that keep them: a member
// must consist of what it declares, and one whose contents end before its
// size is refused without unpacking the rest.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "model_internal.h"
#include "package_bytes.h"
#include "rejix/tools.h"

namespace ReJIX::RE {
namespace {

constexpr uint32_t kMaterialsTag = 0x4D4D5856;  // "VXMM"
constexpr uint32_t kVboTag = 0x42565856;        // "VXVB"
constexpr uint32_t kModelsTag = 0x444D5856;     // "VXMD"
// 2: texture images in a table shared by the materials; key times and
// durations as 32-bit floats.
constexpr uint32_t kVersion = 2;

// A loader asks before each record whether to stop (the check set
// throttles itself); a stop refuses the member.
bool GoOn(ByteReader& r) {
  if (r.ok() && StopAsked()) r.Fail(kStopped);
  return r.ok();
}

bool Refuse(const char* member, const std::string& why) {
  PackageError(std::string(member) + ": " + why);
  return false;
}

// A member starts with its tag and the format version.
void WriteHeader(ByteWriter& w, uint32_t tag) {
  w.U32(tag);
  w.U32(kVersion);
}

// What the library holds from packages and imports: vertex blocks and the
// images of its materials (each shared image once).
uint64_t HeldBytes() {
  const Library& L = Lib();
  uint64_t held = 0;
  for (const auto& b : L.blocks) held += uint64_t(b->vertexCount) * sizeof(Vertex) + b->indexBytes;
  std::set<const std::vector<uint8_t>*> images;
  for (PartMaterial* m : L.materials)
    for (const TextureBytesPtr& bytes : MaterialAccess::Bytes(m))
      if (bytes && images.insert(bytes.get()).second) held += bytes->size();
  return held;
}

// A member being read: its bytes are unpacked as the parse reaches them
// (and at most kMemberReadAheadBytes beyond) into a buffer that keeps only
// what the parse has not passed; long runs (vertex data, images) go straight
// into the blocks that keep them. Whatever else an archive holds under a
// member's name is refused from its first bytes; a member whose contents end
// before its declared size is refused with the rest still packed.
class MemberIn : public ByteSource {
 public:
  explicit MemberIn(const char* member) : member_(member) {}

  // Opens the member and checks its tag and version; `r()` then reads what
  // follows them. The library's packages share one budget: a member that
  // would take what they hold past it is refused before it is unpacked.
  bool Open(Assimp::IOSystem* zip, uint32_t tag) {
    if (!zip) return Refuse(member_, "no archive");
    if (!zip->Exists(member_)) return Refuse(member_, "missing");
    in_.emplace(zip, member_);
    if (!in_->ok()) return Refuse(member_, "unreadable (" + in_->error() + ")");
    const uint64_t held = HeldBytes();
    if (held + in_->size() > Tools::kMaxPackagesBytes)
      return Refuse(member_, "its " + std::to_string(in_->size()) + " bytes and the " + std::to_string(held) +
                                 " the loaded packages hold exceed " +
                                 std::to_string(Tools::kMaxPackagesBytes >> 20) + " MB together");
    r_ = ByteReader(in_->size(), this);
    const uint32_t t = r_.U32();
    const uint32_t v = r_.U32();
    if (!r_.ok()) return Refuse(member_, in_->size() < 8 ? "truncated header" : r_.error());
    if (t != tag) return Refuse(member_, "not a package member");
    if (v != kVersion) return Refuse(member_, "unsupported version " + std::to_string(v));
    return true;
  }
  ByteReader& r() { return r_; }

  // After the parse: nothing may follow what the member declared, and the
  // member's checksum must hold. False with the reader failed.
  bool Finish() {
    if (!r_.ok()) return false;
    if (r_.remaining() != 0) {
      r_.Fail(std::to_string(r_.remaining()) + " trailing bytes past what the member declares");
      return false;
    }
    if (!in_->Finish()) {
      r_.Fail(in_->error());
      return false;
    }
    return true;
  }

  bool Fill(size_t from, size_t upto, const uint8_t** p, size_t* base, size_t* have,
            std::string* why) override {
    if (StopAsked()) {
      *why = kStopped;
      return false;
    }
    // Drop what the parse has passed.
    if (from > base_ && !data_.empty()) {
      const size_t drop = std::min(from - base_, data_.size());
      std::memmove(data_.data(), data_.data() + drop, data_.size() - drop);
      data_.Resize(data_.size() - drop);
      base_ += drop;
    }
    const size_t end = base_ + data_.size();
    const size_t ahead = std::min(in_->size(), std::max(upto, from + Tools::kMemberReadAheadBytes));
    if (ahead > end && !in_->Read(data_, ahead - end)) {
      *why = in_->error();
      return false;
    }
    *p = data_.data();
    *base = base_;
    *have = data_.size();
    return true;
  }

  bool ReadOn(void* out, size_t n, std::string* why) override {
    if (StopAsked()) {
      *why = kStopped;
      return false;
    }
    base_ += data_.size();
    data_.Clear();
    if (!in_->ReadTo(out, n)) {
      *why = in_->error();
      return false;
    }
    base_ += n;
    return true;
  }

 private:
  const char* member_;
  std::optional<Tools::MemberReader> in_;
  Tools::AlignedMemory data_;  // the member's bytes from base_ on
  size_t base_ = 0;
  ByteReader r_{nullptr, 0};
};

}  // namespace

// Takes back the materials and vertex blocks the current package appended
// before one of its members was refused; nothing refers to them yet.
void RollBackPackage() {
  Library& L = Lib();
  if (L.lastMaterialCount > 0) {
    std::vector<PartMaterial*> added(L.materials.begin() + L.lastMaterialBase,
                                     L.materials.begin() + L.lastMaterialBase + L.lastMaterialCount);
    RemoveUnusedMaterials(added);
  }
  if (L.lastBlockCount > 0)
    L.blocks.erase(L.blocks.begin() + L.lastBlockBase,
                   L.blocks.begin() + L.lastBlockBase + L.lastBlockCount);
  L.lastMaterialCount = L.lastBlockCount = -1;
}

constexpr int kMemberLevel = 0;

bool WriteMember(Assimp::IOSystem* zip, const char* name, const std::vector<uint8_t>& bytes) {
  if (!zip) return false;
  // Stored, not deflated: inflating was most of a package's load time; the
  // images inside are compressed already. Another archive gets the default.
  if (Tools::SaveFileFromMemory(bytes.data(), bytes.size(), name, zip, kMemberLevel)) return true;
  return Tools::SaveFileFromMemory(bytes.data(), bytes.size(), name, zip);
}

// ---------------------------------------------------------------- materials

bool MaterialManager::SaveMaterials(Assimp::IOSystem* zip) {
  if (!zip) return false;
  Library& L = Lib();
  ByteWriter w;
  WriteHeader(w, kMaterialsTag);
  // Each distinct image once, however many slots use it. Slots mostly
  // share the bytes of equal images already; others are found by
  // ImageHash, as ShareTextureBytes finds them.
  std::vector<const std::vector<uint8_t>*> table;
  std::unordered_map<const std::vector<uint8_t>*, int32_t> byBlob;
  std::unordered_map<uint64_t, std::vector<int32_t>> byContent;
  auto indexOf = [&](const std::vector<uint8_t>& b) -> int32_t {
    if (b.empty()) return -1;
    auto it = byBlob.find(&b);
    if (it != byBlob.end()) return it->second;
    std::vector<int32_t>& same = byContent[ImageHash(b)];
    for (int32_t c : same) {
      if (table[size_t(c)]->size() != b.size()) continue;
      ++L.work.comparisons;
      if (*table[size_t(c)] == b) return byBlob[&b] = c;
    }
    table.push_back(&b);
    const int32_t index = int32_t(table.size() - 1);
    if (same.size() < kMaxSameHash) same.push_back(index);
    return byBlob[&b] = index;
  };
  std::vector<int32_t> slots;
  for (PartMaterial* m : L.materials)
    for (int s = 0; s < PartMaterial::kTextureSlots; ++s) slots.push_back(indexOf(m->TextureBytes(s)));
  w.U32(static_cast<uint32_t>(table.size()));
  for (const auto* b : table) {
    w.U32(static_cast<uint32_t>(b->size()));
    w.Raw(b->data(), b->size());
  }
  w.U32(static_cast<uint32_t>(L.materials.size()));
  size_t k = 0;
  for (PartMaterial* m : L.materials) {
    w.Str(m->GetName());
    w.Str(m->ProgramName());
    const ParamsToDraw* p = m->GetParamsToDraw();
    w.Vec4(p->Kd);
    w.Vec4(p->Ks);
    w.Vec4(p->Ke);
    w.Vec4(p->Spe);
    w.Vec4(p->Rim);
    // A texture by its file name alone: the package holds its image, and
    // the folders the model named it in are the author's machine's.
    for (int s = 0; s < PartMaterial::kTextureSlots; ++s) {
      w.Str(FileNameOf(m->GetTextureSrc(s)));
      w.I32(slots[k++]);
    }
  }
  return WriteMember(zip, kMaterialsMember, w.bytes);
}

bool MaterialManager::LoadMaterials(Assimp::IOSystem* zip) {
  Library& L = Lib();
  L.lastMaterialCount = -1;
  L.lastBlockCount = -1;  // a new package starts here
  L.lastError.clear();
  MemberIn in(kMaterialsMember);
  if (!in.Open(zip, kMaterialsTag)) return false;
  ByteReader& r = in.r();

  const uint32_t nt = r.Count(Tools::kMaxPackageImages, 4, "texture");
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> images(nt);
  for (uint32_t i = 0; i < nt && GoOn(r); ++i) {
    const uint32_t len = r.Count(kMaxMemberBytes, 1, "texture byte");
    if (!r.ok()) break;
    // Unpacked straight into the image's own bytes: the images are most of
    // a package.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!r.Elements(*bytes, len)) break;
    images[i] = ShareTextureBytes(std::move(bytes));
  }
  struct Rec {
    std::string name, program;
    glm::vec4 c[5];
    std::string src[PartMaterial::kTextureSlots];
    int32_t image[PartMaterial::kTextureSlots];
  };
  // Smallest record: two empty strings, five colours, four empty slots.
  const uint32_t n = r.Count(Tools::kMaxPackageMaterials, 8 + 80 + 4 * 8, "material");
  std::vector<Rec> recs(n);
  for (uint32_t i = 0; i < n && GoOn(r); ++i) {
    Rec& rec = recs[i];
    rec.name = r.Str(kMaxString);
    rec.program = r.Str(kMaxString);
    for (auto& c : rec.c) c = r.Vec4();
    for (int s = 0; s < PartMaterial::kTextureSlots; ++s) {
      rec.src[s] = r.Str(kMaxString);
      rec.image[s] = r.I32();
      if (rec.image[s] < -1 || rec.image[s] >= static_cast<int32_t>(nt))
        r.Fail("texture index " + std::to_string(rec.image[s]) + " out of range");
    }
  }
  if (!in.Finish()) return Refuse(kMaterialsMember, r.error());

  L.lastMaterialBase = static_cast<int>(L.materials.size());
  for (Rec& rec : recs) {
    PartMaterial* m = MaterialManager::Create(rec.name);
    m->ProgramName() = rec.program;
    ParamsToDraw* p = m->GetParamsToDraw();
    p->Kd = rec.c[0];
    p->Ks = rec.c[1];
    p->Ke = rec.c[2];
    p->Spe = rec.c[3];
    p->Rim = rec.c[4];
    for (int s = 0; s < PartMaterial::kTextureSlots; ++s) {
      MaterialAccess::Src(m)[s] = rec.src[s];
      if (rec.image[s] >= 0) MaterialAccess::Bytes(m)[s] = images[size_t(rec.image[s])];
    }
  }
  L.lastMaterialCount = static_cast<int>(recs.size());
  return true;
}

// ---------------------------------------------------------------- vertex data

bool VertexManager::SaveVBO(Assimp::IOSystem* zip) {
  if (!zip) return false;
  Library& L = Lib();
  ByteWriter w;
  WriteHeader(w, kVboTag);
  w.U32(static_cast<uint32_t>(L.blocks.size()));
  std::vector<Vertex> v;
  std::vector<uint8_t> idx;
  for (const auto& b : L.blocks) {
    if (!b->Fetch(v, idx)) {
      v.clear();
      idx.clear();
    }
    w.U32(static_cast<uint32_t>(v.size()));
    w.U32(static_cast<uint32_t>(idx.size()));
    w.Raw(v.data(), v.size() * sizeof(Vertex));
    w.Raw(idx.data(), idx.size());
  }
  return WriteMember(zip, kVboMember, w.bytes);
}

bool VertexManager::LoadVBO(Assimp::IOSystem* zip) {
  Library& L = Lib();
  L.lastBlockCount = -1;
  MemberIn in(kVboMember);
  if (!in.Open(zip, kVboTag)) {
    RollBackPackage();
    return false;
  }
  ByteReader& r = in.r();
  const uint32_t n = r.Count(Tools::kMaxPackageBlocks, 8, "block");
  std::vector<std::shared_ptr<VertexBlock>> blocks;
  for (uint32_t i = 0; i < n && GoOn(r); ++i) {
    const uint32_t nv = r.U32();
    const uint32_t ni = r.U32();
    if (!r.ok()) break;
    if (static_cast<uint64_t>(nv) * sizeof(Vertex) + ni > r.remaining()) {
      r.Fail("block " + std::to_string(i) + " sizes exceed the member");
      break;
    }
    if (ni % 2) {
      r.Fail("odd index byte count");
      break;
    }
    auto b = std::make_shared<VertexBlock>();
    if (!r.Elements(b->vertices, nv) || !r.Elements(b->indices, ni)) break;
    b->vertexCount = nv;
    b->indexBytes = ni;
    blocks.push_back(std::move(b));
  }
  if (!in.Finish()) {
    RollBackPackage();
    return Refuse(kVboMember, r.error());
  }
  L.lastBlockBase = static_cast<int>(L.blocks.size());
  for (auto& b : blocks) {
    b->id = L.nextBlockId++;
    L.blocks.push_back(std::move(b));
  }
  L.lastBlockCount = static_cast<int>(blocks.size());
  return true;
}

// ---------------------------------------------------------------- models

namespace {

void WriteAnimation(ByteWriter& w, const Animation* a) {
  w.U8(a ? 1 : 0);
  if (!a) return;
  w.Str(a->GetName());
  w.F32(a->GetDuration());
  w.I32(a->GetNumFrames());
  w.U32(static_cast<uint32_t>(a->GetChannels().size()));
  for (const auto& c : a->GetChannels()) {
    w.I32(c.node);
    w.U32(static_cast<uint32_t>(c.position.size()));
    for (const auto& k : c.position) { w.F32(float(k.time)); w.Vec3(k.value); }
    w.U32(static_cast<uint32_t>(c.rotation.size()));
    for (const auto& k : c.rotation) { w.F32(float(k.time)); w.Quat(k.value); }
    w.U32(static_cast<uint32_t>(c.scale.size()));
    for (const auto& k : c.scale) { w.F32(float(k.time)); w.Vec3(k.value); }
  }
}

// Key times and the duration are both 32-bit floats: rounding keeps their
// order, so a key within the duration before saving stays within it.
template <typename Key, typename ReadValue>
bool ReadKeys(ByteReader& r, std::vector<Key>& keys, size_t valueBytes, float duration,
              ReadValue readValue) {
  const uint32_t n = r.Count(kMaxFrames, 4 + valueBytes, "key");
  keys.resize(n);
  float last = 0;
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    const float t = r.F32();
    keys[i].time = t;
    keys[i].value = readValue();
    if (!Finite(t) || t < last || t > duration) {
      r.Fail("key times out of order or range");
      return false;
    }
    last = t;
  }
  return r.ok();
}

Animation* ReadAnimation(ByteReader& r, const std::shared_ptr<const Skeleton>& skel) {
  std::string name = r.Str(kMaxString);
  const float duration = r.F32();
  const int32_t frames = r.I32();
  if (!r.ok()) return nullptr;
  if (!Finite(duration) || duration < 0 || duration > 1e6) {
    r.Fail("bad animation duration");
    return nullptr;
  }
  if (frames < 1 || static_cast<uint32_t>(frames) > kMaxFrames) {
    r.Fail("bad frame count");
    return nullptr;
  }
  const uint32_t nc = r.Count(kMaxNodes, 16, "channel");
  std::vector<Animation::Channel> channels(nc);
  for (uint32_t i = 0; i < nc && r.ok(); ++i) {
    auto& c = channels[i];
    c.node = r.I32();
    if (c.node < 0 || static_cast<size_t>(c.node) >= skel->nodes.size()) {
      r.Fail("channel node index out of range");
      return nullptr;
    }
    if (!ReadKeys(r, c.position, 12, duration, [&] { return r.Vec3(); })) return nullptr;
    if (!ReadKeys(r, c.rotation, 16, duration, [&] { return r.Quat(); })) return nullptr;
    if (!ReadKeys(r, c.scale, 12, duration, [&] { return r.Vec3(); })) return nullptr;
  }
  if (!r.ok()) return nullptr;
  return Animation::Make(skel, std::move(name), duration, frames, std::move(channels));
}

}  // namespace

bool SaveModels(Assimp::IOSystem* zip) {
  if (!zip) return false;
  Library& L = Lib();
  std::map<const PartMaterial*, uint32_t> matIndex;
  for (size_t i = 0; i < L.materials.size(); ++i) matIndex[L.materials[i]] = uint32_t(i);
  std::map<const VertexBlock*, uint32_t> blockIndex;
  for (size_t i = 0; i < L.blocks.size(); ++i) blockIndex[L.blocks[i].get()] = uint32_t(i);

  ByteWriter w;
  WriteHeader(w, kModelsTag);
  w.U32(static_cast<uint32_t>(L.models.size()));
  for (Model* m : L.models) {
    w.Str(m->GetName());
    for (int k = 0; k < 6; ++k) w.F32(m->GetBoundingBox()[k]);
    // Skeleton.
    const Skeleton& s = *m->GetSkeleton();
    w.U32(static_cast<uint32_t>(s.nodes.size()));
    for (const auto& n : s.nodes) {
      w.Str(n.name);
      w.I32(n.parent);
      w.Mat4(n.local);
    }
    w.U32(static_cast<uint32_t>(s.boneNode.size()));
    for (size_t b = 0; b < s.boneNode.size(); ++b) {
      w.I32(s.boneNode[b]);
      w.Mat4(s.boneOffset[b]);
    }
    w.Mat4(s.globalInverse);
    // Meshes.
    w.U32(static_cast<uint32_t>(m->GetMeshes().size()));
    for (const Mesh* mesh : m->GetMeshes()) {
      w.Str(mesh->name);
      const PartMaterial* mat =
          mesh->material >= 0 ? m->GetMaterials()[size_t(mesh->material)] : nullptr;
      auto mi = matIndex.find(mat);
      w.I32(mi == matIndex.end() ? -1 : static_cast<int32_t>(mi->second));
      auto bi = blockIndex.find(mesh->block.get());
      w.I32(bi == blockIndex.end() ? -1 : static_cast<int32_t>(bi->second));
      w.I32(mesh->record->indexCount);
      w.U32(mesh->record->indexType);
      w.I32(mesh->record->firstIndex);
      w.I32(mesh->record->baseVertex);
      w.U32(mesh->vertexCount);
    }
    w.U32(static_cast<uint32_t>(m->GetAnimations().size()));
    for (const Animation* a : m->GetAnimations()) WriteAnimation(w, a);
  }
  return WriteMember(zip, kModelsMember, w.bytes);
}

namespace {

struct LoadedModel {
  Model* model = nullptr;
  ~LoadedModel() {
    if (model) ModelAccess::Delete(model);
  }
};

// Checks one mesh's range and indices against its block.
bool CheckMesh(ByteReader& r, const VertexBlock& b, const DrawRecord& rec, uint32_t vertexCount,
               uint32_t boneCount) {
  const uint32_t size = rec.IndexSize();
  if (rec.indexType != 0x1403u && rec.indexType != 0x1405u) {
    r.Fail("bad index type");
    return false;
  }
  if (rec.indexCount < 0 || rec.firstIndex < 0 || rec.baseVertex < 0 || rec.indexCount % 3) {
    r.Fail("bad index range");
    return false;
  }
  const uint64_t first = uint64_t(rec.firstIndex) * size;
  const uint64_t end = first + uint64_t(rec.indexCount) * size;
  if (end > b.indexBytes) {
    r.Fail("index range outside its block");
    return false;
  }
  if (uint64_t(rec.baseVertex) + vertexCount > b.vertexCount) {
    r.Fail("vertex range outside its block");
    return false;
  }
  for (int32_t i = 0; i < rec.indexCount; ++i) {
    uint32_t v;
    if (size == 2) {
      uint16_t s;
      std::memcpy(&s, b.indices.data() + first + uint64_t(i) * 2, 2);
      v = s;
    } else {
      std::memcpy(&v, b.indices.data() + first + uint64_t(i) * 4, 4);
    }
    if (v >= vertexCount) {
      r.Fail("vertex index " + std::to_string(v) + " out of range");
      return false;
    }
  }
  for (uint32_t i = 0; i < vertexCount; ++i) {
    const Vertex& vx = b.vertices[size_t(rec.baseVertex) + i];
    for (int k = 0; k < 4; ++k) {
      if (vx.weights[k] && vx.bones[k] >= std::max<uint32_t>(boneCount, 1)) {
        r.Fail("bone index out of range");
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool LoadModels(Assimp::IOSystem* zip) {
  Library& L = Lib();
  MemberIn in(kModelsMember);
  if (!in.Open(zip, kModelsTag)) {
    RollBackPackage();
    return false;
  }
  ByteReader& r = in.r();
  if (L.lastMaterialCount < 0 || L.lastBlockCount < 0) {
    RollBackPackage();
    return Refuse(kModelsMember, "materials and vertex data of this package were not loaded");
  }

  const uint32_t n = r.Count(Tools::kMaxPackageModels, 4 + 24 + 4 + 4 + 64 + 4 + 4, "model");
  std::vector<std::unique_ptr<LoadedModel>> loaded;
  for (uint32_t mi = 0; mi < n && GoOn(r); ++mi) {
    auto lm = std::make_unique<LoadedModel>();
    lm->model = ModelAccess::New();
    Model* m = lm->model;
    ModelAccess::Name(m) = r.Str(kMaxString);
    for (int k = 0; k < 6; ++k) ModelAccess::BBox(m)[k] = r.F32();

    auto skel = std::make_shared<Skeleton>();
    const uint32_t nn = r.Count(kMaxNodes, 4 + 4 + 64, "node");
    skel->nodes.resize(nn);
    for (uint32_t i = 0; i < nn && r.ok(); ++i) {
      auto& node = skel->nodes[i];
      node.name = r.Str(kMaxString);
      node.parent = r.I32();
      node.local = r.Mat4();
      if (node.parent < -1 || node.parent >= static_cast<int32_t>(i)) r.Fail("bad parent index");
    }
    const uint32_t nb = r.Count(kMaxBones, 68, "bone");
    skel->boneNode.resize(nb);
    skel->boneOffset.resize(nb);
    for (uint32_t i = 0; i < nb && r.ok(); ++i) {
      skel->boneNode[i] = r.I32();
      skel->boneOffset[i] = r.Mat4();
      if (skel->boneNode[i] < 0 || static_cast<uint32_t>(skel->boneNode[i]) >= nn)
        r.Fail("bone node index out of range");
    }
    skel->globalInverse = r.Mat4();
    ModelAccess::Skel(m) = skel;

    const uint32_t nm = r.Count(Tools::kMaxModelMeshes, 4 + 28, "mesh");
    std::vector<int> matOfMesh;
    for (uint32_t i = 0; i < nm && GoOn(r); ++i) {
      auto* mesh = new Mesh();
      ModelAccess::Meshes(m).push_back(mesh);
      mesh->name = r.Str(kMaxString);
      const int32_t mat = r.I32();
      const int32_t blk = r.I32();
      auto rec = std::make_shared<DrawRecord>();
      rec->indexCount = r.I32();
      rec->indexType = r.U32();
      rec->firstIndex = r.I32();
      rec->baseVertex = r.I32();
      mesh->vertexCount = r.U32();
      if (!r.ok()) break;
      if (mat < -1 || mat >= L.lastMaterialCount) {
        r.Fail("material index out of range");
        break;
      }
      if (blk < 0 || blk >= L.lastBlockCount) {
        r.Fail("vertex block index out of range");
        break;
      }
      mesh->block = L.blocks[size_t(L.lastBlockBase + blk)];
      rec->sortKey = mesh->block->id;
      if (!CheckMesh(r, *mesh->block, *rec, mesh->vertexCount, nb)) break;
      mesh->record = rec;
      matOfMesh.push_back(mat);
    }
    if (!r.ok()) break;
    // The model's materials: those its meshes use, in first-use order.
    std::map<int, int> local;
    for (size_t i = 0; i < matOfMesh.size(); ++i) {
      const int g = matOfMesh[i];
      if (g < 0) continue;
      auto it = local.find(g);
      if (it == local.end()) {
        it = local.emplace(g, int(ModelAccess::Materials(m).size())).first;
        ModelAccess::Materials(m).push_back(L.materials[size_t(L.lastMaterialBase + g)]);
      }
      ModelAccess::Meshes(m)[i]->material = it->second;
    }

    const uint32_t na = r.Count(Tools::kMaxModelAnimations, 1, "animation");
    for (uint32_t i = 0; i < na && r.ok(); ++i) {
      const uint8_t present = r.U8();
      if (!present) {
        m->GetAnimations().push_back(nullptr);
        continue;
      }
      Animation* a = ReadAnimation(r, skel);
      if (a) m->GetAnimations().push_back(a);
    }
    if (r.ok()) loaded.push_back(std::move(lm));
  }
  if (!in.Finish()) {
    loaded.clear();  // the models first: they hold the package's blocks
    RollBackPackage();
    return Refuse(kModelsMember, r.error());
  }

  for (auto& lm : loaded) {
    ModelAccess::Finish(lm->model);
    L.models.push_back(lm->model);
    lm->model = nullptr;
  }
  return true;
}

}  // namespace ReJIX::RE
