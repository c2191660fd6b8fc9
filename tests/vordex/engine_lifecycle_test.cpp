// Engine start and release on a real context: what release frees, what
// stays, and the hooks other parts of the library register.
#include <vector>

#include "engine_fixture.h"

namespace {

using ReJIX::RE::ShaderManager;

std::vector<int> calls;
void HookA() { calls.push_back(1); }
void HookB() { calls.push_back(2); }

using EngineLifecycle = enginetest::EngineTest;

TEST_F(EngineLifecycle, ReleaseFreesProgramsAndBuffersButKeepsBlockMemory) {
  ASSERT_TRUE(ReJIX::RE::IsInitialized());
  ASSERT_EQ(ShaderManager::AddShadersFromResources("JIX"), 5);
  const GLuint program = ShaderManager::GetProgramId(0);
  ShaderManager::uniformBufferObject* common = ShaderManager::GetUBO_Common();
  common->Update();
  const GLuint buffer = common->GetBufferName();
  void* lights = common->GetUniformMemoryAdress("LIGHT[0].Col");
  ASSERT_TRUE(glIsProgram(program));
  ASSERT_TRUE(glIsBuffer(buffer));

  ReJIX::RE::ReleaseAll();
  EXPECT_FALSE(ReJIX::RE::IsInitialized());
  EXPECT_FALSE(glIsProgram(program));
  EXPECT_FALSE(glIsBuffer(buffer));
  EXPECT_EQ(common->GetBufferName(), 0u);
  EXPECT_EQ(ShaderManager::GetNumPrograms(), 0);
  // Addresses found once stay usable for the next game.
  EXPECT_EQ(ShaderManager::GetUBO_Common(), common);
  EXPECT_EQ(common->GetUniformMemoryAdress("LIGHT[0].Col"), lights);

  // Starting again (twice is harmless) makes new buffers on the next upload.
  ASSERT_TRUE(ReJIX::RE::Init());
  ASSERT_TRUE(ReJIX::RE::Init());
  EXPECT_NE(common->GetBufferName(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EngineLifecycle, ReleaseAndOptimizeRunEachHookOnce) {
  calls.clear();
  ReJIX::RE::AddReleaseHook(&HookA);
  ReJIX::RE::AddReleaseHook(&HookB);
  ReJIX::RE::AddReleaseHook(&HookA);  // already there
  ReJIX::RE::AddReleaseHook(nullptr);
  ReJIX::RE::ReleaseAll();
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  calls.clear();
  ReJIX::RE::AddOptimizeHook(&HookB);
  ReJIX::RE::AddOptimizeHook(&HookB);
  ReJIX::RE::Optimize();
  EXPECT_EQ(calls, (std::vector<int>{2}));
  ASSERT_TRUE(ReJIX::RE::Init());
}

TEST_F(EngineLifecycle, BeginDrawCountsFramesAndForgetsBindings) {
  ASSERT_EQ(ShaderManager::AddShadersFromResources("JIX"), 5);
  ReJIX::RE::BeginDraw();
  const int frame = ReJIX::RE::GetFrameCounters().frames;
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  ReJIX::RE::BindVertexArray(vao);
  ReJIX::RE::BindVertexArray(vao);
  ASSERT_TRUE(ShaderManager::UseProgram(0));
  EXPECT_EQ(ReJIX::RE::GetFrameCounters().vertexArrays, 1);
  // Someone else changes GL behind the cache; BeginDraw makes the next
  // bind reach GL again.
  glBindVertexArray(0);
  glUseProgram(0);
  ReJIX::RE::BeginDraw();
  EXPECT_EQ(ReJIX::RE::GetFrameCounters().frames, frame + 1);
  EXPECT_EQ(ReJIX::RE::GetFrameCounters().vertexArrays, 0);
  ReJIX::RE::BindVertexArray(vao);
  ASSERT_TRUE(ShaderManager::UseProgram(0));
  GLint bound = 0, current = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(static_cast<GLuint>(bound), vao);
  EXPECT_EQ(static_cast<GLuint>(current), ShaderManager::GetProgramId(0));
  ReJIX::RE::BindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
}

}  // namespace
