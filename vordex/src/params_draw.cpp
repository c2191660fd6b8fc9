// Per-draw parameters and their slot in the common uniform block.
#include <cstring>

#include "rejix/draw.h"
#include "rejix/model.h"
#include "shader_internal.h"

namespace ReJIX::RE {

namespace {
// Parent chains are short (instance root and its parts); the bound keeps a
// cycle made by mistake from hanging the draw.
constexpr int kMaxChain = 64;

// Walks up while the object at hand has a parent and its own mask carries the bit, then reads the
// value there. Each ancestor's mask is tested anew: if a part follows its parent but the parent
// lacks the bit, the parent's own value is used. Without a parent the object answers for itself.
template <typename Get>
glm::vec4 FollowChain(const ParamsToDraw* p, uint32_t bit, Get get) {
  for (int i = 0; i < kMaxChain && p->parent && (p->followMask & bit); ++i) p = p->parent;
  return get(*p);
}
}  // namespace

ParamsToDraw* ParamsToDraw::Create() { return new ParamsToDraw(); }

void ParamsToDraw::Remove(ParamsToDraw* p) { delete p; }

void ParamsToDraw::Set(const glm::mat4& world) { world_ = world; }

// firstBone starts as extra.x, but UpdateUniform sends the field firstBone, so a later change to
// it reaches the shader.
void ParamsToDraw::Set(const glm::vec4& kd, const glm::vec4& ks, const glm::vec4& ke,
                       const glm::vec4& spe, const glm::vec4& rim, const glm::vec4& extra) {
  Kd = kd;
  Ks = ks;
  Ke = ke;
  Spe = spe;
  Rim = rim;
  extra_ = extra;
  firstBone = extra.x;
}

void ParamsToDraw::SetUBO(ShaderManager::uniformBufferObject* ubo) { ubo_ = ubo; }

void ParamsToDraw::CopyUBOSettings(const ParamsToDraw* from) {
  if (from) ubo_ = from->ubo_;
}

// Climbs to the root whatever the follow masks say. Only the root's world_ is applied, after this
// object's modelMatrix; the matrices of parents in between take no part.
glm::mat4 ParamsToDraw::GetFinalMatrix() const {
  const ParamsToDraw* root = this;
  for (int i = 0; i < kMaxChain && root->parent; ++i) root = root->parent;
  return root->world_ * modelMatrix;
}

glm::vec4 ParamsToDraw::GetKd() const {
  return FollowChain(this, kFollowKd, [](const ParamsToDraw& p) { return p.Kd; });
}
glm::vec4 ParamsToDraw::GetKs() const {
  return FollowChain(this, kFollowKs, [](const ParamsToDraw& p) { return p.Ks; });
}
glm::vec4 ParamsToDraw::GetKe() const {
  return FollowChain(this, kFollowKe, [](const ParamsToDraw& p) { return p.Ke; });
}
glm::vec4 ParamsToDraw::GetSpe() const {
  return FollowChain(this, kFollowSpe, [](const ParamsToDraw& p) { return p.Spe; });
}
glm::vec4 ParamsToDraw::GetRim() const {
  return FollowChain(this, kFollowRim, [](const ParamsToDraw& p) { return p.Rim; });
}

bool ParamsToDraw::IsVisible() const {
  const ParamsToDraw* p = this;
  for (int i = 0; i < kMaxChain && p->parent && (p->followMask & kFollowVisible); ++i)
    p = p->parent;
  return p->visible;
}

bool ParamsToDraw::UpdateUniform(const TexturesSet* textures, int slotOffset,
                                 ShaderManager::uniformBufferObject* block) const {
  if (!block) block = ubo_;
  if (!block || block->GetKind() != ShaderManager::uniformBufferObject::kCommon) return false;
  const long at = static_cast<long>(MaterialBase()) + slotOffset;
  // slotOffset counts bytes from MATERIAL[0]: 320 is the third slot, while 100 is refused because
  // it would straddle two. The whole slot must also end inside the block.
  if (slotOffset < 0 || slotOffset % MaterialSlot::kStride != 0 ||
      at + MaterialSlot::kStride > static_cast<long>(block->GetSize()))
    return false;
  uint8_t* slot = block->GetMemory() + at;
  const glm::mat4 m = GetFinalMatrix();
  // Which texture slots hold a texture: the shaders use defaults for the rest.
  float mask = 0;
  // Bit i stands for texture slot i, so textures in slots 0 and 2 give 1 + 4 = 5.
  if (textures)
    for (int i = 0; i < TexturesSet::kSlots; ++i)
      if (textures->Get(i)) mask += static_cast<float>(1 << i);
  const glm::vec4 colours[6] = {GetKd(), GetKs(), GetKe(), GetSpe(), GetRim(),
                                glm::vec4(firstBone, mask, extra_.z, extra_.w)};
  std::memcpy(slot + MaterialSlot::kM, &m[0][0], sizeof m);
  // Six vec4 take 96 bytes and fill the slot from kKd at 64 up to the stride of 160, so the array
  // order must match the MaterialSlot offsets.
  std::memcpy(slot + MaterialSlot::kKd, colours, sizeof colours);
  return true;
}

}  // namespace ReJIX::RE
