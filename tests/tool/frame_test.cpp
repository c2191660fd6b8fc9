// The main window and the form on Qt's offscreen platform, with keys and
// clicks injected and the file dialogs scripted. Commands that load models
// run on a GL context of the GL stand-in.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>
#include <fstream>

#include "main_frame.h"
#include "meshwright_view.h"
#include "package_file.h"
#include "property_grid_widget.h"
#include "tool_fixture.h"
#include "ui/dialogs.h"

namespace {

using namespace tooltest;
using meshwright::MainFrame;
using meshwright::State;
namespace RE = ReJIX::RE;

int FormWidth(const MainFrame& f) { return f.Splitter()->sizes().at(1); }

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    meshwright::State() = meshwright::ModelState{};
    frame_ = std::make_unique<MainFrame>();
    frame_->show();
    QApplication::setActiveWindow(frame_.get());
    QApplication::processEvents();
  }
  void TearDown() override { frame_.reset(); }
  std::unique_ptr<MainFrame> frame_;
};

// The form's pane is 250 wide where the form fits in that at its font, and
// as wide as the form where the font makes it wider (the default font here);
// either way it keeps its width across resizes.
TEST_F(FrameTest, StartsReadyWithTheFormPaneKeptAcrossResizes) {
  EXPECT_EQ(frame_->windowTitle(), "Meshwright");
  EXPECT_EQ(frame_->statusBar()->currentMessage(), "Ready");
  EXPECT_TRUE(frame_->statusBar()->isVisible());
  ASSERT_EQ(frame_->Splitter()->count(), 2);
  EXPECT_EQ(frame_->Splitter()->widget(0), frame_->PreviewPane());
  EXPECT_EQ(frame_->Splitter()->widget(1), frame_->View());
  EXPECT_EQ(frame_->Splitter()->handleWidth(), 2);
  EXPECT_TRUE(frame_->Splitter()->opaqueResize());
  const QFont font = QApplication::font();
  QFont small = font;
  small.setPointSize(6);
  for (bool fits : {false, true}) {
    const QFont& f = fits ? small : font;
    SCOPED_TRACE(f.toString().toStdString());
    QApplication::setFont(f);
    frame_ = std::make_unique<MainFrame>();
    frame_->show();
    QApplication::processEvents();
    const int pane = frame_->FormPaneWidth();
    EXPECT_EQ(pane, std::max(250, frame_->View()->FormWidth()));
    if (fits) { EXPECT_EQ(pane, 250) << "the form fits in 250 at a small font"; }
    else EXPECT_GT(pane, 250) << "the default font needs more";
    EXPECT_EQ(FormWidth(*frame_), pane);
    for (int width : {1400, 700, 1024, 800}) {
      SCOPED_TRACE(width);
      frame_->resize(width, 600);
      QApplication::processEvents();
      EXPECT_EQ(FormWidth(*frame_), pane);
      EXPECT_EQ(frame_->Splitter()->sizes().at(0), frame_->Splitter()->contentsRect().width() - pane - 2)
          << "the preview takes the rest";
    }
  }
  QApplication::setFont(font);
  // A menu prompt shows while the item is hovered, then "Ready" is back.
  frame_->statusBar()->showMessage("Create a new document");
  frame_->statusBar()->clearMessage();
  EXPECT_EQ(frame_->statusBar()->currentMessage(), "Ready");
}

TEST_F(FrameTest, ViewCommandsAndTheirChecks) {
  QAction* toolbar = frame_->Action(meshwright::kViewToolbar);
  QAction* status = frame_->Action(meshwright::kViewStatusBar);
  ASSERT_TRUE(toolbar && status);
  // View > Toolbar only moves its own check: its flag starts set while the
  // item starts unchecked.
  EXPECT_FALSE(toolbar->isChecked());
  toolbar->trigger();
  EXPECT_FALSE(toolbar->isChecked());
  EXPECT_TRUE(frame_->Rebar()->isVisible());
  toolbar->trigger();
  EXPECT_TRUE(toolbar->isChecked());
  EXPECT_TRUE(frame_->Rebar()->isVisible());

  EXPECT_TRUE(status->isChecked());
  status->trigger();
  EXPECT_FALSE(status->isChecked());
  EXPECT_FALSE(frame_->statusBar()->isVisible());
  status->trigger();
  EXPECT_TRUE(status->isChecked());
  EXPECT_TRUE(frame_->statusBar()->isVisible());
}

