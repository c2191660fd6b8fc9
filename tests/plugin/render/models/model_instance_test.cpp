// Model instances made from a real library model: base matrices, transforms,
// colour slots and follow masks, SPLIT, REPLACE and REMOVE, the registry and
// the refusal of packages that hold no model.
#include <glm/gtc/matrix_transform.hpp>

#include "model_fixture.h"
#include "render/router/texture_material.h"  // TextureNameList

using namespace RE;
using modelfix::ModelFixture;

namespace {

glm::vec3 Apply(const glm::mat4& m, glm::vec3 p, float w = 1.0f) { return glm::vec3(m * glm::vec4(p, w)); }

void ExpectVecNear(glm::vec3 a, glm::vec3 b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

using Instances = ModelFixture;

TEST_F(Instances, BaseMatrixFromHeightRelativeModeAndZ2Y) {
  struct Case {
    const char* what;
    float box[6];
    ModelCommandType type;
    double scale;
    bool z2y;
    float factor;     // expected scale of the base matrix
    float height;     // expected instance height
    glm::vec3 lowest; // where the box's lowest point (on the up axis) lands
  } cases[] = {
      {"own size", {-1, -1, -1, 1, 7, 1}, CREATE, 0.0, false, 1.0f, 8.0f, {0, 0, 0}},
      // 8 units high scaled to 2: factor 0.25; the lift is not scaled, so the
      // lowest point lies at minUp x (f - 1).
      {"height 2 of 8", {-1, -1, -1, 1, 7, 1}, CREATE, 2.0, false, 0.25f, 2.0f, {0, 0.75f, 0}},
      // Relative: twice the size on every axis whatever the shape.
      {"relative 2", {-4, -1, -1, 4, 7, 1}, CREATE_TEXT, 2.0, false, 2.0f, 16.0f, {0, -1, 0}},
      // Relative 0: the factor becomes the up extent.
      {"relative 0", {-1, 0, -1, 1, 8, 1}, CREATE_TEXT, 0.0, false, 8.0f, 64.0f, {0, 0, 0}},
      // Z-up: box z 3..7 is lifted by 3 and +Z becomes +Y.
      {"z2y", {-1, -1, 3, 1, 1, 7}, CREATE, 0.0, true, 1.0f, 4.0f, {0, 0, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetBox(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
    const std::string name = "m" + std::to_string(n++);
    Run(Create(name.c_str(), 0, 0, 0, c.scale, c.z2y, c.type));
    ModelInstance* inst = FindModelInstance(name);
    ASSERT_NE(inst, nullptr);
    const glm::mat4& base = inst->parts[0]->modelMatrix;
    EXPECT_NEAR(inst->height, c.height, 1e-4f);
    EXPECT_NEAR(glm::length(Apply(base, {1, 0, 0}, 0)), c.factor, 1e-4f);
    const glm::vec3 low = c.z2y ? glm::vec3(0, 0, c.box[2]) : glm::vec3(0, c.box[1], 0);
    ExpectVecNear(Apply(base, low), c.lowest, "lowest point");
    if (c.z2y) ExpectVecNear(Apply(base, {0, 0, 0}), {0, -3, 0}, "lift");
    if (c.z2y) ExpectVecNear(Apply(base, {0, 0, 1}, 0), {0, 1, 0}, "+Z to +Y");
    // Every part draws with the instance's base.
    EXPECT_EQ(inst->parts[1]->modelMatrix, base);
  }
}

TEST_F(Instances, TransformsRebuildTheWorldOnlyWhenSomethingChanged) {
  Run(Create("m", 1, 2, 3));
  ModelInstance* inst = FindModelInstance("m");
  ASSERT_NE(inst, nullptr);
  EXPECT_FALSE(inst->dirty);
  ExpectVecNear(glm::vec3(inst->parts[0]->GetWorld()[3]), {1, 2, 3}, "created at its position");

  // The same angles again: nothing to rebuild.
  Run(ModelCommand::Vector(ROTATION, "m", 0, 0, 0));
  EXPECT_FALSE(inst->dirty);
  Run(ModelCommand::Vector(POSITION, "m", 1, 2, 3));
  EXPECT_FALSE(inst->dirty);
  Run(ModelCommand::Vector(ROTATION, "m", 0, 90, 0));
  EXPECT_TRUE(inst->dirty);
  inst->UpdateMatrix(false);
  ExpectVecNear(Apply(inst->world, {1, 0, 0}, 0), {0, 0, -1}, "90 degrees about Y");
  // asin is flat at 90 degrees: float quaternions give the angle to ~0.02.
  EXPECT_NEAR(inst->GetRotation().y, 90.0f, 0.05f);
  for (glm::vec3 d : {glm::vec3(30, -20, 75), glm::vec3(-120, 10, 5)}) {
    const glm::quat q = OrientationFromDegrees(d);
    ExpectVecNear(DegreesFromOrientation(q), d, "round trip");
  }
  // Height and Z2Y rebuild the base from the current height.
  SetBox(-1, 0, 2, 1, 4, 6);
  Run(ModelCommand::Value(HEIGHT, "m", 8.0f));
  EXPECT_NEAR(glm::length(Apply(inst->parts[0]->modelMatrix, {1, 0, 0}, 0)), 2.0f, 1e-4f);
  Run(ModelCommand::Switch(Z2Y, "m", true));
  ExpectVecNear(Apply(inst->parts[0]->modelMatrix, {0, 0, 1}, 0), {0, 2, 0}, "z2y, height 8 over extent 4");
  // Parent matrices: only a different one marks the instance.
  inst->UpdateMatrix(true);
  inst->SetParentMatrix(glm::mat4(1.0f));
  EXPECT_FALSE(inst->dirty);
  inst->SetParentMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0, 5, 0)));
  EXPECT_TRUE(inst->dirty);
  inst->UpdateMatrix(false);
  ExpectVecNear(glm::vec3(inst->world[3]), {1, 7, 3}, "parent x T(position)");
}

TEST_F(Instances, ColourSlotsAndFollowMasks) {
  Run(Create("m"));
  ModelInstance* inst = FindModelInstance("m");
  ASSERT_NE(inst, nullptr);
  ParamsToDraw* part1 = inst->parts[1];
  // Each mesh has a material: the part keeps its own Kd, Ks, Spe and Rim,
  // while Ke and visibility follow the root.
  EXPECT_EQ(part1->followMask & (kSlotKd | kSlotKs | kSlotSpe | kSlotRim), 0u);
  EXPECT_NE(part1->followMask & kSlotKe, 0u);
  EXPECT_NE(part1->GetKd(), inst->parts[0]->GetKd()) << "the two materials differ";

  const glm::vec4 red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
  const float r[4] = {1, 0, 0, 1}, g[4] = {0, 1, 0, 1};
  // Ke follows: the model's colour shows on part 1.
  Run(ModelCommand::Color(MODEL_COLOR, "m", 0, kSlotKe, r));
  EXPECT_EQ(part1->GetKe(), red);
  // A part colour of its own stops the following...
  Run(ModelCommand::Color(PART_COLOR, "m", 1, kSlotKe, g));
  EXPECT_EQ(part1->GetKe(), green);
  EXPECT_EQ(part1->followMask & kSlotKe, 0u);
  // ...so a later model colour no longer changes it.
  Run(ModelCommand::Color(MODEL_COLOR, "m", 0, kSlotKe, r));
  EXPECT_EQ(part1->GetKe(), green);
  EXPECT_EQ(inst->parts[0]->GetKe(), red);
  // Part 0 is the model.
  Run(ModelCommand::Color(PART_COLOR, "m", 0, kSlotKd, g));
  EXPECT_EQ(inst->parts[0]->Kd, green);
  // A part beyond the model, and slots that address nothing.
  const uint32_t mask = part1->followMask;
  const ParamsToDraw before = *part1;
  Run(ModelCommand::Color(PART_COLOR, "m", 5, kSlotKd, r));
  Run(ModelCommand::Color(MODEL_COLOR, "m", 0, 17, r));
  Run(ModelCommand::Color(MODEL_COLOR, "m", 0, 0, r));
  EXPECT_EQ(part1->followMask, mask);
  EXPECT_EQ(part1->Kd, before.Kd);
  EXPECT_EQ(inst->parts[0]->Kd, green);
  // Slot 3 names no colour but its bits still leave the follow mask.
  part1->followMask |= kSlotKd | kSlotKs;
  Run(ModelCommand::Color(PART_COLOR, "m", 1, 3, r));
  EXPECT_EQ(part1->followMask & (kSlotKd | kSlotKs), 0u);
  EXPECT_EQ(part1->Kd, before.Kd);

  // The editor: a colour equal to what the part shows changes nothing; a
  // new one becomes its own.
  part1->followMask |= kSlotRim;
  inst->SetColor(1, kSlotRim, inst->parts[0]->Rim);
  EXPECT_NE(part1->followMask & kSlotRim, 0u);
  inst->SetColor(1, kSlotRim, blue);
  EXPECT_EQ(part1->followMask & kSlotRim, 0u);
  EXPECT_EQ(inst->GetColor(1, kSlotRim), blue);
  EXPECT_EQ(inst->GetColor(2, kSlotRim), glm::vec4(0.0f));
  EXPECT_EQ(inst->GetColor(1, 32), glm::vec4(0.0f));
}

TEST_F(Instances, SplitMakesOrGrowsSlotsWithinBounds) {
  SetAnimations({{2.0, 21}, {1.0, 11}, {1.0, 11}});
  const auto count = [this] { return int(model_->GetAnimations().size()); };
  Run(ModelCommand::Split("pack", 0, 9, 0, -1));
  ASSERT_EQ(count(), 4);
  EXPECT_NEAR(model_->GetAnimations()[3]->GetDuration(), 0.9f, 1e-4f);
  Run(ModelCommand::Split("pack", 10, 20, 0, 7));
  ASSERT_EQ(count(), 8);
  for (int i = 4; i < 7; ++i) EXPECT_EQ(model_->GetAnimations()[size_t(i)], nullptr) << i;
  EXPECT_NEAR(model_->GetAnimations()[7]->GetDuration(), 1.0f, 1e-4f);
  // Replacing a slot releases what was there (the sanitizer sees a leak).
  Run(ModelCommand::Split("pack", 0, 4, 1, 7));
  EXPECT_NEAR(model_->GetAnimations()[7]->GetDuration(), 0.4f, 1e-4f);
  // A script's target far beyond the list, a source outside it, an empty
  // source slot or an unknown package: nothing.
  Run(ModelCommand::Split("pack", 0, 4, 0, 2000000000));
  Run(ModelCommand::Split("pack", 0, 4, 8, -1));
  Run(ModelCommand::Split("pack", 0, 4, -1, -1));
  Run(ModelCommand::Split("pack", 0, 4, 5, -1));
  Run(ModelCommand::Split("nothing", 0, 4, 0, -1));
  EXPECT_EQ(count(), 8);
  // A range outside the frames is clamped by the library.
  Run(ModelCommand::Split("pack", -1, 500, 0, 2));
  EXPECT_NEAR(model_->GetAnimations()[2]->GetDuration(), 2.0f, 1e-4f);
}

TEST_F(Instances, ReplaceAndRemoveMarkHostTextures) {
  const auto saved = TextureNameList;
  TextureNameList = {"", "Playfield", "Apron"};
  Run(ModelCommand::Remove("Nothing"));
  Run(ModelCommand::Remove(""));
  EXPECT_FALSE(TextureRemovedByModels(0)) << "an empty name names no texture";
  EXPECT_FALSE(TextureRemovedByModels(1));
  EXPECT_FALSE(TextureRemovedByModels(2));
  Run(ModelCommand::Remove("Apron"));
  EXPECT_TRUE(TextureRemovedByModels(2));
  EXPECT_FALSE(TextureRemovedByModels(1));
  EXPECT_FALSE(TextureRemovedByModels(100000));
  EXPECT_GE(TextureModelTable().size(), 102u) << "grown 100 beyond the index";

  Run(ModelCommand::Replace("r", "pack", "Playfield", 0.0, false));
  ModelInstance* r = FindModelInstance("r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(TextureModelTable()[1].instance, r);
  EXPECT_FALSE(TextureRemovedByModels(1)) << "a replaced texture is still drawn";
  EXPECT_TRUE(r->reflection);
  // An unknown texture still makes the instance.
  Run(ModelCommand::Replace("r2", "pack", "Unknown", 0.0, false));
  EXPECT_NE(FindModelInstance("r2"), nullptr);
  ReleaseModelInstances();
  EXPECT_EQ(TextureModelTable()[1].instance, nullptr);
  EXPECT_TRUE(TextureRemovedByModels(2)) << "REMOVE lasts";
  // One entry a texture: REPLACE over REMOVE's mark brings the host's
  // geometry back, REMOVE over a replacement drops the instance.
  Run(ModelCommand::Replace("r3", "pack", "Apron", 0.0, false));
  EXPECT_FALSE(TextureRemovedByModels(2));
  EXPECT_EQ(TextureModelTable()[2].instance, FindModelInstance("r3"));
  Run(ModelCommand::Remove("Apron"));
  EXPECT_TRUE(TextureRemovedByModels(2));
  EXPECT_EQ(TextureModelTable()[2].instance, nullptr);
  TextureNameList = saved;
}

TEST_F(Instances, RegistryMissingNamesAndPackagesWithoutModels) {
  // A command for an instance not made yet is dropped for good.
  ModelCommands().Push(ModelCommand::Vector(POSITION, "late", 9, 9, 9));
  ExecuteModelCommandsAt(0.0);
  ModelCommands().Push(Create("late", 1, 1, 1));
  ExecuteModelCommandsAt(0.0);
  ASSERT_NE(FindModelInstance("late"), nullptr);
  EXPECT_EQ(FindModelInstance("late")->position, glm::vec3(1, 1, 1));

  // Two instances of one name: both drawn, only the second addressed.
  const size_t items = ModelDrawList().size();
  Run(Create("twin", 1, 0, 0));
  ModelInstance* first = FindModelInstance("twin");
  Run(Create("twin", 2, 0, 0));
  ModelInstance* second = FindModelInstance("twin");
  EXPECT_NE(first, second);
  EXPECT_EQ(ModelDrawList().size(), items + 4);
  Run(ModelCommand::Vector(POSITION, "twin", 5, 0, 0));
  EXPECT_EQ(second->position.x, 5.0f);
  EXPECT_EQ(first->position.x, 1.0f);

  // Unknown package: no instance. A package that added no models is not
  // loaded, even when its first index would name another package's model.
  Run(ModelCommand::Create(CREATE, "x", "nothing", std::vector<float>(6, 0).data(), 0, false));
  EXPECT_EQ(FindModelInstance("x"), nullptr);
  RegisterModelPackage("empty", index_, 0);
  EXPECT_EQ(FindModelPackage("empty"), nullptr);
  Run(ModelCommand::Create(CREATE, "y", "empty", std::vector<float>(6, 0).data(), 0, false));
  EXPECT_EQ(FindModelInstance("y"), nullptr);
  // Types outside the 22 are dropped.
  ModelCommand odd;
  odd.type = 99;
  odd.instanceName = "twin";
  ExecuteModelCommand(odd, 0.0);
  // Instances are ordered by name bytes.
  std::string previous;
  for (const auto& [name, inst] : ModelInstances()) {
    EXPECT_LT(previous, name);
    previous = name;
  }
}

TEST_F(Instances, BonesComeFromBlocksOf512) {
  SetAnimations({{1.0, 11}});
  const int perModel = model_->GetAnimations()[0]->GetBonesCount();
  ASSERT_GT(perModel, 0);
  const int startBlocks = ReJIX::RE::ShaderManager::GetNumBoneBlocks();
  const int fit = ReJIX::RE::ShaderManager::kBonesPerBlock / perModel;
  for (int i = 0; i <= fit; ++i) Run(Create(("b" + std::to_string(1000 + i)).c_str()));
  ModelInstance* last = FindModelInstance("b" + std::to_string(1000 + fit));
  ModelInstance* before = FindModelInstance("b" + std::to_string(1000 + fit - 1));
  EXPECT_EQ(before->parts[0]->firstBone, float((fit - 1) * perModel));
  EXPECT_EQ(last->parts[0]->firstBone, 0.0f) << "a new block when the bones no longer fit";
  EXPECT_NE(last->bones, before->bones);
  EXPECT_EQ(ReJIX::RE::ShaderManager::GetNumBoneBlocks(), startBlocks + 1);
}

}  // namespace
