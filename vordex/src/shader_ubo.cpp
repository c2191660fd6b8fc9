// Uniform blocks: std140 layouts built once, CPU memory that callers write,
// one GL buffer per block, orphaned on every upload so a draw still reading
// the previous contents never stalls the writer.
#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rejix/shaders.h"
#include "rejix/tools.h"
#include "shader_internal.h"

namespace ReJIX::RE {

namespace {

struct Layout : BlockLayout {
  std::unordered_map<std::string, BlockMember> members;
  void Add(const std::string& name, int offset, int size) { members[name] = {offset, size}; }
};

// Offsets follow std140: vec4 and mat4 align to 16, an int to 4, a struct
// and an array element to 16.
Layout MakeCommon() {
  Layout l;
  int at = 0;
  auto add = [&](const char* name, int size) {
    l.Add(name, at, size);
    at += size;
  };
  add("V", 64);
  add("VP", 64);
  add("qevToneMap", 16);
  add("qevToneMap2", 16);
  add("qevPP", 16);
  add("ambientLight", 16);
  add("NumGlobalLights", 4);
  at = (at + 15) & ~15;
  char name[64];
  for (int i = 0; i < ShaderManager::kLights; ++i) {
    std::snprintf(name, sizeof name, "LIGHT[%d]", i);
    l.Add(name, at, 32);
    if (i == 0) l.Add("LIGHT", at, 32);
    std::snprintf(name, sizeof name, "LIGHT[%d].Col", i);
    l.Add(name, at, 16);
    std::snprintf(name, sizeof name, "LIGHT[%d].PosAtt", i);
    l.Add(name, at + 16, 16);
    at += 32;
  }
  static const struct {
    const char* name;
    int offset, size;
  } kSlot[] = {{"M", MaterialSlot::kM, 64},       {"Kd", MaterialSlot::kKd, 16},
               {"Ks", MaterialSlot::kKs, 16},     {"Ke", MaterialSlot::kKe, 16},
               {"Spe", MaterialSlot::kSpe, 16},   {"Rim", MaterialSlot::kRim, 16},
               {"Extra", MaterialSlot::kExtra, 16}};
  for (int i = 0; i < ShaderManager::kMaterialSlots; ++i) {
    std::snprintf(name, sizeof name, "MATERIAL[%d]", i);
    l.Add(name, at, MaterialSlot::kStride);
    if (i == 0) l.Add("MATERIAL", at, MaterialSlot::kStride);
    for (const auto& m : kSlot) {
      std::snprintf(name, sizeof name, "MATERIAL[%d].%s", i, m.name);
      l.Add(name, at + m.offset, m.size);
    }
    at += MaterialSlot::kStride;
  }
  l.size = at;
  return l;
}

Layout MakeBones() {
  Layout l;
  char name[32];
  for (int i = 0; i < ShaderManager::kBonesPerBlock; ++i) {
    std::snprintf(name, sizeof name, "Bones[%d]", i);
    l.Add(name, i * 64, 64);
  }
  l.Add("Bones", 0, 64 * ShaderManager::kBonesPerBlock);
  l.size = 64 * ShaderManager::kBonesPerBlock;
  return l;
}

}  // namespace

const BlockMember* BlockLayout::Find(const char* name) const {
  if (!name) return nullptr;
  const auto& m = static_cast<const Layout*>(this)->members;
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

const BlockLayout& CommonLayout() {
  static const Layout l = MakeCommon();
  return l;
}
const BlockLayout& BonesLayout() {
  static const Layout l = MakeBones();
  return l;
}
int MaterialBase() {
  static const int base = CommonLayout().Find("MATERIAL[0]")->offset;
  return base;
}

const std::string& BlockDeclarations() {
  static const std::string text = [] {
    std::string s;
    s += "struct LightData { vec4 Col; vec4 PosAtt; };\n";
    s += "struct MaterialData { mat4 M; vec4 Kd; vec4 Ks; vec4 Ke; vec4 Spe; vec4 Rim; vec4 Extra; "
         "};\n";
    s += "layout(std140) uniform Common {\n"
         "  mat4 V;\n  mat4 VP;\n  vec4 qevToneMap;\n  vec4 qevToneMap2;\n  vec4 qevPP;\n"
         "  vec4 ambientLight;\n  int NumGlobalLights;\n";
    s += "  LightData LIGHT[" + std::to_string(ShaderManager::kLights) + "];\n";
    s += "  MaterialData MATERIAL[" + std::to_string(ShaderManager::kMaterialSlots) + "];\n};\n";
    s += "layout(std140) uniform BonesBlock {\n  mat4 Bones[" +
         std::to_string(ShaderManager::kBonesPerBlock) + "];\n};\n";
    return s;
  }();
  return text;
}

// ---------------------------------------------------------------------------
// Blocks

namespace {
std::unique_ptr<ShaderManager::uniformBufferObject>& CommonBlock();
std::vector<std::unique_ptr<ShaderManager::uniformBufferObject>>& BoneBlocks();
}  // namespace

struct UboAccess {
  static ShaderManager::uniformBufferObject* Make(ShaderManager::uniformBufferObject::Kind k,
                                                  int index) {
    return new ShaderManager::uniformBufferObject(k, index);
  }
};

namespace {
std::unique_ptr<ShaderManager::uniformBufferObject>& CommonBlock() {
  static std::unique_ptr<ShaderManager::uniformBufferObject> block(
      UboAccess::Make(ShaderManager::uniformBufferObject::kCommon, 0));
  return block;
}
std::vector<std::unique_ptr<ShaderManager::uniformBufferObject>>& BoneBlocks() {
  static std::vector<std::unique_ptr<ShaderManager::uniformBufferObject>> blocks = [] {
    std::vector<std::unique_ptr<ShaderManager::uniformBufferObject>> v;
    v.emplace_back(UboAccess::Make(ShaderManager::uniformBufferObject::kBones, 0));
    return v;
  }();
  return blocks;
}
const BlockLayout& LayoutOf(ShaderManager::uniformBufferObject::Kind k) {
  return k == ShaderManager::uniformBufferObject::kCommon ? CommonLayout() : BonesLayout();
}
}  // namespace

ShaderManager::uniformBufferObject::uniformBufferObject(Kind kind, int index)
    : kind_(kind), index_(index), memory_(static_cast<size_t>(LayoutOf(kind).size), 0) {
  if (kind == kBones) {
    // Every bone starts as the identity, so unposed skinned meshes stand.
    for (int i = 0; i < kBonesPerBlock; ++i)
      for (int d = 0; d < 4; ++d) {
        const float one = 1.0f;
        std::memcpy(memory_.data() + i * 64 + d * 20, &one, 4);
      }
  }
}

ShaderManager::uniformBufferObject::~uniformBufferObject() { ReleaseGL(); }

int ShaderManager::uniformBufferObject::Create() {
  if (kind_ == kCommon) return -1;
  auto& blocks = BoneBlocks();
  const int index = static_cast<int>(blocks.size());
  blocks.emplace_back(UboAccess::Make(kBones, index));
  return index;
}

void ShaderManager::uniformBufferObject::Update() {
  if (!HaveCurrentContext() || !glBufferData) return;
  if (!buffer_) glGenBuffers(1, &buffer_);
  glBindBuffer(GL_UNIFORM_BUFFER, buffer_);
  glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(memory_.size()), nullptr,
               GL_STREAM_DRAW);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(memory_.size()), memory_.data());
  glBindBufferBase(GL_UNIFORM_BUFFER, GetBindingPoint(), buffer_);
  ++uploads_;
}

