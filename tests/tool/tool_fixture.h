// Meshwright's commands on a real GL context (the GL stand-in over Mesa),
// with the library's shaders built, a fresh model state and a temporary
// folder for the files a test writes.
#pragma once
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "gl_fixture.h"
#include "init_renderer.h"
#include "model_state.h"
#include "rejix/engine.h"
#include "rejix/model.h"
#include "rejix/shaders.h"
#include "rejix/tools.h"

namespace tooltest {

namespace fs = std::filesystem;

inline const std::string kModels = "/usr/share/assimp/models/";
// Two materials, no bones.
inline const std::string kStatic = kModels + "OBJ/cube_usemtl.obj";
// Bones and an animation.
inline const std::string kSkinned = kModels + "glTF2/simple_skin/simple_skin.gltf";

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_directory(kModels)) << "install assimp-testmodels (scripts/setup.sh)";
    char tmpl[] = "/tmp/meshwright_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    window_ = std::make_unique<gltest::GlWindow>(windowW_, windowH_);
    meshwright::UseEmbeddedShaders();
    ASSERT_TRUE(ReJIX::RE::Init());
    ASSERT_GT(ReJIX::RE::ShaderManager::AddShadersFromResources("JIX"), 0);
    meshwright::State() = meshwright::ModelState{};
  }
  void TearDown() override {
    meshwright::State() = meshwright::ModelState{};
    ReJIX::RE::ReleaseAll();
    window_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Opens a model with the default program choice of the form.
  void Open(const std::string& file) {
    const int program = ReJIX::RE::ShaderManager::FindProgram("JIX_anim_diffuse_normal");
    const meshwright::Outcome r = meshwright::OpenModel(file, program, "JIX_anim_diffuse_normal");
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_NE(meshwright::State().currentModel, nullptr);
  }

  fs::path dir_;
  // The GL window SetUp makes; a suite that draws what it checks sets a
  // larger one in its constructor, before the renderer starts on it.
  int windowW_ = 64, windowH_ = 64;
  std::unique_ptr<gltest::GlWindow> window_;
};

}  // namespace tooltest
