// The form's model commands: program choice, package names, opening models
// (a failure keeps the model shown), animations.
#include <fstream>

#include "tool_fixture.h"
#include "ui/dialogs.h"

namespace {

using namespace tooltest;
using meshwright::State;
namespace RE = ReJIX::RE;

// Two rules decide the name. Index 0 returns the chosen name whatever the model holds; index 1
// returns it only when bones and animation are both present. So index 1 with bones alone gives
// JIX_diffuse_normal, while index 0 with bones alone gives Chosen.
TEST(ProgramChoice, SkinnedProgramsOnlyForModelsWithBonesAndAnimation) {
  struct Case {
    int index;
    bool bones, animation;
    const char* want;
  } cases[] = {
      {1, true, true, "Chosen"},  {1, false, false, "JIX_diffuse_normal"},
      {1, true, false, "JIX_diffuse_normal"}, {1, false, true, "JIX_diffuse_normal"},
      {0, false, false, "Chosen"}, {0, true, false, "Chosen"}, {0, true, true, "Chosen"},
  };
  for (const Case& c : cases) {
    // The trace reads as index, then the two flags: "1 10" is index 1 with bones and no animation.
    SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.bones) + std::to_string(c.animation));
    EXPECT_EQ(meshwright::ChooseProgramName(c.index, "Chosen", c.bones, c.animation), c.want);
  }
}

// What the save dialog returns (a typed name gets the dialog's default
// extension first), and the path the package is written to.
TEST(SavePath, TgaIsAppendedUnlessThePathEndsInIt) {
  // The dot counts as part of the ending and case does not: /d/a.TGA stays as typed, but /d/tga
  // becomes /d/tga.tga. A dot in a folder name is no extension, so /d.x/a gets one too.
  struct Case {
    const char* typed;
    const char* want;
  } cases[] = {
      {"/d/a.tga", "/d/a.tga"},   {"/d/a.TGA", "/d/a.TGA"},       {"/d/a.Tga", "/d/a.Tga"},
      {"/d/a.png", "/d/a.png.tga"}, {"/d/a", "/d/a.tga"},         {"/d.x/a", "/d.x/a.tga"},
      {"/d/tga", "/d/tga.tga"},   {"/d/a.tga.png", "/d/a.tga.png.tga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The two steps run in the order a save uses them, and together add the ending once: /d/a
    // gives /d/a.tga.
    EXPECT_EQ(meshwright::PackagePathFor(ui::ApplyDefaultExtension(c.typed, "tga")), c.want);
  }
}

// modelReady starts true while currentModel is null, so it does not tell whether a model is open.
TEST(ModelStateStart, OnlyLoopingStartsSet) {
  const meshwright::ModelState s;
  EXPECT_EQ(s.currentModel, nullptr);
  EXPECT_TRUE(s.modelReady);
  EXPECT_EQ(s.currentAnimation, -1);
  EXPECT_FALSE(s.srgbFrameBuffer);
  EXPECT_FALSE(s.axisYIsUp);
  EXPECT_FALSE(s.rotateModel);
  EXPECT_TRUE(s.loopAnimation);
  EXPECT_EQ(s.zToY, glm::mat4(1.0f));
}

class ModelStateTest : public ToolTest {};

TEST_F(ModelStateTest, OpenedModelsTakeTheProgramThatSuitsThem) {
  Open(kStatic);
  for (RE::PartMaterial* m : State().currentModel->GetMaterials())
    EXPECT_EQ(m->ProgramName(), "JIX_diffuse_normal");
  // The draw list has one entry for each drawable object of the model.
  EXPECT_EQ(State().drawList.size(), State().currentModel->GetObjToDraw().size());
  EXPECT_FALSE(State().drawList.empty());
  EXPECT_EQ(State().zToY, State().currentModel->GetZ2Y());
  const std::string log = Path("vordex.log");
  // The log is open only around the second import, so the static model's line cannot be the one
  // found below.
  ASSERT_TRUE(ReJIX::Tools::dbg::CreateLog(log.c_str()));
  Open(kSkinned);
  ReJIX::Tools::dbg::CloseLog();
  EXPECT_EQ(RE::GetNumOfModels(), 1) << "the earlier model is removed";
  // The log names what was imported.
  const RE::Model* model = State().currentModel->GetModel();
  const std::string counts = std::to_string(model->GetNumMeshes()) + " meshes, " +
                             std::to_string(model->GetMaterials().size()) + " materials, " +
                             std::to_string(model->GetSkeleton()->boneNode.size()) + " bones, " +
                             std::to_string(model->GetAnimations().size()) + " animations";
  ASSERT_GT(model->GetSkeleton()->boneNode.size(), 0u);
  std::ifstream in(log);
  std::string line;
  // Stops at the first import line. If the log has none, the loop ends at the end of the file with
  // a line that lacks the text, and the check below fails.
  while (std::getline(in, line) && line.find("imported model") == std::string::npos) {
  }
  EXPECT_NE(line.find("imported model " + model->GetName() + ": " + counts), std::string::npos)
      << line;
  for (RE::PartMaterial* m : State().currentModel->GetMaterials())
    EXPECT_EQ(m->ProgramName(), "JIX_anim_diffuse_normal");
  // Program index 0 is used as chosen, even for a model without bones.
  const char* zero = RE::ShaderManager::FindProgramName(0);
  ASSERT_NE(zero, nullptr);
  // Index 1 would give this boneless model JIX_diffuse_normal, as above.
  ASSERT_TRUE(meshwright::OpenModel(kStatic, 0, zero).ok);
  for (RE::PartMaterial* m : State().currentModel->GetMaterials()) EXPECT_EQ(m->ProgramName(), zero);
}

// A file the importer cannot read, or one without meshes, is reported, and
// the model shown stays, also as the one animations join.
TEST_F(ModelStateTest, AnUnreadableModelKeepsTheCurrentOne) {
  Open(kSkinned);
  RE::ModelToDraw* before = State().currentModel;
  const size_t drawn = State().drawList.size();
  int changes = 0;
  // Set after the first open, so it counts only changes made by the failing opens.
  State().onModelChanged = [&] { ++changes; };
  const std::string junk = Path("junk.obj");
  {
    FILE* f = fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("\x01\x02 not a model at all \xff", f);
    // Closing flushes the buffered bytes, so the importer finds them on disk.
    fclose(f);
  }
  // A scene that imports but holds no meshes.
  const std::string empty = Path("empty.gltf");
  {
    FILE* f = fopen(empty.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"n"}]})", f);
    fclose(f);
  }
  for (const std::string& file : {junk, Path("missing.obj"), kModels + "OBJ/point_cloud.obj", empty}) {
    SCOPED_TRACE(file);
    const meshwright::Outcome r = meshwright::OpenModel(file, 1, "JIX_anim_diffuse_normal");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(file), std::string::npos) << r.message;
    EXPECT_EQ(State().currentModel, before);
    EXPECT_EQ(State().drawList.size(), drawn);
    EXPECT_TRUE(State().modelReady);
    // A model left behind by a failed open would raise this count.
    EXPECT_EQ(RE::GetNumOfModels(), 1);
  }
  EXPECT_EQ(changes, 0);
  // A reference to the model's own list, so its size below includes what the import adds.
  const std::vector<RE::Animation*>& anims = before->GetModel()->GetAnimations();
  const size_t had = anims.size();
  ASSERT_GT(had, 0u);
  const meshwright::Outcome r = meshwright::ImportAnimation(kSkinned);
  EXPECT_TRUE(r.ok) << r.message;
  // Importing a model's own file doubles the list: animations already there are neither replaced
  // nor skipped.
  EXPECT_EQ(anims.size(), 2 * had) << "the file's animations join the model shown";
}

