// Meshes drawn with the shipped programs on Mesa, read back where the
// camera puts them: instancing through material slots, skinning through
// bone blocks, lights in view space.
#include <array>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "engine_fixture.h"
#include "rejix/draw.h"
#include "rejix/model.h"

namespace {

using ReJIX::RE::ParamsToDraw;
using ReJIX::RE::ShaderManager;
using Block = ShaderManager::uniformBufferObject;

struct Vertex {
  float pos[3], normal[3], tangent[4], uv[2];
  uint8_t bones[4], weights[4];
};

// A 2 x 2 square in the xy plane facing +z, all weight on bone 0.
class Square {
 public:
  Square() {
    const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Vertex v[4];
    for (int i = 0; i < 4; ++i)
      v[i] = {{c[i][0], c[i][1], 0}, {0, 0, 1}, {1, 0, 0, 1}, {c[i][0], c[i][1]}, {0, 0, 0, 0},
              {255, 0, 0, 0}};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(2, buffers_);
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof idx, idx, GL_STATIC_DRAW);
    const auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, tangent)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(4);
    glVertexAttribIPointer(4, 4, GL_UNSIGNED_BYTE, sizeof(Vertex), at(offsetof(Vertex, bones)));
    glEnableVertexAttribArray(5);
    glVertexAttribPointer(5, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          at(offsetof(Vertex, weights)));
    glBindVertexArray(0);
  }
  ~Square() {
    glDeleteVertexArrays(1, &vao_);
    glDeleteBuffers(2, buffers_);
  }
  // Draws `count` instances from slot `first` with the current program.
  void Draw(int first, int count) const {
    ReJIX::RE::BindVertexArray(vao_);
    ShaderManager::SetSlotBase(first);
    glDrawElementsInstancedBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, count, 0);
  }

 private:
  GLuint vao_ = 0, buffers_[2] = {};
};

class DrawTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(ShaderManager::AddShadersFromResources("JIX"), 5) << ShaderManager::GetLastError();
    ASSERT_EQ(ShaderManager::AddShadersFromResources("DOTA2"), 2) << ShaderManager::GetLastError();
    common_ = ShaderManager::GetUBO_Common();
    stride_ = common_->GetUniformOffset("MATERIAL[1].Kd") - common_->GetUniformOffset("MATERIAL[0].Kd");
    // Window of half height 1 seen from 2 in front; the camera 10 from the
    // plane z = 0, so that plane shows x and y from -5 to 5.
    const glm::vec3 eye(0, 0, 2);
    const glm::mat4 p = ReJIX::RE::BuildProjectionMatrix(0.0f, {kW, kH}, {kW, kH}, eye, 0.5f, 100);
    view_ = ReJIX::RE::BuildViewMatrix(0.0f, {0, 0, -1}, {0, 1, 0}, {0, 0, 10}, eye);
    common_->SetUniform("V", view_);
    common_->SetUniform("VP", p * view_);
    common_->SetUniform("qevToneMap", glm::vec4(1, 1, 1, 1));
    common_->SetUniform("qevToneMap2", glm::vec4(0));
    common_->SetUniform("qevPP", glm::vec4(1, 0, 1, 1));
    common_->SetUniform("ambientLight", glm::vec4(1, 1, 1, 1));
    common_->SetUniform("NumGlobalLights", 0);
    ReJIX::RE::BeginDraw();
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
  }
  void TearDown() override {
    glBindVertexArray(0);
    glUseProgram(0);
    EngineTest::TearDown();
  }
  // A part at (x, y) in the plane z = 0 with flat colour kd.
  void Place(int slot, float x, float y, glm::vec4 kd, float firstBone = 0) {
    ParamsToDraw p;
    p.SetUBO(common_);
    p.Set(glm::translate(glm::mat4(1.0f), {x, y, 0}));
    p.Kd = kd;
    p.Ks = glm::vec4(0);
    p.Spe = {32, 0, 0, 0};
    p.Rim = glm::vec4(0);
    p.firstBone = firstBone;
    ASSERT_TRUE(p.UpdateUniform(nullptr, slot * stride_));
  }
  static void ExpectColour(int x, int y, gltest::Rgba want) {
    const gltest::Rgba got = gltest::ReadPixel(x, y);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(got[i], want[i], 2) << "pixel " << x << "," << y << " channel " << i;
  }
  Block* common_ = nullptr;
  int stride_ = 0;
  glm::mat4 view_{1.0f};
};

