// A real model in the rendering library for the custom-model tests: the
// skinned glTF fixture (two meshes, materials "Skin" and "Stone", one
// skeleton) imported through Assimp and registered as package "pack". No GL:
// bone blocks and parameters stay in memory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gltf_fixture.h"
#include "model_internal.h"  // ModelAccess: the test sets bounding boxes
#include "rejix/model.h"
#include "rejix/shaders.h"
#include "render/models/model_command.h"
#include "render/models/model_instance.h"

namespace modelfix {

using namespace ReJIX::RE;

class ModelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("jix_models_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    const std::string path = (dir_ / "model.gltf").string();
    ASSERT_TRUE(vxfixture::WriteText(path, vxfixture::SkinnedModelGltf()));
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load(path.c_str(), nullptr, nullptr, true)) << imp.GetError();
    ASSERT_NE(ModelToDraw::Create(&imp, "JIX_anim_diffuse_normal"), nullptr);
    index_ = GetNumOfModels() - 1;
    model_ = GetModel(index_);
    ASSERT_NE(model_, nullptr);
    ASSERT_EQ(model_->GetNumMeshes(), 2);
    RE::RegisterModelPackage("pack", index_, 1);
  }
  void TearDown() override {
    while (RE::ModelCommands().Count() != 0) delete RE::ModelCommands().Pop();
    RE::ReleaseModelInstances();
    RE::ClearModelPackages();
    ReleaseAllModels();
    std::filesystem::remove_all(dir_);
  }

  void SetBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    float* b = ModelAccess::BBox(model_);
    const float v[6] = {x0, y0, z0, x1, y1, z1};
    std::copy(v, v + 6, b);
  }
  // Replaces the model's animations by bare ones of these durations and
  // frame counts (the model's skeleton, no channels).
  void SetAnimations(const std::vector<std::pair<double, int>>& list) {
    model_->ResizeAnimationsList(0);
    for (size_t i = 0; i < list.size(); ++i)
      model_->GetAnimations().push_back(Animation::Make(model_->GetSkeleton(), "anim" + std::to_string(i),
                                                        list[i].first, list[i].second, {}));
  }
  static void Run(RE::ModelCommand* c, double now = 0.0) {
    RE::ExecuteModelCommand(*c, now);
    delete c;
  }
  static RE::ModelCommand* Create(const char* name, float x = 0, float y = 0, float z = 0, double scale = 0,
                                  bool z2y = false, RE::ModelCommandType type = RE::CREATE) {
    const float v[6] = {x, y, z, 0, 0, 0};
    return RE::ModelCommand::Create(type, name, "pack", v, scale, z2y);
  }

  std::filesystem::path dir_;
  int index_ = -1;
  Model* model_ = nullptr;
};

}  // namespace modelfix
