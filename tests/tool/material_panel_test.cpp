// The material panel in the form on Qt's offscreen platform with a real GL
// context: the sorted material list, the grid rows of the chosen material,
// edits written into the library's material data and seen by the next
// preview frame, animation rows, and a grid left from a removed model.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "main_frame.h"
#include "package_file.h"
#include "material_panel.h"
#include "meshwright_view.h"
#include "preview_frame.h"
#include "property_grid_widget.h"
#include "tool_fixture.h"
#include "ui/dialogs.h"

namespace {

using namespace tooltest;
using meshwright::ItemKind;
using meshwright::State;
namespace RE = ReJIX::RE;

constexpr int kW = 320, kH = 240;

// A box 600 wide where the preview's camera looks (material "b", first in
// the model) and a small one behind it, out of sight (material "a").
const char* kObj = R"(mtllib two.mtl
o big
v -300 0 -300
v 300 0 -300
v 300 300 -300
v -300 300 -300
v -300 0 300
v 300 0 300
v 300 300 300
v -300 300 300
usemtl b
f 1 4 3 2
f 5 6 7 8
f 1 5 8 4
f 2 3 7 6
f 4 8 7 3
f 1 2 6 5
o small
v 0 0 -310
v 10 0 -310
v 10 10 -310
usemtl a
f 9 10 11
)";
const char* kMtl = R"(newmtl b
Kd 0.2 0.2 0.8
Ks 0 0 0
newmtl a
Kd 0.1 0.7 0.1
)";

class FixedInput : public meshwright::PreviewInput {
 public:
  Place GetWindow() override { return {0, 0, kW, kH}; }
  glm::ivec2 ReadMouse() override { return {}; }
  bool IsKeyPressed(meshwright::PreviewKey) override { return false; }
  int NumKeyStrokes(meshwright::PreviewKey) override { return 0; }
  void SetCursorPos(int, int) override {}
};

class PanelTest : public ToolTest {
 protected:
  // The panel's preview drawn in a window of its size.
  PanelTest() {
    windowW_ = kW;
    windowH_ = kH;
  }
  void SetUp() override {
    ToolTest::SetUp();
    std::ofstream(Path("two.obj")) << kObj;
    std::ofstream(Path("two.mtl")) << kMtl;
    ui::SetDialogs(&dialogs_);
    frame_ = std::make_unique<meshwright::MainFrame>();
    frame_->show();
    QApplication::setActiveWindow(frame_.get());
    frame_->View()->FillShaderList();
  }
  void TearDown() override {
    frame_.reset();
    ui::SetDialogs(nullptr);
    ToolTest::TearDown();
  }
  meshwright::PropertyGridWidget* Grid() { return frame_->View()->Grid(); }
  QComboBox* List() { return frame_->View()->MaterialCombo(); }
  // The row of the grid with this label, -1 if none.
  int Row(const std::string& label) {
    const meshwright::PropertyGrid& g = Grid()->Grid();
    for (int r = 0; r < g.RowCount(); ++r)
      if (g.RowItem(r).label == label) return r;
    return -1;
  }
  const meshwright::PropertyItem& Item(const std::string& label) { return Grid()->Grid().RowItem(Row(label)); }
  void DoubleClick(const std::string& label) {
    const QRect r = Grid()->RowRect(Row(label));
    QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(meshwright::PropertyGrid::kIndent + 5, r.center().y()));
  }
  void Click(const std::string& label, int x) {
    const QRect r = Grid()->RowRect(Row(label));
    QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, r.center().y()));
  }
  // Clicks a number row and types `text` over its value.
  void Type(const std::string& label, const char* text) {
    ASSERT_GE(Row(label), 0) << label;
    Click(label, meshwright::PropertyGrid::kIndent + 5);
    ASSERT_NE(Grid()->Editor(), nullptr) << label;
    Grid()->Editor()->selectAll();
    QTest::keyClicks(Grid()->Editor(), text);
  }
  void Choose(const std::string& material) {
    List()->setCurrentIndex(List()->findText(QString::fromStdString(material)));
  }
  RE::PartMaterial* ModelMaterial(const std::string& name) {
    for (RE::PartMaterial* m : State().currentModel->GetMaterials())
      if (name == m->GetName()) return m;
    return nullptr;
  }
  gltest::Rgba Centre(meshwright::PreviewFrame& f, long long& now) {
    now += 17;
    f.RenderFrame(input_, State());
    return gltest::ReadPixel(kW / 2, kH / 2);
  }

  ui::ScriptedDialogs dialogs_;
  std::unique_ptr<meshwright::MainFrame> frame_;
  FixedInput input_;
};

