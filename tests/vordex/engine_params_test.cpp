// Draw parameters: parent chains, follow masks and the slot they write.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <glm/gtc/matrix_transform.hpp>

#include "rejix/draw.h"
#include "rejix/model.h"
#include "rejix/shaders.h"

namespace {

using ReJIX::RE::ParamsToDraw;
using ReJIX::RE::ShaderManager;

// Copies four floats out of the block's own memory, not out of a GL buffer, so these tests need no
// context. The name must be one the block knows, because the address is used unchecked.
glm::vec4 Read4(ShaderManager::uniformBufferObject* b, const char* name) {
  glm::vec4 v;
  std::memcpy(&v, b->GetUniformMemoryAdress(name), sizeof v);
  return v;
}

TEST(ParamsToDraw, SetTakesColoursAndFirstBone) {
  ParamsToDraw* p = ParamsToDraw::Create();
  p->Set({0.6f, 0.6f, 0.6f, 1.0f}, {0.6f, 0.6f, 0.6f, 1.0f}, {0, 0, 0, 0}, {32, 1, 0, 0},
         {1, 1, 1, 0.02f}, {17, 0, 0, 0});
  EXPECT_EQ(p->Spe, glm::vec4(32, 1, 0, 0));
  EXPECT_EQ(p->Rim, glm::vec4(1, 1, 1, 0.02f));
  EXPECT_EQ(p->firstBone, 17.0f);
  ParamsToDraw copy;
  // Declared first and assigned afterwards, so operator= has to carry firstBone and Rim over, not
  // the copy constructor.
  copy = *p;
  EXPECT_EQ(copy.firstBone, 17.0f);
  EXPECT_EQ(copy.Rim, p->Rim);
  ParamsToDraw::Remove(p);
}

TEST(ParamsToDraw, CopyUBOSettingsTakesOnlyTheBlock) {
  ParamsToDraw shared, root;
  shared.SetUBO(ShaderManager::GetUBO_Common());
  shared.Kd = {1, 0, 0, 1};
  root.Kd = {0, 1, 0, 1};
  root.CopyUBOSettings(&shared);
  EXPECT_EQ(root.GetUBO(), ShaderManager::GetUBO_Common());
  EXPECT_EQ(root.Kd, glm::vec4(0, 1, 0, 1));
  root.CopyUBOSettings(nullptr);
  EXPECT_EQ(root.GetUBO(), ShaderManager::GetUBO_Common());
}

TEST(ParamsToDraw, PartsFollowTheirParentByMask) {
  ParamsToDraw root, part;
  root.Kd = {1, 0, 0, 1};
  root.Ke = {0, 0, 1, 0};
  root.visible = false;
  part = root;
  part.parent = &root;
  part.Kd = {0, 1, 0, 1};
  part.Ke = {1, 1, 1, 1};
  part.visible = true;
  struct Case {
    uint32_t mask;
    glm::vec4 kd, ke;
    bool visible;
  } cases[] = {
      {0, {0, 1, 0, 1}, {1, 1, 1, 1}, true},
      {ParamsToDraw::kFollowKd, {1, 0, 0, 1}, {1, 1, 1, 1}, true},
      {ParamsToDraw::kFollowKe | ParamsToDraw::kFollowVisible, {0, 1, 0, 1}, {0, 0, 1, 0}, false},
      {0x11f, {1, 0, 0, 1}, {0, 0, 1, 0}, false},
  };
  for (const auto& c : cases) {
    part.followMask = c.mask;
    EXPECT_EQ(part.GetKd(), c.kd) << c.mask;
    EXPECT_EQ(part.GetKe(), c.ke) << c.mask;
    EXPECT_EQ(part.IsVisible(), c.visible) << c.mask;
  }
  // A cycle made by mistake ends.
  root.parent = &part;
  // With both masks set, a lookup on the part goes to the root and from there back to the part. No
  // values are checked: the calls only have to return.
  root.followMask = 0x11f;
  part.followMask = 0x11f;
  (void)part.GetKd();
  (void)part.IsVisible();
  (void)part.GetFinalMatrix();
}

TEST(ParamsToDraw, FinalMatrixIsTheRootsWorldTimesTheBase) {
  ParamsToDraw root, part;
  const glm::mat4 base = glm::translate(glm::mat4(1.0f), {0, -2, 0});
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), {10, 0, 0}) *
                          glm::rotate(glm::mat4(1.0f), 0.5f, {0, 1, 0});
  // The base acts on a vertex first: the origin goes to (0, -2, 0), the turn about y leaves it
  // there, and the move takes it to (10, -2, 0).
  root.modelMatrix = base;
  root.Set(world);
  part = root;
  part.Set(glm::mat4(5.0f));  // a part's own world is not used
  part.parent = &root;
  EXPECT_EQ(root.GetFinalMatrix(), world * base);
  EXPECT_EQ(part.GetFinalMatrix(), world * base);
}