TEST_F(FrameTest, TheMenuIsShownInTheCommandBar) {
  QStringList titles;
  for (QAction* a : frame_->CommandBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&View", "&Help"}));
  EXPECT_TRUE(frame_->CommandBar()->isVisible());
}

// Ctrl+N is handled and does nothing; the other accelerators reach nothing.
TEST_F(FrameTest, AcceleratorsDoNothing) {
  frame_->View()->ShaderCombo()->setFocus();
  QTest::keyClick(frame_.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(frame_->HandledCount(meshwright::kFileNew), 1);
  for (auto key : {Qt::Key_O, Qt::Key_S, Qt::Key_P}) QTest::keyClick(frame_.get(), key, Qt::ControlModifier);
  QTest::keyClick(frame_.get(), Qt::Key_F6);
  QTest::keyClick(frame_.get(), Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_TRUE(frame_->isVisible());
  EXPECT_EQ(State().currentModel, nullptr);
  EXPECT_EQ(frame_->HandledCount(meshwright::kFileNew), 1);
}

TEST_F(FrameTest, AboutBoxIsCentredAndClosesWithOk) {
  QString title, text;
  QPoint centre;
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    title = about->windowTitle();
    if (auto* l = about->findChild<QLabel*>("aboutText")) text = l->text();
    centre = about->frameGeometry().center();
    for (QPushButton* b : about->findChildren<QPushButton*>())
      if (b->text() == "OK") QTest::mouseClick(b, Qt::LeftButton);
  });
  frame_->Action(meshwright::kAppAbout)->trigger();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "OK closed it";
  EXPECT_EQ(title, "About");
  EXPECT_TRUE(text.startsWith("Meshwright Application v1.0")) << text.toStdString();
  EXPECT_LE((centre - frame_->frameGeometry().center()).manhattanLength(), 4);
}

TEST_F(FrameTest, TabWalksTheFormsControls) {
  meshwright::MeshwrightView* v = frame_->View();
  v->Control(meshwright::kShaderList)->setFocus();
  QApplication::processEvents();
  const int order[] = {meshwright::kOpenModel, meshwright::kSaveAsTga, meshwright::kImportAnimation,
                       meshwright::kLoadFromTga, meshwright::kDeleteAnimation, meshwright::kSrgbBox};
  for (int id : order) {
    SCOPED_TRACE(id);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), v->Control(id));
  }
}

TEST_F(FrameTest, ExitClosesTheFrame) {
  frame_->Action(meshwright::kAppExit)->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(frame_->isVisible());
}

TEST_F(FrameTest, CheckBoxesSetTheOptions) {
  meshwright::MeshwrightView* v = frame_->View();
  auto box = [&](int id) { return static_cast<QCheckBox*>(v->Control(id)); };
  EXPECT_FALSE(box(meshwright::kSrgbBox)->isChecked());
  EXPECT_FALSE(box(meshwright::kAxisBox)->isChecked());
  EXPECT_FALSE(box(meshwright::kRotateBox)->isChecked());
  EXPECT_TRUE(box(meshwright::kLoopBox)->isChecked());
  QTest::mouseClick(box(meshwright::kAxisBox), Qt::LeftButton);
  QTest::mouseClick(box(meshwright::kLoopBox), Qt::LeftButton);
  EXPECT_TRUE(State().axisYIsUp);
  EXPECT_FALSE(State().loopAnimation);
  EXPECT_FALSE(State().srgbFrameBuffer);
  EXPECT_FALSE(State().rotateModel);
}

// The form's commands with a GL context and scripted dialogs.
class FormCommandTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    ui::SetDialogs(&dialogs_);
    frame_ = std::make_unique<MainFrame>();
    frame_->show();
    frame_->View()->FillShaderList();
  }
  void TearDown() override {
    frame_.reset();
    ui::SetDialogs(nullptr);
    ToolTest::TearDown();
  }
  void Click(int id) {
    QTest::mouseClick(static_cast<QPushButton*>(frame_->View()->Control(id)), Qt::LeftButton);
  }
  ui::ScriptedDialogs dialogs_;
  std::unique_ptr<MainFrame> frame_;
};