TEST_F(PanelTest, ListIsSortedByNameAndEachRowShowsItsMaterial) {
  Open(Path("two.obj"));
  const auto& mats = State().currentModel->GetMaterials();
  ASSERT_NE(ModelMaterial("a"), nullptr);
  ASSERT_NE(ModelMaterial("b"), nullptr);
  ASSERT_LT(std::find(mats.begin(), mats.end(), ModelMaterial("b")),
            std::find(mats.begin(), mats.end(), ModelMaterial("a")))
      << "the fixture has b before a";
  ASSERT_EQ(List()->count(), int(mats.size()));
  for (int i = 1; i < List()->count(); ++i)
    EXPECT_LE(List()->itemText(i - 1).compare(List()->itemText(i), Qt::CaseInsensitive), 0);
  EXPECT_EQ(List()->itemText(List()->currentIndex()), List()->itemText(0)) << "the first row is chosen";

  for (const char* name : {"a", "b", "a"}) {
    SCOPED_TRACE(name);
    Choose(name);
    RE::PartMaterial* m = frame_->View()->Panel()->SelectedMaterial();
    ASSERT_EQ(m, ModelMaterial(name));
    const glm::vec4 kd = m->GetParamsToDraw()->Kd;
    EXPECT_EQ(Item("Diffuse").colour, ReJIX::Tools::convertToSRGB(glm::vec3(kd)));
    EXPECT_EQ(Item("Spec. Exp.").value, double(m->GetParamsToDraw()->Spe.x));
    EXPECT_EQ(Item("Spec. Exp.").maximum, 1000.0);
    EXPECT_EQ(Item("Spec. Exp.").minimum, 0.1);
    EXPECT_EQ(Item("Rim Level").step, 0.005);
    EXPECT_EQ(Grid()->Grid().RowItem(0).label, "Material");
    // One file row a texture slot of the material's program.
    const size_t samplers = m->GetShaderProgramInfo().samplers.size();
    size_t files = 0;
    for (int r = 0; r < Grid()->Grid().RowCount(); ++r) files += Grid()->Grid().RowItem(r).kind == ItemKind::File;
    EXPECT_EQ(files, samplers);
  }
}

TEST_F(PanelTest, AColourEditShowsInTheNextFrameWithoutUploads) {
  Open(Path("two.obj"));
  long long now = 0;
  meshwright::Clock clock{[](long long* f) { return *f = 1000, true; }, [&now] { return now; }};
  meshwright::PreviewFrame preview(clock);
  gltest::Rgba before = Centre(preview, now);
  EXPECT_GT(before[2], before[0] + 30) << "the box starts blue";

  Choose("b");
  RE::PartMaterial* b = ModelMaterial("b");
  const RE::TexturesSet textures = b->GetTexturesSet();
  const int blocks = RE::VertexManager::GetBlockCount();
  dialogs_.colourAnswers = {0x0000FF};  // red
  DoubleClick("Diffuse");
  ASSERT_EQ(dialogs_.colourRequests.size(), 1u);
  EXPECT_EQ(dialogs_.colourRequests[0], ReJIX::Tools::convertToSRGB(glm::vec3(0.2f, 0.2f, 0.8f)));
  EXPECT_EQ(b->GetParamsToDraw()->Kd, glm::vec4(1, 0, 0, 1)) << "alpha stays";
  const gltest::Rgba after = Centre(preview, now);
  EXPECT_GT(after[0], after[2] + 30) << "red in the next frame";
  EXPECT_EQ(b->GetTexturesSet(), textures);
  EXPECT_EQ(RE::VertexManager::GetBlockCount(), blocks);
  EXPECT_EQ(preview.uploads, 1) << "only the frame's own block upload";

  // Typed numbers reach the material too.
  ASSERT_NO_FATAL_FAILURE(Type("Spec. Exp.", "250"));
  EXPECT_EQ(b->GetParamsToDraw()->Spe.x, 250.0f);
  EXPECT_EQ(ModelMaterial("a")->GetParamsToDraw()->Spe.x, 32.0f) << "the other material is left alone";
}

