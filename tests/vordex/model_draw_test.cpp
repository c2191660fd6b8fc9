// A model imported, moved to the GPU, saved as a package (read back from the
// GPU), loaded again and drawn on Mesa from its draw records: pixels land
// where the camera puts them, and the bone pose moves them.
#include <unistd.h>

#include <assimp/IOSystem.hpp>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>

#include "engine_fixture.h"
#include "gltf_fixture.h"
#include "rejix/draw.h"
#include "rejix/model.h"

JIX_EMBEDDED_RESOURCES(VordexShaders, "GLSL")

namespace {

using namespace ReJIX;
using namespace ReJIX::RE;

constexpr gltest::Rgba kBlack{0, 0, 0, 255};

class ModelDrawTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_GT(ShaderManager::AddShadersFromResources("JIX"), 0) << ShaderManager::GetLastError();
    dir_ = std::filesystem::temp_directory_path() / ("vordex_draw_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "skinned.gltf").string();
    ASSERT_TRUE(vxfixture::WriteText(path_, vxfixture::SkinnedModelGltf()));
    common_ = ShaderManager::GetUBO_Common();
    stride_ = common_->GetUniformOffset("MATERIAL[1].Kd") - common_->GetUniformOffset("MATERIAL[0].Kd");
    // The plane z = 0 shows x and y from -5 to 5 (6.4 pixels a unit).
    const glm::vec3 eye(0, 0, 2);
    const glm::mat4 p = BuildProjectionMatrix(0.0f, {kW, kH}, {kW, kH}, eye, 0.5f, 100);
    const glm::mat4 v = BuildViewMatrix(0.0f, {0, 0, -1}, {0, 1, 0}, {0, 0, 10}, eye);
    common_->SetUniform("V", v);
    common_->SetUniform("VP", p * v);
    common_->SetUniform("qevToneMap", glm::vec4(1, 1, 1, 1));
    common_->SetUniform("qevToneMap2", glm::vec4(0));
    common_->SetUniform("qevPP", glm::vec4(1, 0, 1, 1));
    common_->SetUniform("ambientLight", glm::vec4(1, 1, 1, 1));
    common_->SetUniform("NumGlobalLights", 0);
  }
  void TearDown() override {
    glBindVertexArray(0);
    glUseProgram(0);
    EngineTest::TearDown();  // releases the models with the library
    std::filesystem::remove_all(dir_);
  }