constexpr gltest::Rgba kBlack{0, 0, 0, 255};

TEST_F(DrawTest, InstancesLandWhereTheCameraPutsThem) {
  Square square;
  // Plane x 2.5 -> NDC 0.5 -> pixel 48; x -2.5 -> pixel 16.
  Place(0, 2.5f, 0.0f, {1, 0, 0, 1});
  Place(1, -2.5f, 2.5f, {0, 1, 0, 1});
  common_->Update();
  ASSERT_TRUE(ShaderManager::UseProgram(ShaderManager::FindProgram("JIX_diffuse_normal")));
  square.Draw(0, 2);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ExpectColour(48, 32, gltest::kRed);
  ExpectColour(16, 48, gltest::kGreen);
  ExpectColour(32, 32, kBlack);   // between them
  ExpectColour(48, 48, kBlack);   // above the red one
  ExpectColour(40, 32, kBlack);   // just outside the red square (41.6 .. 54.4)
  ExpectColour(43, 32, gltest::kRed);
}

TEST_F(DrawTest, SlotBaseSelectsTheInstancesSlots) {
  Square square;
  Place(4, 2.5f, 0.0f, {1, 0, 0, 1});
  Place(5, -2.5f, 0.0f, {0, 0, 1, 1});
  common_->Update();
  ASSERT_TRUE(ShaderManager::UseProgram(ShaderManager::FindProgram("JIX_diffuse")));
  square.Draw(5, 1);
  ExpectColour(16, 32, gltest::kBlue);
  ExpectColour(48, 32, kBlack);
  square.Draw(4, 1);
  ExpectColour(48, 32, gltest::kRed);
}

TEST_F(DrawTest, SkinnedProgramsFollowTheBoundBoneBlock) {
  Square square;
  Block* b0 = ShaderManager::GetUBO_Bones(0);
  Block* b1 = ShaderManager::GetUBO_Bones(b0->Create());
  // The part's first bone is 3: block 0 moves it left by 5, block 1 up by 2.5.
  ASSERT_TRUE(b0->SetUniform("Bones[3]", glm::translate(glm::mat4(1.0f), {-5, 0, 0})));
  ASSERT_TRUE(b1->SetUniform("Bones[3]", glm::translate(glm::mat4(1.0f), {0, 2.5f, 0})));
  Place(0, 2.5f, 0.0f, {1, 1, 1, 1}, 3);
  common_->Update();
  b0->Update();
  b1->Update();
  ASSERT_TRUE(ShaderManager::UseProgram(ShaderManager::FindProgram("JIX_anim_diffuse_normal")));
  b0->Bind(0, 0);
  square.Draw(0, 1);
  ExpectColour(16, 32, gltest::kWhite);
  ExpectColour(48, 32, kBlack);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  b1->Bind(0, 0);
  square.Draw(0, 1);
  ExpectColour(48, 48, gltest::kWhite);
  ExpectColour(16, 32, kBlack);
  // The static program ignores the bones.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_TRUE(ShaderManager::UseProgram(ShaderManager::FindProgram("JIX_diffuse_normal")));
  square.Draw(0, 1);
  ExpectColour(48, 32, gltest::kWhite);
}