// A colour edit replaces the colour only: the fourth component of each
// colour row's field (the diffuse alpha, metalness, rim level) stays, so a
// translucent material stays translucent and is still drawn after the
// opaque ones.
TEST_F(PanelTest, AColourEditKeepsAlphaAndTheOtherFourthComponents) {
  std::ofstream(Path("two.mtl")) << "newmtl b\nKd 0.2 0.2 0.8\nd 0.5\nnewmtl a\nKd 0.1 0.7 0.1\n";
  Open(Path("two.obj"));
  Choose("b");
  RE::PartMaterial* b = ModelMaterial("b");
  RE::ParamsToDraw& p = *b->GetParamsToDraw();
  ASSERT_FLOAT_EQ(p.Kd.w, 0.5f) << "the file's opacity";
  p.Ks.w = 0.25f;
  p.Rim.w = 1.5f;
  frame_->View()->Panel()->OnMaterialChanged();  // rows show the values set above
  meshwright::SortDrawList(State());
  ASSERT_EQ(State().drawList.back().params, &p) << "translucent: drawn last";

  struct ColourRow {
    const char* label;
    glm::vec4 RE::ParamsToDraw::*field;
    float w;
  } rows[] = {{"Diffuse", &RE::ParamsToDraw::Kd, 0.5f},
              {"Specular", &RE::ParamsToDraw::Ks, 0.25f},
              {"Rim Color", &RE::ParamsToDraw::Rim, 1.5f}};
  for (const ColourRow& r : rows) {
    SCOPED_TRACE(r.label);
    dialogs_.colourAnswers = {0x00FF00};  // green
    DoubleClick(r.label);
    EXPECT_EQ(p.*r.field, glm::vec4(0, 1, 0, r.w));
  }
  // A number edit rewrites every row's field: the alpha stays then too.
  ASSERT_NO_FATAL_FAILURE(Type("Spec. Exp.", "40"));
  EXPECT_EQ(p.Spe.x, 40.0f);
  EXPECT_FLOAT_EQ(p.Kd.w, 0.5f);
  meshwright::SortDrawList(State());
  EXPECT_EQ(State().drawList.back().params, &p) << "still translucent";
}

// An edit writes its own row alone: the colours reach their rows through
// 8-bit sRGB, and writing back rows nobody touched moved every colour a
// little (a texture chosen alone took Kd 0.6 to 0.5972). What the edits
// leave is saved and loaded back exactly.
TEST_F(PanelTest, AnEditChangesOnlyItsRowAndThePackageKeepsEveryValue) {
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(Path("red.png"))));
  std::ofstream(Path("two.mtl")) << "newmtl b\nKd 0.6 0.6 0.6\nKs 0.3 0.2 0.1\nKe 0.05 0.1 0.15\nNs 12.3\n"
                                    "newmtl a\nKd 0.1 0.7 0.1\n";
  Open(Path("two.obj"));
  Choose("b");
  RE::ParamsToDraw& p = *ModelMaterial("b")->GetParamsToDraw();
  p.Rim = glm::vec4(0.33f, 0.44f, 0.55f, 0.7f);
  frame_->View()->Panel()->OnMaterialChanged();
  RE::ParamsToDraw want = p;
  ASSERT_NE(ReJIX::Tools::convertFromSRGB(ReJIX::Tools::convertToSRGB(glm::vec3(want.Kd))), glm::vec3(want.Kd))
      << "the fixture's colours do not survive 8-bit sRGB";
  auto same = [&](const RE::ParamsToDraw& got) {
    EXPECT_EQ(got.Kd, want.Kd);
    EXPECT_EQ(got.Ks, want.Ks);
    EXPECT_EQ(got.Ke, want.Ke);
    EXPECT_EQ(got.Spe, want.Spe);
    EXPECT_EQ(got.Rim, want.Rim);
  };

  dialogs_.openAnswers = {Path("red.png")};
  DoubleClick(ModelMaterial("b")->GetShaderProgramInfo().samplers.at(0));
  ASSERT_EQ(std::string(ModelMaterial("b")->GetTextureSrc(0)), Path("red.png"));
  same(p);

  ASSERT_NO_FATAL_FAILURE(Type("Spec. Exp.", "40"));
  want.Spe.x = 40.0f;
  same(p);

  dialogs_.colourAnswers = {0x00FF00};
  DoubleClick("Specular");
  want.Ks = glm::vec4(0, 1, 0, want.Ks.w);
  same(p);

  ASSERT_TRUE(meshwright::SaveModelPackage(Path("p.tga"), meshwright::kPackagePixel).ok);
  ASSERT_TRUE(meshwright::LoadModelPackage(Path("p.tga")).ok);
  same(*ModelMaterial("b")->GetParamsToDraw());
}

