// The producers behind the script objects, the references that find an
// instance by name, and the "Custom Models" page: working values in table
// coordinates, part colours and their reset, and the clipboard snippet
// against golden texts.
#include <memory>

#include "files/fpt_file_reader/table_info.h"
#include "model_fixture.h"
#include "render/models/model_editor.h"
#include "render/models/model_producers.h"

using namespace RE;
using modelfix::ModelFixture;

namespace {

// Empties the global command queue. Pop hands over a raw pointer, so each command is wrapped at
// once and freed with the returned vector.
std::vector<std::unique_ptr<ModelCommand>> Drain() {
  std::vector<std::unique_ptr<ModelCommand>> out;
  while (ModelCommands().Count() != 0) out.emplace_back(ModelCommands().Pop());
  return out;
}

// A plain TEST without the fixture, so no TearDown empties the queue. The first Drain discards
// commands that an earlier test may have left, which would shift the indices below.
TEST(ModelProducers, EachBuildsItsCommand) {
  Drain();
  QueueCreateModel("pack", false, 1, 2, 3, 4, 10, 20, 30, true, "car");
  QueueCreateModel("pack", true, 1, 2, 3, 4, 10, 20, 30, false, "bus");
  auto c = Drain();
  ASSERT_EQ(c.size(), 3u) << "reflection off adds a REFLECTION command";
  // The order is CREATE, REFLECTION, CREATE. The switch has to come after the CREATE of its own
  // instance, because a command whose name has no instance yet is dropped when it runs.
  EXPECT_EQ(c[0]->type, CREATE);
  EXPECT_EQ(c[0]->instanceName, "car");
  EXPECT_EQ(c[0]->templateName, "pack");
  // Position and rotation are packed together as six values. The 4 between them in the call
  // travels separately as the scale.
  EXPECT_EQ(std::vector<float>(c[0]->values, c[0]->values + 6), (std::vector<float>{1, 2, 3, 10, 20, 30}));
  EXPECT_EQ(c[0]->scale, 4.0);
  EXPECT_TRUE(c[0]->flag);
  EXPECT_EQ(c[1]->type, REFLECTION);
  EXPECT_FALSE(c[1]->flag);
  EXPECT_EQ(c[2]->type, CREATE);
  EXPECT_EQ(c[2]->instanceName, "bus");

  QueueAnimate("car", 7, "AB", true);
  QueueAnimate("car", -3, "AB", false);
  // The arguments are first frame, last frame, target and source. ModelCommand::Split takes the
  // source before the target.
  QueueSplitAnimation("pack", -1, 30, -5, 2);
  QueueSplitAnimation("pack", 5, 0, 4, 1);
  QueueSetFrames("car", 1, 20, 7);
  QueueSetAnimationFrames("car", 3, 4, 0, 2);
  const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  QueueSetPartColor("car", 2, kSlotRim, rgba);
  QueueReplaceModelTexture(1, 3, "car", nullptr);
  c = Drain();
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[0]->mode, RESET) << "mode 7 becomes RESET";
  EXPECT_TRUE(c[0]->loop);
  // Modes out of range at either end land on a valid one: 7 gives RESET and -3 gives APPEND.
  EXPECT_EQ(c[1]->mode, APPEND);
  // A start of -1 no longer reaches the split: frames are 1-based here too.
  EXPECT_EQ(c[2]->splitStart, 0);
  // Script frames count from 1 and the command's from 0, so 30 becomes 29 and a start of 5 becomes
  // 4. Results below 0 stop at 0, as with the end of 0 further down.
  EXPECT_EQ(c[2]->splitEnd, 29);
  // Any negative target is reduced to -1, which makes the split add a new animation at the end of
  // the list instead of filling a slot.
  EXPECT_EQ(c[2]->splitTarget, -1);
  EXPECT_EQ(c[2]->splitSource, 2);
  EXPECT_EQ(c[3]->splitStart, 4);
  EXPECT_EQ(c[3]->splitEnd, 0);
  EXPECT_EQ(c[3]->splitTarget, 4);
  EXPECT_EQ(c[4]->type, FRAME);
  // color[0] carries the last argument of QueueSetAnimationFrames, here 2. QueueSetFrames has no
  // such argument and sends -1. The frame number 3 stays 3, without the shift a split applies.
  EXPECT_EQ(c[4]->color[0], -1.0f);
  EXPECT_EQ(c[5]->type, ANIMATION_FRAME);
  EXPECT_EQ(c[5]->color[0], 2.0f);
  EXPECT_EQ(c[5]->values[0], 3.0f);
  EXPECT_EQ(c[6]->type, PART_COLOR);
  EXPECT_EQ(c[6]->index, 2);
  EXPECT_EQ(c[6]->colorSlot, kSlotRim);
  EXPECT_EQ(c[6]->color[3], 0.4f);
  EXPECT_EQ(c[7]->type, REPLACE_TEXTURE);
  EXPECT_EQ(c[7]->index, 1);
  EXPECT_EQ(c[7]->textureSlot, 3);
}