TEST_F(FormCommandTest, ShaderListStartsOnTheSkinnedProgram) {
  QComboBox* c = frame_->View()->ShaderCombo();
  EXPECT_EQ(c->currentText(), "JIX_anim_diffuse_normal");
  for (int i = 0; i < c->count(); ++i) EXPECT_NE(c->itemText(i), "ReJIX_TextureCombiner");
  // A new choice waits for the next Open Model.
  c->setCurrentIndex(c->findText("JIX_anim_diffuse"));
  EXPECT_EQ(frame_->View()->Shaders().SelectedProgram(), RE::ShaderManager::FindProgram("JIX_anim_diffuse"));
  frame_->View()->FillShaderList();
  EXPECT_EQ(c->currentText(), "JIX_anim_diffuse") << "a refill keeps the choice";
}

TEST_F(FormCommandTest, OpenSaveAndLoadThroughTheDialogs) {
  dialogs_.openAnswers = {kStatic};
  Click(meshwright::kOpenModel);
  ASSERT_EQ(dialogs_.opens.size(), 1u);
  ASSERT_EQ(dialogs_.opens[0].filters.size(), 2u);
  EXPECT_EQ(dialogs_.opens[0].filters[0].description, "3D Models");
  EXPECT_EQ(dialogs_.opens[0].filters[0].patterns, "*.fpm;*.obj;*.ms3d;*.md5mesh;*.obj;*.fbx");
  EXPECT_EQ(dialogs_.opens[0].filters[1].patterns, "*.*");
  EXPECT_TRUE(dialogs_.opens[0].mustExist);
  ASSERT_NE(State().currentModel, nullptr);
  EXPECT_TRUE(dialogs_.reports.empty());
  RE::ModelToDraw* opened = State().currentModel;

  // Cancelled dialogs change nothing.
  Click(meshwright::kOpenModel);
  Click(meshwright::kSaveAsTga);
  Click(meshwright::kLoadFromTga);
  EXPECT_EQ(State().currentModel, opened);
  EXPECT_TRUE(dialogs_.reports.empty());

  // A typed name gets the dialog's extension.
  dialogs_.saveAnswers = {Path("pkg")};
  Click(meshwright::kSaveAsTga);
  ASSERT_FALSE(dialogs_.saves.empty());
  EXPECT_EQ(dialogs_.saves.back().defaultExtension, "tga");
  EXPECT_TRUE(dialogs_.saves.back().overwritePrompt);
  EXPECT_EQ(dialogs_.saves.back().filters.at(0).description, "JIX-TGA Model");
  ASSERT_TRUE(fs::exists(Path("pkg.tga")));
  EXPECT_TRUE(dialogs_.questions.empty());

  // "a.png" becomes "a.png.tga"; when that exists, the user is asked.
  dialogs_.saveAnswers = {Path("a.png")};
  Click(meshwright::kSaveAsTga);
  EXPECT_TRUE(fs::exists(Path("a.png.tga")));
  EXPECT_TRUE(dialogs_.questions.empty()) << "nothing to replace yet";
  fs::resize_file(Path("a.png.tga"), 5);
  dialogs_.saveAnswers = {Path("a.png")};
  dialogs_.askAnswers = {false};
  Click(meshwright::kSaveAsTga);
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_NE(dialogs_.questions[0].find("a.png.tga"), std::string::npos);
  EXPECT_EQ(fs::file_size(Path("a.png.tga")), 5u) << "declined: left alone";
  dialogs_.saveAnswers = {Path("a.png")};
  dialogs_.askAnswers = {true};
  Click(meshwright::kSaveAsTga);
  EXPECT_EQ(fs::file_size(Path("a.png.tga")), fs::file_size(Path("pkg.tga")));

  dialogs_.openAnswers = {Path("pkg.tga")};
  Click(meshwright::kLoadFromTga);
  EXPECT_TRUE(dialogs_.reports.empty()) << dialogs_.reports.front().second;
  EXPECT_NE(State().currentModel, nullptr);
  EXPECT_EQ(RE::GetNumOfModels(), 1);
  EXPECT_EQ(dialogs_.opens.back().filters.at(0).patterns, "*.tga");

  // Failures are reported to the user, as failures.
  dialogs_.openAnswers = {Path("a.png")};
  Click(meshwright::kLoadFromTga);
  ASSERT_EQ(dialogs_.reports.size(), 1u);
  dialogs_.openAnswers = {Path("pkg")};
  Click(meshwright::kOpenModel);
  ASSERT_EQ(dialogs_.reports.size(), 2u);
  EXPECT_TRUE(dialogs_.notices.empty());
  EXPECT_NE(State().currentModel, nullptr);
  // A save refused says why in its report, not only on standard error.
  fs::copy_file(Path("pkg.tga"), Path("kept.tga"));
  fs::resize_file(Path("kept.tga"), 7);
  fs::permissions(Path("kept.tga"), fs::perms::owner_read | fs::perms::group_read);
  dialogs_.saveAnswers = {Path("kept.tga")};
  Click(meshwright::kSaveAsTga);
  ASSERT_EQ(dialogs_.reports.size(), 3u);
  EXPECT_EQ(dialogs_.reports[2].second,
            "Cannot write \"" + Path("kept.tga") + "\": " + Path("kept.tga") + " is read-only: not replaced.");
  EXPECT_EQ(fs::file_size(Path("kept.tga")), 7u);
}