TEST_F(ModelStateTest, DeleteAnimationTakesThePlayingOneOrTheFirst) {
  EXPECT_FALSE(meshwright::ImportAnimation(kSkinned).ok) << "no model yet";
  meshwright::DeleteAnimation();  // nothing to delete: nothing happens
  Open(kSkinned);
  std::vector<RE::Animation*>& list = State().currentModel->GetModel()->GetAnimations();
  ASSERT_GE(list.size(), 1u);
  // Two imports triple the list, which leaves enough for the three deletions below.
  ASSERT_TRUE(meshwright::ImportAnimation(kSkinned).ok);
  ASSERT_TRUE(meshwright::ImportAnimation(kSkinned).ok);
  const size_t n = list.size();
  ASSERT_GE(n, 3u);
  // A copy of the pointers; comparing them with the live list shows which entry went.
  std::vector<RE::Animation*> before = list;

  State().currentAnimation = -1;  // none playing: the first goes
  meshwright::DeleteAnimation();
  ASSERT_EQ(list.size(), n - 1);
  EXPECT_EQ(list[0], before[1]);
  EXPECT_EQ(State().currentAnimation, -1);

  State().currentAnimation = 1;  // the playing one goes, later ones move down
  before = list;
  meshwright::DeleteAnimation();
  ASSERT_EQ(list.size(), n - 2);
  EXPECT_EQ(list[0], before[0]);
  // With n = 3 one animation is left here and before holds two, so before[2] would be out of
  // range.
  if (list.size() > 1) {
    EXPECT_EQ(list[1], before[2]);
  }
  // The index is not clamped: when the last entry is deleted it points past the end, so code using
  // it must check it against the list's size.
  EXPECT_EQ(State().currentAnimation, 1) << "the index stays";

  State().currentAnimation = 99;  // past the end: the first goes
  before = list;
  meshwright::DeleteAnimation();
  ASSERT_EQ(list.size(), n - 3);
  // With n = 3 the list is now empty and has no first entry to compare.
  if (!list.empty()) {
    EXPECT_EQ(list[0], before[1]);
  }
}

}  // namespace