// Spaces become underscores, while hyphens, quotes and brackets are dropped. Letters, digits and
// existing underscores stay. The snippet's variable names depend on this.
TEST(ModelProducers, ScriptIdentifiers) {
  EXPECT_EQ(MakeScriptIdentifier("my car"), "my_car");
  EXPECT_EQ(MakeScriptIdentifier("race-car_2"), "racecar_2");
  EXPECT_EQ(MakeScriptIdentifier("a\"b'c[1]"), "abc1");
}

using Editor = ModelFixture;

// A reference holds a name, so it may be made before its instance exists and used after that
// instance is gone. Calls take the queue or act directly depending on whether the name resolves.
TEST_F(Editor, ReferencesResolveByNameAndLetGoAtRelease) {
  SetAnimations({{1.0, 11}, {1.0, 11}, {1.0, 11}});
  ModelRef ref("car");
  EXPECT_FALSE(ref.Resolve());
  ref.SetScale(2, 2, 2);
  auto c = Drain();
  ASSERT_EQ(c.size(), 1u) << "queued while there is no instance";
  EXPECT_EQ(c[0]->type, SCALE);
  EXPECT_FALSE(ref.GetAnimation(0).animation);

  Run(Create("car"));
  ASSERT_TRUE(ref.Resolve());
  ref.SetScale(3, 3, 3);
  EXPECT_TRUE(Drain().empty()) << "set at once on a live instance";
  EXPECT_EQ(ref.instance->scale, glm::vec3(3, 3, 3));
  // The direct path must mark the instance itself, otherwise its world matrix would not be rebuilt
  // with the new scale.
  EXPECT_TRUE(ref.instance->dirty);

  const ModelAnimationRef a = ref.GetAnimation(2);
  EXPECT_EQ(a.animation, model_->GetAnimations()[2]);
  // Three animations make index 2 the last valid one; index 3 gives an empty reference rather than
  // reading past the list.
  EXPECT_EQ(ref.GetAnimation(3).animation, nullptr);
  a.Play();
  a.Loop();
  a.Append();
  c = Drain();
  ASSERT_EQ(c.size(), 3u);
  // Sequences name animations by letter, with A for index 0, so index 2 is sent as "C".
  EXPECT_EQ(c[0]->sequence, "C");
  EXPECT_EQ(c[0]->mode, RESET);
  EXPECT_FALSE(c[0]->loop);
  EXPECT_EQ(c[1]->mode, RESET);
  EXPECT_TRUE(c[1]->loop);
  EXPECT_EQ(c[2]->mode, APPEND);

  ReleaseModelInstances();
  EXPECT_FALSE(ref.Resolve()) << "the released instance is not held on to";
}

// The editor page keeps its state in globals, so each test starts from fresh working values and
// restores the table size afterwards.
class EditorPageTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    savedWidth_ = TableInfo::Width;
    savedLength_ = TableInfo::Length;
    // Half of these sizes is the offset between the two coordinate systems: 250 across the table
    // and 500 along it.
    TableInfo::Width = 500;
    TableInfo::Length = 1000;
    EditorValues = EditorWorkingValues{};
    // With -1 no object or part counts as shown, so the next OnUpdate loads the working values
    // from the instance instead of writing them back.
    EditorShownObject = -1;
    EditorShownPart = -1;
    EditorModelsChanged = true;
  }
  void TearDown() override {
    TableInfo::Width = savedWidth_;
    TableInfo::Length = savedLength_;
    EditorObjects.clear();
    EditorModelNames.clear();
    ModelFixture::TearDown();
  }
  int32_t savedWidth_ = 0, savedLength_ = 0;
};