TEST_F(PanelTest, AGridLeftFromARemovedModelWritesNothing) {
  Open(Path("two.obj"));
  ASSERT_GT(Grid()->Grid().GetCount(), 0);
  meshwright::RemoveCurrentModel();
  EXPECT_EQ(List()->count(), 0);
  EXPECT_EQ(Grid()->Grid().GetCount(), 0) << "the rows went with the model";
  EXPECT_EQ(frame_->View()->Panel()->SelectedMaterial(), nullptr);
  // A late notice (an editor closing) finds nothing to write into.
  frame_->View()->Panel()->OnGridChanged();

  // Rows are bound to the model they were built for, not to addresses:
  // even rows that outlive their model (no notice reached the panel) write
  // nothing once it is gone. Rows bound by address would write into freed
  // memory here.
  Open(Path("two.obj"));
  Choose("b");
  ASSERT_GT(Grid()->Grid().GetCount(), 0);
  auto notice = State().onModelChanged;
  State().onModelChanged = nullptr;
  meshwright::RemoveCurrentModel();
  Open(kStatic);
  State().onModelChanged = notice;
  ASSERT_EQ(Grid()->Grid().GetItem(0)->label, "Diffuse");
  Grid()->Grid().GetItem(0)->colour = 0x0000FF;
  std::vector<glm::vec4> kd;
  for (RE::PartMaterial* m : State().currentModel->GetMaterials()) kd.push_back(m->GetParamsToDraw()->Kd);
  frame_->View()->Panel()->OnGridChanged();
  for (size_t i = 0; i < kd.size(); ++i)
    EXPECT_EQ(State().currentModel->GetMaterials()[i]->GetParamsToDraw()->Kd, kd[i]);
}