TEST_F(DrawTest, LightsInViewSpaceLightTheFacingSide) {
  Square square;
  Place(0, 0.0f, 0.0f, {0.8f, 0.4f, 0.2f, 1.0f});
  common_->SetUniform("ambientLight", glm::vec4(0, 0, 0, 1));
  common_->SetUniform("NumGlobalLights", 1);
  common_->SetUniform("LIGHT[0].Col", glm::vec4(1, 1, 1, 1));
  struct Case {
    glm::vec4 posAtt;  // view space: the square's centre is at (0, 0, -10)
    gltest::Rgba want;
  } cases[] = {
      {{0, 0, 0, 0}, {204, 102, 51, 255}},   // at the camera: full light
      {{0, 0, -20, 0}, {0, 0, 0, 255}},      // behind the square: dark
      {{0, 0, 0, 0.1f}, {102, 51, 26, 255}}, // falloff 1 / (1 + 0.1 * 10)
  };
  ASSERT_TRUE(ShaderManager::UseProgram(ShaderManager::FindProgram("JIX_diffuse_normal")));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.posAtt.z << " " << c.posAtt.w);
    common_->SetUniform("LIGHT[0].PosAtt", c.posAtt);
    common_->Update();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    square.Draw(0, 1);
    ExpectColour(32, 32, c.want);
  }
}

TEST_F(DrawTest, AmbientWScalesTheWholeColour) {
  // The reflection pass dims models through ambientLight.w.
  Square square;
  Place(0, 0.0f, 0.0f, {1, 1, 0, 1});
  common_->SetUniform("ambientLight", glm::vec4(1, 1, 1, 0.5f));
  common_->Update();
  ASSERT_TRUE(ShaderManager::UseProgram(ShaderManager::FindProgram("DOTA2_hero")));
  square.Draw(0, 1);
  ExpectColour(32, 32, {128, 128, 0, 255});
}

TEST_F(DrawTest, TexturedSlotsSampleTheirUnits) {
  // A 1 x 1 texture on unit 0 and the slot's texture mask bit 0 set: the
  // diffuse colour is Kd times the texel.
  Square square;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  const uint8_t texel[4] = {255, 128, 0, 255};
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  ReJIX::RE::ForgetBindings();
  ReJIX::RE::BindTexture(0, GL_TEXTURE_2D, tex);
  ParamsToDraw p;
  p.Set(glm::mat4(1.0f));
  p.Kd = {1, 1, 1, 1};
  p.Spe = {32, 0, 0, 0};
  p.Rim = glm::vec4(0);
  ReJIX::RE::TexturesSet set;
  set.Set(0, tex);
  ASSERT_TRUE(p.UpdateUniform(&set, 0, common_));
  common_->Update();
  ASSERT_TRUE(ShaderManager::UseProgram(ShaderManager::FindProgram("JIX_diffuse_normal")));
  square.Draw(0, 1);
  ExpectColour(32, 32, {255, 128, 0, 255});
  glDeleteTextures(1, &tex);
}

TEST_F(DrawTest, BindingCacheSkipsRepeatsAndCountsChanges) {
  const auto before = ReJIX::RE::GetFrameCounters();
  const int a = ShaderManager::FindProgram("JIX_diffuse");
  const int b = ShaderManager::FindProgram("JIX_diffuse_normal");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ShaderManager::UseProgram(a));
  ASSERT_TRUE(ShaderManager::UseProgram(b));
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(static_cast<GLuint>(current), ShaderManager::GetProgramId(b));
  EXPECT_EQ(ReJIX::RE::GetFrameCounters().programs, before.programs + 2);
  ReJIX::RE::BeginDraw();  // forgets: the next use goes to GL again
  EXPECT_EQ(ReJIX::RE::GetFrameCounters().programs, 0);
  EXPECT_EQ(ShaderManager::GetCurrentProgram(), -1);
  ASSERT_TRUE(ShaderManager::UseProgram(b));
  EXPECT_EQ(ReJIX::RE::GetFrameCounters().programs, 1);
}

}  // namespace