// Textures a model names but whose images are not there are told in a
// message, after an Open and after a Load of the package made from it, and
// so are files that are not images. A model whose image sits beside it
// under a foreign path tells nothing.
TEST_F(FormCommandTest, TexturesNotFoundAreToldInTheWindow) {
  const std::string lwo = kModels + "LWO/LWO2/MappingModes/earth_cylindrical_x.lwo";
  dialogs_.openAnswers = {lwo};
  Click(meshwright::kOpenModel);
  ASSERT_NE(State().currentModel, nullptr);
  EXPECT_TRUE(dialogs_.notices.empty()) << dialogs_.notices.front().second;

  // The same file away from its image.
  fs::copy_file(lwo, Path("earth.lwo"));
  dialogs_.openAnswers = {Path("earth.lwo")};
  Click(meshwright::kOpenModel);
  ASSERT_NE(State().currentModel, nullptr) << "the model opens all the same";
  ASSERT_EQ(dialogs_.notices.size(), 1u);
  EXPECT_NE(dialogs_.notices[0].second.find("not found"), std::string::npos) << dialogs_.notices[0].second;
  EXPECT_NE(dialogs_.notices[0].second.find("earthCylindric.jpg"), std::string::npos)
      << dialogs_.notices[0].second;

  dialogs_.saveAnswers = {Path("earth.tga")};
  Click(meshwright::kSaveAsTga);
  ASSERT_EQ(dialogs_.notices.size(), 1u) << dialogs_.notices.back().second;
  dialogs_.openAnswers = {Path("earth.tga")};
  Click(meshwright::kLoadFromTga);
  ASSERT_NE(State().currentModel, nullptr);
  ASSERT_EQ(dialogs_.notices.size(), 2u) << "the package has no image for it either";
  EXPECT_NE(dialogs_.notices[1].second.find("earthCylindric.jpg"), std::string::npos)
      << dialogs_.notices[1].second;

  // A package of the model with its image tells nothing.
  dialogs_.openAnswers = {lwo};
  Click(meshwright::kOpenModel);
  dialogs_.saveAnswers = {Path("whole.tga")};
  Click(meshwright::kSaveAsTga);
  dialogs_.openAnswers = {Path("whole.tga")};
  Click(meshwright::kLoadFromTga);
  EXPECT_EQ(dialogs_.notices.size(), 2u) << dialogs_.notices.back().second;

  // Beside a text file under its image's name: told as a texture not had.
  fs::create_directory(Path("notes"));
  fs::copy_file(lwo, Path("notes/earth.lwo"));
  fs::copy_file(kModels + "OBJ/spider.mtl", Path("notes/earthCylindric.jpg"));
  dialogs_.openAnswers = {Path("notes/earth.lwo")};
  Click(meshwright::kOpenModel);
  ASSERT_NE(State().currentModel, nullptr);
  ASSERT_EQ(dialogs_.notices.size(), 3u);
  EXPECT_NE(dialogs_.notices[2].second.find("are not images"), std::string::npos) << dialogs_.notices[2].second;
  EXPECT_NE(dialogs_.notices[2].second.find("earthCylindric.jpg"), std::string::npos)
      << dialogs_.notices[2].second;
  EXPECT_TRUE(dialogs_.reports.empty()) << "a notice is no failure: " << dialogs_.reports.front().second;
}

