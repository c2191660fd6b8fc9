// The demo table's custom model as JIX meets it: the package the table
// builders made (make-demo-model) found among the table's images, loaded by
// the rendering library with its two parts, two bones and looping swing;
// the table script's Model object placing it and playing the swing; and the
// script text opening the custom-model gates.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/type_ptr.hpp>
#include <string>

#include "render/models/model_command.h"
#include "render/models/model_instance.h"
#include "render/models/model_language.h"
#include "render/models/model_packages.h"
#include "rejix/model.h"
#include "files/fpt_file_reader/table_info.h"
#include "script/objects/script_classes.h"
#include "script/bridge/script_engine.h"  // PatchScriptText
#include "tablebuilder/demo_model.h"
#include "tablebuilder/table_builder.h"

namespace {

using namespace RE;
namespace tb = tablebuilder;

class DemoModel : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_ = tb::DemoTable();
    for (const tb::TableImage& image : spec_.images)
      if (image.name == tb::kDemoModelImage) image_ = &image;
    ASSERT_NE(image_, nullptr) << "the demo table carries its model package";
    ASSERT_TRUE(LoadModelPackageFromImage(image_->name, image_->data.data(), int(image_->data.size())));
    package_ = FindModelPackage(tb::kDemoModelImage);
    ASSERT_NE(package_, nullptr);
  }
  void TearDown() override {
    ExecuteModelCommandsAt(0);
    ReleaseModelInstances();
    ClearModelPackages();
    ReJIX::RE::ReleaseAllModels();
    DeleteScriptObjects();
  }

  // Where the instance's bones put model point p (x, y, z in model units)
  // at time t: the skinning matrix of `bone` applied.
  glm::vec3 Skinned(ModelInstance* inst, int bone, glm::vec3 p) {
    const auto* bones = static_cast<const float*>(inst->bones->GetUniformMemoryAdress("Bones"));
    const glm::mat4 m = glm::make_mat4(bones + 16 * (int(inst->parts[0]->firstBone) + bone));
    return glm::vec3(m * glm::vec4(p, 1.0f));
  }

  tb::TableSpec spec_;
  const tb::TableImage* image_ = nullptr;
  const ModelPackage* package_ = nullptr;
};

TEST_F(DemoModel, ThePackageCarriesBothPartsTheSkeletonAndTheSwing) {
  EXPECT_EQ(package_->modelCount, 1);
  ReJIX::RE::Model* model = ReJIX::RE::GetModel(package_->firstModel);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetNumMeshes(), 2);
  std::vector<std::string> materials;
  for (ReJIX::RE::PartMaterial* m : model->GetMaterials()) materials.push_back(m->GetName());
  std::sort(materials.begin(), materials.end());
  EXPECT_EQ(materials, (std::vector<std::string>{"Arm", "Plinth"}));
  ASSERT_EQ(model->GetAnimations().size(), 1u);
  const ReJIX::RE::Animation* swing = model->GetAnimations()[0];
  EXPECT_EQ(swing->GetName(), "Swing");
  EXPECT_NEAR(swing->GetDuration(), tb::kDemoModelSwingSeconds, 1e-3);
  EXPECT_EQ(swing->GetBonesCount(), 2);
}

TEST_F(DemoModel, TheScriptsModelObjectPlacesItAndSwingsItsArm) {
  // What the table script does, from the same numbers: a Model at the first
  // place (table units), its animation A looped from the start.
  TableInfo::Width = 530;
  TableInfo::Length = 1100;
  const float x = tb::kDemoModelPlaces[0][0] - 265, z = tb::kDemoModelPlaces[0][1] - 550;
  xJIX* root = new xJIX;
  BSTR name = SysAllocString(L"DemoModel");
  BSTR a = SysAllocString(L"A");
  IModel* object = nullptr;
  ASSERT_EQ(root->CreateModel(name, tb::kDemoModelPlaces[0][0], tb::kDemoModelPlaces[0][1], 0, tb::kDemoModelHeight,
                              0, 0, 0, VARIANT_TRUE, VARIANT_FALSE, &object),
            S_OK);
  ASSERT_NE(object, nullptr);
  object->put_Mode(RESET);
  object->Loop(a);
  SysFreeString(name);
  SysFreeString(a);
  ExecuteModelCommandsAt(0.0);
  ModelInstance* inst = FindModelInstance(static_cast<::Model*>(object)->name);
  object->Release();
  root->Release();
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->AnimationCount(), 1);
  EXPECT_NEAR(inst->height, tb::kDemoModelHeight, 1e-3);
  UpdateModelAnimationsAt(0.0);
  // The plinth's foot on the table at the place, the arm's top at the height.
  const glm::mat4 place = inst->world * inst->parts[0]->modelMatrix;
  const glm::vec3 foot = glm::vec3(place * glm::vec4(0, 0, 0, 1));
  const glm::vec3 top = glm::vec3(place * glm::vec4(0, 1, 0, 1));
  EXPECT_NEAR(foot.x, x, 1e-3);
  EXPECT_NEAR(foot.y, 0, 1e-3);
  EXPECT_NEAR(foot.z, z, 1e-3);
  EXPECT_NEAR(top.y - foot.y, tb::kDemoModelHeight, 1e-3);

  // The root bone stays; the elbow turns the arm's top (0, 1, 0) about
  // (0, 0.25, 0) from -50 through 0 to +50 degrees and back, round and round.
  const double swing = tb::kDemoModelSwingSeconds, degrees = tb::kDemoModelSwingDegrees;
  const struct {
    double t;
    double angle;  // degrees about Z
  } samples[] = {{0, -degrees}, {swing / 4, 0}, {swing / 2, degrees}, {swing * 3 / 4, 0}, {swing * 1.5, degrees}};
  for (const auto& s : samples) {
    SCOPED_TRACE("t = " + std::to_string(s.t));
    UpdateModelAnimationsAt(s.t);
    const glm::vec3 still = Skinned(inst, 0, {0, 1, 0});
    EXPECT_NEAR(glm::distance(still, glm::vec3(0, 1, 0)), 0, 1e-3) << "the root bone moves nothing";
    const double a = s.angle * M_PI / 180;
    const glm::vec3 tip = Skinned(inst, 1, {0, 1, 0});
    EXPECT_NEAR(tip.x, -0.75 * std::sin(a), 1e-2);
    EXPECT_NEAR(tip.y, 0.25 + 0.75 * std::cos(a), 1e-2);
    EXPECT_NEAR(tip.z, 0, 1e-3);
  }
}

TEST_F(DemoModel, TheTableScriptOpensTheCustomModelGates) {
  ASSERT_TRUE(spec_.script.has_value());
  const std::wstring text(spec_.script->begin(), spec_.script->end());
  bool knows = false, models = false;
  const std::wstring patched = PatchScriptText(text, &knows, &models);
  EXPECT_TRUE(knows);
  EXPECT_TRUE(models);
  EXPECT_NE(patched.find(L"Const JIX_VERSION = 301"), std::wstring::npos);
}

}  // namespace
