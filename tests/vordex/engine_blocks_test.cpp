// Uniform blocks: members by name, writable memory with a steady slot
// stride, bone blocks of 512 matrices, upload and bind of real GL buffers.
#include <cstring>
#include <glm/gtc/type_ptr.hpp>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using ReJIX::RE::ShaderManager;
using Block = ShaderManager::uniformBufferObject;

uint8_t* Addr(Block* b, const std::string& name) {
  return static_cast<uint8_t*>(b->GetUniformMemoryAdress(name.c_str()));
}

TEST(UniformBlocks, CommonMembersAreFoundByName) {
  Block* c = ShaderManager::GetUBO_Common();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetKind(), Block::kCommon);
  for (const char* name : {"V", "VP", "qevToneMap", "qevToneMap2", "qevPP", "ambientLight",
                           "NumGlobalLights", "LIGHT[0].Col", "LIGHT[7].PosAtt", "MATERIAL[0].Kd",
                           "MATERIAL[255].Kd", "MATERIAL[255].Extra"}) {
    uint8_t* a = Addr(c, name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_GE(a, c->GetMemory());
    EXPECT_LT(a, c->GetMemory() + c->GetSize());
  }
  for (const char* name : {"", "v", "MATERIAL[256].Kd", "MATERIAL[-1].Kd", "LIGHT[8].Col",
                           "MATERIAL[0].Kd ", "MATERIAL[0]Kd", "Bones[0]"})
    EXPECT_EQ(c->GetUniformMemoryAdress(name), nullptr) << '"' << name << '"';
  EXPECT_EQ(c->GetUniformMemoryAdress(nullptr), nullptr);
  EXPECT_EQ(c->GetUniformOffset("nope"), -1);
}

TEST(UniformBlocks, MaterialAndLightSlotsHaveOneStride) {
  Block* c = ShaderManager::GetUBO_Common();
  const ptrdiff_t stride = Addr(c, "MATERIAL[1].Kd") - Addr(c, "MATERIAL[0].Kd");
  EXPECT_GE(stride, 64 + 5 * 16);  // a matrix and five colours at least
  EXPECT_EQ(stride % 16, 0);
  for (int i = 0; i < ShaderManager::kMaterialSlots; ++i) {
    const std::string kd = "MATERIAL[" + std::to_string(i) + "].Kd";
    EXPECT_EQ(Addr(c, kd) - Addr(c, "MATERIAL[0].Kd"), stride * i) << kd;
  }
  const ptrdiff_t light = Addr(c, "LIGHT[1].Col") - Addr(c, "LIGHT[0].Col");
  for (int i = 0; i < ShaderManager::kLights; ++i) {
    const std::string col = "LIGHT[" + std::to_string(i) + "].Col";
    const std::string pos = "LIGHT[" + std::to_string(i) + "].PosAtt";
    EXPECT_EQ(Addr(c, col) - Addr(c, "LIGHT[0].Col"), light * i);
    EXPECT_EQ(Addr(c, pos) - Addr(c, col), 16);
  }
}

TEST(UniformBlocks, SetUniformCopiesIntoTheSameMemoryTheAddressShows) {
  Block* c = ShaderManager::GetUBO_Common();
  const glm::mat4 v = glm::mat4(2.0f) + glm::mat4(glm::vec4(0), glm::vec4(0), glm::vec4(0),
                                                  glm::vec4(1, 2, 3, 1));
  ASSERT_TRUE(c->SetUniform("V", v));
  EXPECT_EQ(std::memcmp(c->GetUniformMemoryAdress("V"), glm::value_ptr(v), sizeof v), 0);
  ASSERT_TRUE(c->SetUniform("NumGlobalLights", 3));
  int n = 0;
  std::memcpy(&n, c->GetUniformMemoryAdress("NumGlobalLights"), 4);
  EXPECT_EQ(n, 3);
  // Writes through the address are what SetUniform would have written.
  const glm::vec4 kd(0.1f, 0.2f, 0.3f, 0.4f);
  std::memcpy(c->GetUniformMemoryAdress("MATERIAL[42].Kd"), &kd, sizeof kd);
  glm::vec4 back;
  std::memcpy(&back, c->GetMemory() + c->GetUniformOffset("MATERIAL[42].Kd"), sizeof back);
  EXPECT_EQ(back, kd);
  // A value longer than the member is cut at the member's end.
  const glm::mat4 big(7.0f);
  const glm::vec4 before = *reinterpret_cast<glm::vec4*>(Addr(c, "qevToneMap2"));
  ASSERT_TRUE(c->SetUniform("qevToneMap", big));
  EXPECT_EQ(*reinterpret_cast<glm::vec4*>(Addr(c, "qevToneMap2")), before);
  EXPECT_FALSE(c->SetUniform("unknown", kd));
  EXPECT_FALSE(c->SetUniform("V", nullptr, 4));
}