  // Draws every object of d at time t of its first animation.
  void Draw(ModelToDraw* d, double t) {
    BeginDraw();
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    ShaderManager::uniformBufferObject* bones = ShaderManager::GetUBO_Bones(0);
    ASSERT_TRUE(d->GetModel()->GetAnimations()[0]->UpdateUBO(t, 0.0f, glm::mat4(1.0f), bones));
    bones->Update();
    bones->Bind(0, 0);
    const auto& objs = d->GetObjToDraw();
    for (size_t s = 0; s < objs.size(); ++s) {
      ParamsToDraw* p = objs[s].params;
      p->SetUBO(common_);
      p->Set(glm::mat4(1.0f));
      ASSERT_TRUE(p->UpdateUniform(objs[s].mesh->GetTexturesSet(), int(s) * stride_));
    }
    common_->Update();
    MeshToDraw::ForceRestart();
    for (size_t s = 0; s < objs.size(); ++s) {
      MeshToDraw* m = objs[s].mesh;
      m->Use(int(s));
      const DrawRecord& r = m->GetDrawRecord();
      glDrawElementsInstancedBaseVertex(
          GL_TRIANGLES, r.indexCount, r.indexType,
          reinterpret_cast<const void*>(uintptr_t(r.firstIndex) * r.IndexSize()), 1, r.baseVertex);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  static void ExpectColour(int x, int y, gltest::Rgba want) {
    const gltest::Rgba got = gltest::ReadPixel(x, y);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(got[i], want[i], 2) << "pixel " << x << "," << y << " channel " << i;
  }

  std::filesystem::path dir_;
  std::string path_;
  ShaderManager::uniformBufferObject* common_ = nullptr;
  int stride_ = 0;
};

TEST_F(ModelDrawTest, PackageModelDrawsWhereTheCameraPutsIt) {
  // Import, then keep the data only on the GPU, as the model tool does.
  {
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load(path_.c_str(), nullptr, nullptr, true)) << imp.GetError();
    VertexManager::SendToGPU();
    VertexManager::FreeRAM();
    MaterialManager::SendToGPU();
    MaterialManager::FreeRAM();
    ASSERT_NE(ModelToDraw::Create(&imp, "JIX_anim_diffuse_normal"), nullptr);
  }
  // A specular map (its colour is multiplied by Ks 0 below) to check that
  // textures travel and reach the GPU.
  uint8_t pixels[4] = {10, 20, 30, 255};
  Tools::CImage image(1, 1, 4, 4, pixels);
  Tools::AlignedMemory tga;
  ASSERT_TRUE(Tools::EncodeTGA(image, tga));
  const std::string texPath = (dir_ / "spec.tga").string();
  ASSERT_TRUE(Tools::SaveFileFromMemory(tga, texPath.c_str()));
  MaterialManager::Get(1)->SetTextureSrc(2, texPath.c_str());
  // Flat colours: no specular or rim light.
  for (int i = 0; i < MaterialManager::GetCount(); ++i) {
    ParamsToDraw* p = MaterialManager::Get(i)->GetParamsToDraw();
    p->Ks = glm::vec4(0);
    p->Rim = glm::vec4(0);
    p->Spe = {32, 0, 0, 0};
  }
  Tools::AlignedMemory pkg;
  Assimp::IOSystem* zip = Tools::GetZipHandler(&pkg);
  ASSERT_NE(zip, nullptr);
  ASSERT_TRUE(MaterialManager::SaveMaterials(zip));
  ASSERT_TRUE(VertexManager::SaveVBO(zip));  // read back from the GPU
  ASSERT_TRUE(SaveModels(zip));
  delete zip;
  ModelToDraw::Remove(GetModelToDraw(0));
  ASSERT_EQ(GetNumOfModels(), 0);

  // As JIX loads a package: the loads, then the RAM copies go.
  zip = Tools::GetZipHandler(pkg.data(), pkg.size(), "rb");
  ASSERT_NE(zip, nullptr);
  ASSERT_TRUE(MaterialManager::LoadMaterials(zip)) << LastPackageError();
  ASSERT_TRUE(VertexManager::LoadVBO(zip)) << LastPackageError();
  ASSERT_TRUE(LoadModels(zip)) << LastPackageError();
  VertexManager::FreeRAM();
  MaterialManager::FreeRAM();
  delete zip;
  ASSERT_EQ(GetNumOfModels(), 1);
  ModelToDraw* d = ModelToDraw::Create(GetModel(0));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->GetObjToDraw().size(), 2u);
  EXPECT_EQ(d->GetObjToDraw()[0].mesh->GetProgram(),
            ShaderManager::FindProgram("JIX_anim_diffuse_normal"));
  GLuint spec = 0;
  for (const ObjToDraw& o : d->GetObjToDraw()) spec = std::max(spec, o.mesh->GetTexturesSet()->Get(2));
  EXPECT_TRUE(glIsTexture(spec));
  const auto info = d->GetMaterials()[0]->GetShaderProgramInfo();
  EXPECT_EQ(info.name, "JIX_anim_diffuse_normal");
  EXPECT_EQ(info.samplers.size(), 4u);

  // Bind pose: the red grid spans x -0.5..0.5, y 0..2 (pixels 28.8..35.2,
  // 32..44.8); the blue triangle (3,0) (4,0) (3,1) lies at pixels 51..58.
  Draw(d, 0.0);
  ExpectColour(32, 38, gltest::kRed);
  ExpectColour(30, 42, gltest::kRed);
  ExpectColour(53, 34, gltest::kBlue);
  ExpectColour(36, 35, kBlack);
  ExpectColour(45, 34, kBlack);

  // At 1 s Bone0 has moved by 1 and Bone1 turned 90 degrees: the grid's
  // bottom edge runs from x 0.5 to 1.5 and its top edge folded down to x 0.
  Draw(d, 1.0);
  ExpectColour(36, 35, gltest::kRed);
  ExpectColour(30, 42, kBlack);
  ExpectColour(53, 34, gltest::kBlue);  // the static mesh stays
}

}  // namespace