// Import Animation refuses files whose animations move nothing of the
// model (their channels name other nodes, or only morph targets) with a
// message; the model keeps its animations and its grid rows.
TEST_F(FormCommandTest, ImportAnimationRefusesAnimationsForOtherNodes) {
  dialogs_.openAnswers = {kSkinned};
  Click(meshwright::kOpenModel);
  ASSERT_NE(State().currentModel, nullptr);
  const std::vector<RE::Animation*> before = State().currentModel->GetModel()->GetAnimations();
  ASSERT_FALSE(before.empty());
  const int rows = frame_->View()->Grid()->Grid().GetCount();
  const std::string others[] = {kModels + "Collada/anims_with_full_rotations_between_keys.DAE",
                                kModels + "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf"};
  for (size_t i = 0; i < std::size(others); ++i) {
    SCOPED_TRACE(others[i]);
    dialogs_.openAnswers = {others[i]};
    Click(meshwright::kImportAnimation);
    ASSERT_EQ(dialogs_.reports.size(), i + 1);
    EXPECT_EQ(dialogs_.reports[i].second,
              "No animation of \"" + others[i] + "\" fits this model: their channels name none of its nodes. "
              "Nothing was added.");
    EXPECT_EQ(State().currentModel->GetModel()->GetAnimations(), before);
    EXPECT_EQ(frame_->View()->Grid()->Grid().GetCount(), rows);
  }
  // The model's own file still adds its animation.
  dialogs_.openAnswers = {kSkinned};
  Click(meshwright::kImportAnimation);
  EXPECT_EQ(dialogs_.reports.size(), std::size(others));
  EXPECT_EQ(State().currentModel->GetModel()->GetAnimations().size(), before.size() * 2);
  EXPECT_EQ(frame_->View()->Grid()->Grid().GetCount(), rows + int(before.size()));
}

// While the reader runs the form shows that it is reading; its Cancel
// stops the reader at once (its bound is a minute away): no report, the
// model shown stays.
TEST_F(FormCommandTest, CancelWhileReadingStopsTheReader) {
  dialogs_.openAnswers = {kStatic};
  Click(meshwright::kOpenModel);
  RE::ModelToDraw* shown = State().currentModel;
  ASSERT_NE(shown, nullptr);
  {
    std::ofstream ply(Path("noend.ply"));
    ply << "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n";
    std::ofstream lws(Path("loads.lws"));
    lws << "LWSC\n3\n\nLoadObjectLayer 1 noend.ply\n";
  }
  bool seen = false;
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    auto* reading = frame_->findChild<QProgressDialog*>("reading");
    if (!reading || !reading->isVisible()) return;
    seen = true;
    for (QPushButton* b : reading->findChildren<QPushButton*>())
      if (b->text() == "Cancel") QTest::mouseClick(b, Qt::LeftButton);
  });
  cancel.start(50);
  dialogs_.openAnswers = {Path("loads.lws")};
  Click(meshwright::kOpenModel);
  cancel.stop();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(dialogs_.reports.empty()) << dialogs_.reports.front().second;
  EXPECT_EQ(State().currentModel, shown);
  EXPECT_EQ(frame_->findChild<QProgressDialog*>("reading"), nullptr) << "gone with the read";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (at build time, without the leak suppressions) needs
  // no platform: Qt's offscreen one keeps its screen to the end.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