TEST(UniformBlocks, BoneBlocksHold512MatricesStartingAsIdentity) {
  Block* b0 = ShaderManager::GetUBO_Bones(0);
  ASSERT_NE(b0, nullptr);
  EXPECT_EQ(b0->GetKind(), Block::kBones);
  EXPECT_EQ(b0->GetSize(), 512u * 64u);
  EXPECT_EQ(Addr(b0, "Bones[511]") - Addr(b0, "Bones[0]"), 511 * 64);
  EXPECT_EQ(b0->GetUniformMemoryAdress("Bones[512]"), nullptr);
  EXPECT_EQ(Addr(b0, "Bones"), b0->GetMemory());
  glm::mat4 m;
  std::memcpy(&m, Addr(b0, "Bones[300]"), sizeof m);
  EXPECT_EQ(m, glm::mat4(1.0f));
  EXPECT_EQ(ShaderManager::GetUBO_Bones(-1), nullptr);

  const int before = ShaderManager::GetNumBoneBlocks();
  const int index = b0->Create();
  EXPECT_EQ(index, before);
  Block* b1 = ShaderManager::GetUBO_Bones(index);
  ASSERT_NE(b1, nullptr);
  EXPECT_NE(b1, b0);
  EXPECT_EQ(b1->GetIndex(), index);
  EXPECT_EQ(b1->GetSize(), b0->GetSize());
  EXPECT_EQ(ShaderManager::GetUBO_Bones(index + 1), nullptr);
  EXPECT_EQ(ShaderManager::GetUBO_Common()->Create(), -1);
  ShaderManager::ReleaseAll();  // drops the extra bone blocks
  EXPECT_EQ(ShaderManager::GetNumBoneBlocks(), 1);
  EXPECT_EQ(ShaderManager::GetUBO_Bones(0), b0);
}

using UniformBlocksOnGl = enginetest::EngineTest;

TEST_F(UniformBlocksOnGl, UpdateUploadsAndBindsEachBlockToItsPoint) {
  Block* c = ShaderManager::GetUBO_Common();
  const glm::vec4 tone(0.5f, 0.25f, 2.0f, 1.0f);
  ASSERT_TRUE(c->SetUniform("qevToneMap", tone));
  const int uploads = c->GetUploadCount();
  c->Update();
  EXPECT_EQ(c->GetUploadCount(), uploads + 1);
  ASSERT_NE(c->GetBufferName(), 0u);
  GLint bound = 0;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, ShaderManager::kCommonBinding, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), c->GetBufferName());

  std::vector<uint8_t> gpu(c->GetSize());
  glBindBuffer(GL_UNIFORM_BUFFER, c->GetBufferName());
  glGetBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(gpu.size()), gpu.data());
  EXPECT_EQ(std::memcmp(gpu.data(), c->GetMemory(), gpu.size()), 0);

  // Two bone blocks: Bind puts the chosen one back on the bone point.
  Block* b0 = ShaderManager::GetUBO_Bones(0);
  Block* b1 = ShaderManager::GetUBO_Bones(b0->Create());
  const glm::mat4 moved = glm::mat4(1.0f) * 3.0f;
  ASSERT_TRUE(b1->SetUniform("Bones[5]", moved));
  b0->Update();
  b1->Update();
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, ShaderManager::kBonesBinding, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), b1->GetBufferName());
  b0->Bind(0, 0);
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, ShaderManager::kBonesBinding, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), b0->GetBufferName());
  glm::mat4 back;
  glBindBuffer(GL_UNIFORM_BUFFER, b1->GetBufferName());
  glGetBufferSubData(GL_UNIFORM_BUFFER, 5 * 64, sizeof back, &back);
  EXPECT_EQ(back, moved);
  // A range bind covers the asked bytes.
  b1->Bind(0, 1024);
  GLint64 size = 0;
  glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, ShaderManager::kBonesBinding, &size);
  EXPECT_EQ(size, 1024);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
