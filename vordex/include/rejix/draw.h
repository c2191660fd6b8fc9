// Per-draw parameters: one part's matrix and material, written into a slot
// of the common uniform block before an instanced draw.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>

#include "rejix/api.h"
#include "rejix/shaders.h"

namespace ReJIX {
namespace RE {

struct TexturesSet;

class VORDEX_API ParamsToDraw {
 public:
  // followMask bits: a set bit takes that value from the parent.
  enum Follow : uint32_t {
    kFollowKd = 1,
    kFollowKs = 2,
    kFollowKe = 4,
    kFollowSpe = 8,
    kFollowRim = 16,
    kFollowVisible = 0x100,
  };

  // Diffuse RGBA (alpha below 1: translucent); specular colour and
  // metalness; emission; (exponent, level, normal-map level, -); rim colour
  // and level.
  glm::vec4 Kd{0.6f, 0.6f, 0.6f, 1.0f};
  glm::vec4 Ks{0.6f, 0.6f, 0.6f, 1.0f};
  glm::vec4 Ke{0.0f, 0.0f, 0.0f, 0.0f};
  glm::vec4 Spe{32.0f, 1.0f, 0.0f, 0.0f};
  glm::vec4 Rim{1.0f, 1.0f, 1.0f, 0.02f};
  // Base matrix: applied before the world matrix given to Set.
  glm::mat4 modelMatrix{1.0f};
  // First bone of this part in its bone block.
  float firstBone = 0.0f;
  // Parts with a parent take its world matrix, and the values named by
  // followMask.
  ParamsToDraw* parent = nullptr;
  uint32_t followMask = 0;
  bool visible = true;

  static ParamsToDraw* Create();
  static void Remove(ParamsToDraw* p);

  ParamsToDraw() = default;
  ParamsToDraw(const ParamsToDraw&) = default;
  ParamsToDraw& operator=(const ParamsToDraw&) = default;

  // The world matrix.
  void Set(const glm::mat4& world);
  // The five colours and the extra vector (x: first bone).
  void Set(const glm::vec4& kd, const glm::vec4& ks, const glm::vec4& ke, const glm::vec4& spe,
           const glm::vec4& rim, const glm::vec4& extra);
  // The block UpdateUniform writes to when it is given none.
  void SetUBO(ShaderManager::uniformBufferObject* ubo);
  ShaderManager::uniformBufferObject* GetUBO() const { return ubo_; }
  // Takes the other's block (nothing else).
  void CopyUBOSettings(const ParamsToDraw* from);
  void CopyUBOSettings(const ParamsToDraw& from) { CopyUBOSettings(&from); }

  const glm::mat4& GetWorld() const { return world_; }
  const glm::vec4& GetExtra() const { return extra_; }
  // World matrix of the parent chain's root (or this) times modelMatrix.
  glm::mat4 GetFinalMatrix() const;
  // The values after followMask is applied along the parent chain.
  glm::vec4 GetKd() const;
  glm::vec4 GetKs() const;
  glm::vec4 GetKe() const;
  glm::vec4 GetSpe() const;
  glm::vec4 GetRim() const;
  bool IsVisible() const;

  // Writes the final matrix and material into the slot at slotOffset bytes
  // after MATERIAL[0] of block (null: the block of SetUBO). The texture set
  // may be null. False (nothing written) without a block or when the slot
  // lies outside it.
  bool UpdateUniform(const TexturesSet* textures, int slotOffset,
                     ShaderManager::uniformBufferObject* block = nullptr) const;

 private:
  glm::mat4 world_{1.0f};
  glm::vec4 extra_{0.0f};
  ShaderManager::uniformBufferObject* ubo_ = nullptr;
};

}  // namespace RE
}  // namespace ReJIX