void ShaderManager::uniformBufferObject::Bind(unsigned offset, unsigned size) {
  if (!buffer_ || !HaveCurrentContext()) return;
  if (offset == 0 && size == 0) {
    glBindBufferBase(GL_UNIFORM_BUFFER, GetBindingPoint(), buffer_);
    return;
  }
  if (offset >= memory_.size()) return;
  const size_t n = size == 0 ? memory_.size() - offset
                             : std::min<size_t>(size, memory_.size() - offset);
  glBindBufferRange(GL_UNIFORM_BUFFER, GetBindingPoint(), buffer_, offset,
                    static_cast<GLsizeiptr>(n));
}

void ShaderManager::uniformBufferObject::ReleaseGL() {
  if (buffer_ && HaveCurrentContext() && glDeleteBuffers) glDeleteBuffers(1, &buffer_);
  buffer_ = 0;
}

bool ShaderManager::uniformBufferObject::SetUniform(const char* name, const void* data,
                                                    size_t size) {
  const BlockMember* m = LayoutOf(kind_).Find(name);
  if (!m || (!data && size)) return false;
  std::memcpy(memory_.data() + m->offset, data, std::min<size_t>(size, m->size));
  return true;
}

void* ShaderManager::uniformBufferObject::GetUniformMemoryAdress(const char* name) {
  const BlockMember* m = LayoutOf(kind_).Find(name);
  return m ? memory_.data() + m->offset : nullptr;
}

int ShaderManager::uniformBufferObject::GetUniformOffset(const char* name) const {
  const BlockMember* m = LayoutOf(kind_).Find(name);
  return m ? m->offset : -1;
}

ShaderManager::uniformBufferObject* ShaderManager::GetUBO_Common() { return CommonBlock().get(); }

ShaderManager::uniformBufferObject* ShaderManager::GetUBO_Bones(int i) {
  auto& blocks = BoneBlocks();
  return i >= 0 && i < static_cast<int>(blocks.size()) ? blocks[static_cast<size_t>(i)].get()
                                                       : nullptr;
}

int ShaderManager::GetNumBoneBlocks() { return static_cast<int>(BoneBlocks().size()); }

// Called by ShaderManager::ReleaseAll.
void ReleaseBlocks() {
  CommonBlock()->ReleaseGL();
  auto& blocks = BoneBlocks();
  blocks.resize(1);
  blocks[0]->ReleaseGL();
}

}  // namespace ReJIX::RE