TEST_F(EditorPageTest, WorkingValuesAreTableCoordinates) {
  EXPECT_FALSE(CustomModelsMenu::HasModel());
  CustomModelsMenu::OnUpdate({});
  EXPECT_EQ(EditorPage.modelName, "#-Model Name:#r165##+ #cfff#None");
  EXPECT_TRUE(EditorPage.objectChoices.empty());

  Run(Create("a", -250, 30, -500));
  Run(ModelCommand::Vector(ROTATION, "a", 10, 20, 30));
  Run(ModelCommand::Vector(SCALE, "a", 1, 2, 3));
  Run(Create("b", 0, 0, 0));
  EditorShownObject = -1;
  CustomModelsMenu::OnUpdate({});
  EXPECT_TRUE(CustomModelsMenu::HasModel());
  // Objects are numbered from 1 in the choices, but parts from 0, since part 0 stands for the
  // model itself.
  EXPECT_EQ(EditorPage.objectChoices, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(EditorPage.partChoices, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(EditorPage.modelName, "#-Model Name:#r165##+ #cfff#pack");
  // The table's left edge and near end are 0; Y runs along the table, Z up.
  EXPECT_FLOAT_EQ(EditorValues.position[0], 0.0f);
  // The instance's Z of -500 plus half the length gives 0. The instance's Y of 30 becomes the
  // third value unchanged.
  EXPECT_FLOAT_EQ(EditorValues.position[1], 0.0f);
  EXPECT_FLOAT_EQ(EditorValues.position[2], 30.0f);
  EXPECT_NEAR(EditorValues.rotation[0], 10.0f, 1e-3f);
  // Rotation and scale swap Y and Z in the same way, so (10, 20, 30) shows as (10, 30, 20). The
  // angles need a tolerance because they pass through a quaternion.
  EXPECT_NEAR(EditorValues.rotation[1], 30.0f, 1e-3f);
  EXPECT_NEAR(EditorValues.rotation[2], 20.0f, 1e-3f);
  EXPECT_EQ(EditorValues.scale[1], 3.0f);
  EXPECT_EQ(EditorValues.scale[2], 2.0f);

  // Edits go back to the instance.
  EditorValues.position[0] = 100;
  EditorValues.position[2] = 7;
  EditorValues.visible = false;
  CustomModelsMenu::OnUpdate({});
  ModelInstance* a = FindModelInstance("a");
  // The inverse mapping: 100 - 250 = -150 across, height 7 into Y, and the untouched 0 back to
  // -500.
  EXPECT_EQ(a->position, glm::vec3(-150, 7, -500));
  EXPECT_FALSE(a->visible);
  // A part number beyond the model is clamped.
  EditorValues.object = 1;
  EditorValues.part = 9;
  CustomModelsMenu::OnUpdate({});
  EXPECT_EQ(EditorValues.part, 1);
}

TEST_F(EditorPageTest, PartColoursFollowAndReset) {
  Run(Create("a"));
  CustomModelsMenu::OnUpdate({});
  ModelInstance* a = FindModelInstance("a");
  ASSERT_NE(a, nullptr);
  EditorValues.part = 1;
  CustomModelsMenu::OnUpdate({});  // loads part 1's rows
  unsigned row = 0;
  EXPECT_TRUE(CustomModelsMenu::OnKd(&row));
  EXPECT_EQ(row, 0xDFDFDFu) << "part 1 has its own material";
  EXPECT_TRUE(CustomModelsMenu::OnPart({}, 0));
  // CTRL+DELETE on the Kd row: part 0's Kd, followed again, row light green.
  EditorKeys keys;
  keys.ctrl = keys.deletePressed = true;
  CustomModelsMenu::OnPart(keys, kEditorKdItem);
  // The reset copies the colour as well as setting the follow bit, so the part's stored value
  // agrees with what it shows.
  EXPECT_EQ(a->parts[1]->Kd, a->parts[0]->Kd);
  EXPECT_NE(a->parts[1]->followMask & kSlotKd, 0u);
  EXPECT_EQ(a->parts[1]->followMask & kSlotKs, 0u) << "only the Kd row";
  CustomModelsMenu::OnKd(&row);
  EXPECT_EQ(row, 0xAFFFAFu);
  // The working value has to be reloaded too. Left at the old colour, it would differ from the
  // shown one at the next OnUpdate and count as an edit, ending the following again.
  EXPECT_EQ(EditorValues.kd[0], a->parts[0]->Kd.r);
  // Without CTRL, DELETE does nothing; an edited row becomes the part's own.
  const glm::vec4 rootKs = a->parts[0]->Ks;
  EditorValues.ks[0] = 0.25f;
  CustomModelsMenu::OnUpdate({});
  EXPECT_EQ(a->parts[1]->Ks.r, 0.25f);
  EXPECT_EQ(a->parts[0]->Ks, rootKs);
  EXPECT_NE(a->parts[1]->followMask & kSlotKd, 0u) << "an unchanged row keeps following";
}

// Golden texts: the snippet for a two-part model.
TEST_F(EditorPageTest, ClipboardSnippetAgainstGoldenTexts) {
  // In table coordinates this is 10 across (-240 + 250), 20 along (-480 + 500) and 12.5 up, the
  // numbers expected in the CreateModel line.
  Run(Create("a", -240, 12.5f, -480));
  ModelInstance* a = FindModelInstance("a");
  ASSERT_NE(a, nullptr);
  // The package's name holds quotes: doubled in the script's string.
  ClearModelPackages();
  RegisterModelPackage("my \"car\"", index_, 1);
  SetModelColor(a, kSlotKd, glm::vec4(0.5f, 0.25f, 1, 1));
  SetModelColor(a, kSlotKs, glm::vec4(0.6f, 0.6f, 0.6f, 1));
  SetModelColor(a, kSlotRim, glm::vec4(1, 1, 1, 0.02f));
  SetModelColor(a, kSlotSpe, glm::vec4(32, 1, 0, 0));
  // Part 1 shows part 0's colours everywhere: no .Part( 1) lines.
  for (int slot : {int(kSlotKd), int(kSlotKs), int(kSlotSpe), int(kSlotRim)}) a->parts[1]->followMask |= slot;
  // Fills EditorModelNames and EditorValues, which the text below is built from.
  CustomModelsMenu::OnUpdate({});
  CopyModelScriptToClipboard();
  // Kd and Spe are written with three values, Ks and Rim with four. With a scale of 1 on every
  // axis there are no Scale lines.
  EXPECT_EQ(ModelScriptText(*a, EditorModelNames[a->model], EditorValues),
            "Dim cm_my_car\n"
            "Set cm_my_car = xJIX.CreateModel(\"my \"\"car\"\"\",      10,      20,    12.5,       2,       0,       0,"
            "       0, True, False)\n"
            "cm_my_car.Kd.Set     0.5,    0.25,       1\n"
            "cm_my_car.Ks.Set     0.6,     0.6,     0.6,       1\n"
            "cm_my_car.Rim.Set       1,       1,       1,    0.02\n"
            "cm_my_car.Spe.Set      32,       1,       0\n");

  // Scaled, and part 1 with a Rim of its own.
  EditorValues.scale[0] = 2;
  EditorValues.reflection = false;
  EditorValues.z2y = true;
  // Gives part 1 its own Rim and ends the following for that slot only, so its other colours still
  // need no lines.
  SetPartColor(a, 1, kSlotRim, glm::vec4(0, 0.5f, 0, 0.125f));
  // No OnUpdate runs after these edits: scale and switches are read from the working values,
  // colours from the instance.
  const std::string text = ModelScriptText(*a, "my \"car\"", EditorValues);
  EXPECT_NE(text.find(", False, True)\n"), std::string::npos) << text;
  // One axis differing from 1 is enough to write all three.
  EXPECT_NE(text.find("cm_my_car.Scale.X =       2\n"
                      "cm_my_car.Scale.Y =       1\n"
                      "cm_my_car.Scale.Z =       1\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("cm_my_car.Part( 1).Rim.Set       0,     0.5,       0,   0.125\n")) << text;
}

}  // namespace