TEST(ParamsToDraw, UpdateUniformWritesTheSlot) {
  ShaderManager::uniformBufferObject* c = ShaderManager::GetUBO_Common();
  // Slots are addressed by byte offset, so the distance between two neighbours is the unit for the
  // offsets below.
  const int stride = c->GetUniformOffset("MATERIAL[1].Kd") - c->GetUniformOffset("MATERIAL[0].Kd");
  ParamsToDraw root, part;
  root.SetUBO(c);
  root.Set(glm::translate(glm::mat4(1.0f), {1, 2, 3}));
  root.Kd = {1, 0, 0, 1};
  root.Rim = {0.5f, 0.5f, 0.5f, 2.0f};
  part = root;
  part.parent = &root;
  part.followMask = ParamsToDraw::kFollowKd;
  part.Kd = {0, 0, 1, 1};
  part.Ks = {0.2f, 0.3f, 0.4f, 0.5f};
  part.firstBone = 40;
  root.Kd = {0, 1, 0, 0.5f};  // followed by the part
  ReJIX::RE::TexturesSet textures;
  textures.Set(0, 11);
  textures.Set(2, 12);
  ASSERT_TRUE(part.UpdateUniform(&textures, 7 * stride, nullptr));
  // Green can only come from the root at write time: the part's own Kd is blue, and the value it
  // got from the assignment was red.
  EXPECT_EQ(Read4(c, "MATERIAL[7].Kd"), glm::vec4(0, 1, 0, 0.5f));
  EXPECT_EQ(Read4(c, "MATERIAL[7].Ks"), part.Ks);
  EXPECT_EQ(Read4(c, "MATERIAL[7].Rim"), root.Rim);
  // Extra: first bone, then which texture slots are set (bits 0 and 2).
  EXPECT_EQ(Read4(c, "MATERIAL[7].Extra"), glm::vec4(40, 5, 0, 0));
  glm::mat4 m;
  std::memcpy(&m, c->GetUniformMemoryAdress("MATERIAL[7].M"), sizeof m);
  EXPECT_EQ(m, root.GetWorld());
  // Slot 255 is the last one. Without a texture set no slot bits are written, and the block is
  // passed in here instead of coming from SetUBO.
  ASSERT_TRUE(part.UpdateUniform(nullptr, 255 * stride, c));
  EXPECT_EQ(Read4(c, "MATERIAL[255].Extra").y, 0.0f);
}

TEST(ParamsToDraw, UpdateUniformRefusesSlotsOutsideTheBlock) {
  ShaderManager::uniformBufferObject* c = ShaderManager::GetUBO_Common();
  const int stride = c->GetUniformOffset("MATERIAL[1].Kd") - c->GetUniformOffset("MATERIAL[0].Kd");
  ParamsToDraw p;
  EXPECT_FALSE(p.UpdateUniform(nullptr, 0, nullptr));  // no block at all
  p.SetUBO(c);
  std::vector<uint8_t> before(c->GetMemory(), c->GetMemory() + c->GetSize());
  // One slot before the block, one past the last slot, two offsets that are no multiple of the
  // stride, and one far beyond the end.
  for (int offset : {-stride, 256 * stride, 1, stride / 2, 1 << 30})
    EXPECT_FALSE(p.UpdateUniform(nullptr, offset, nullptr)) << offset;
  // Offset 0 is where slot 0 of Common starts, so the refusal shows that the block passed in is
  // the one that counts, not the one from SetUBO.
  EXPECT_FALSE(p.UpdateUniform(nullptr, 0, ShaderManager::GetUBO_Bones(0)));
  EXPECT_EQ(std::memcmp(before.data(), c->GetMemory(), before.size()), 0);
}

}  // namespace