TEST_F(PanelTest, TextureRowsChangeTheTextureOnlyForAnotherFile) {
  QImage red(4, 4, QImage::Format_RGB32), green(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  green.fill(Qt::green);
  ASSERT_TRUE(red.save(QString::fromStdString(Path("red.png"))));
  ASSERT_TRUE(green.save(QString::fromStdString(Path("green.png"))));
  std::ofstream(Path("two.mtl")) << "newmtl b\nKd 1 1 1\nmap_Kd " << Path("red.png") << "\nnewmtl a\nKd 1 1 1\n";
  Open(Path("two.obj"));
  Choose("b");
  RE::PartMaterial* b = ModelMaterial("b");
  ASSERT_EQ(std::string(b->GetTextureSrc(0)), Path("red.png"));
  const std::string label = b->GetShaderProgramInfo().samplers.at(0);
  ASSERT_EQ(Item(label).path, Path("red.png")) << "the row shows the absolute path";
  uint32_t shown = b->GetTexturesSet().Get(0);
  ASSERT_NE(shown, 0u);

  // A source relative to the model's folder is no file from here: a colour
  // edit must leave it alone.
  std::ofstream(Path("two.mtl")) << "newmtl b\nKd 1 1 1\nmap_Kd red.png\nnewmtl a\nKd 1 1 1\n";
  Open(Path("two.obj"));
  Choose("b");
  RE::PartMaterial* relative = ModelMaterial("b");
  ASSERT_EQ(std::string(relative->GetTextureSrc(0)), "red.png");
  const uint32_t relativeTexture = relative->GetTexturesSet().Get(0);
  ASSERT_NE(relativeTexture, 0u);
  dialogs_.colourAnswers = {0x0000FF};
  DoubleClick("Diffuse");
  EXPECT_EQ(std::string(relative->GetTextureSrc(0)), "red.png");
  EXPECT_EQ(relative->GetTexturesSet().Get(0), relativeTexture);
  std::ofstream(Path("two.mtl")) << "newmtl b\nKd 1 1 1\nmap_Kd " << Path("red.png") << "\nnewmtl a\nKd 1 1 1\n";
  Open(Path("two.obj"));
  Choose("b");
  b = ModelMaterial("b");
  shown = b->GetTexturesSet().Get(0);

  // The same file again: nothing reloads.
  dialogs_.openAnswers = {Path("red.png")};
  DoubleClick(label);
  ASSERT_EQ(dialogs_.opens.size(), 1u);
  EXPECT_EQ(dialogs_.opens[0].filters.at(0).patterns, "*.bmp;*.jpg;*.tga;*.png;*.jpeg");
  EXPECT_EQ(b->GetTexturesSet().Get(0), shown);
  // Another file: the slot takes it.
  dialogs_.openAnswers = {Path("green.png")};
  DoubleClick(label);
  EXPECT_EQ(std::string(b->GetTextureSrc(0)), Path("green.png"));
  EXPECT_NE(b->GetTexturesSet().Get(0), shown);
  // One past the bound on the model's decoded textures is left out; within
  // it again, it shows.
  QImage big(8, 8, QImage::Format_RGB32);
  big.fill(Qt::blue);
  ASSERT_TRUE(big.save(QString::fromStdString(Path("big.png"))));
  State().textureBudgetBytes = 8 * 8 * 4 - 1;
  dialogs_.openAnswers = {Path("big.png")};
  DoubleClick(label);
  EXPECT_EQ(std::string(b->GetTextureSrc(0)), Path("big.png"));
  EXPECT_TRUE(b->TextureLeftOut(0));
  EXPECT_EQ(b->GetTexturesSet().Get(0), 0u);
  State().textureBudgetBytes = 8 * 8 * 4;
  dialogs_.openAnswers = {Path("green.png"), Path("big.png")};
  DoubleClick(label);
  DoubleClick(label);
  EXPECT_FALSE(b->TextureLeftOut(0));
  EXPECT_NE(b->GetTexturesSet().Get(0), 0u);
  State().textureBudgetBytes = meshwright::kTextureBudgetBytes;

  // From a package the source is a member name, which the row shows as it
  // is: a colour edit must leave it alone.
  ASSERT_TRUE(meshwright::SaveModelPackage(Path("p.tga"), meshwright::kPackagePixel).ok);
  ASSERT_TRUE(meshwright::LoadModelPackage(Path("p.tga")).ok);
  Choose("b");
  b = ModelMaterial("b");
  const std::string member = b->GetTextureSrc(0);
  ASSERT_FALSE(member.empty());
  const uint32_t loaded = b->GetTexturesSet().Get(0);
  dialogs_.colourAnswers = {0x0000FF};
  DoubleClick("Diffuse");
  EXPECT_EQ(b->GetParamsToDraw()->Kd, glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(std::string(b->GetTextureSrc(0)), member);
  EXPECT_EQ(b->GetTexturesSet().Get(0), loaded);
}

TEST_F(PanelTest, AnimationRowsShowDurationsAndPlayWhenClicked) {
  Open(kSkinned);
  const auto& anims = State().currentModel->GetModel()->GetAnimations();
  ASSERT_FALSE(anims.empty());
  const int row = Row("\"A\"");
  ASSERT_GE(row, 0);
  const meshwright::PropertyItem& a = Grid()->Grid().RowItem(row);
  EXPECT_EQ(a.kind, ItemKind::Animation);
  const long long ms = std::llround(double(anims[0]->GetDuration()) * 1000.0);
  char want[32];
  std::snprintf(want, sizeof want, "%lld.%03lld sec", ms / 1000, ms % 1000);
  EXPECT_EQ(a.animationText, want);

  State().currentAnimation = -1;
  State().sceneClock = [] { return 1234.0; };
  Click("\"A\"", meshwright::PropertyGrid::kIndent + 5);
  EXPECT_EQ(State().currentAnimation, 0);
  EXPECT_EQ(State().animationStart, 1234.0) << "the animation clock restarts";
  auto* del = static_cast<QPushButton*>(frame_->View()->Control(meshwright::kDeleteAnimation));
  EXPECT_EQ(del->text(), "Delete Anim \"A\"");
  State().sceneClock = nullptr;
}

}  // namespace
