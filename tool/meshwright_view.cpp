#include "meshwright_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "material_panel.h"
#include "model_state.h"
#include "package_file.h"
#include "property_grid_widget.h"
#include "rejix/shaders.h"
#include "ui/dialogs.h"

namespace meshwright {

namespace {

// Form size in dialog units; the grid keeps its distance to the right and
// bottom edges.
constexpr int kFormW = 155, kFormH = 321;
constexpr int kGridX = 7, kGridY = 157, kGridW = 141, kGridH = 159;

const std::vector<ui::FileFilter>& ModelFilters() {
  static const std::vector<ui::FileFilter> f = {
      {"3D Models", "*.fpm;*.obj;*.ms3d;*.md5mesh;*.obj;*.fbx"}, {"All Files", "*.*"}};
  return f;
}

const std::vector<ui::FileFilter>& PackageFilters() {
  static const std::vector<ui::FileFilter> f = {{"JIX-TGA Model", "*.tga"}};
  return f;
}

QWidget* Owner(QWidget* self) {
  QWidget* w = QApplication::activeWindow();
  return w ? w : self->window();
}

}  // namespace

MeshwrightView::MeshwrightView(QWidget* parent) : QWidget(parent) {
  setObjectName("form");
  shaders_ = new QComboBox(this);
  Place(shaders_, kShaderList, 7, 7, 143, 12);
  Place(new QPushButton("Open Model", this), kOpenModel, 6, 24, 66, 14);
  Place(new QPushButton("Save as TGA", this), kSaveAsTga, 78, 24, 72, 14);
  Place(new QPushButton("Import Animation", this), kImportAnimation, 7, 42, 66, 14);
  Place(new QPushButton("Load from TGA", this), kLoadFromTga, 77, 42, 72, 14);
  Place(new QPushButton("Delete Anim \"A\"", this), kDeleteAnimation, 7, 60, 66, 14);
  const char* labels[4] = {"sRGB Frame Buffer", "axis Y is UP", "rotate model", "play animation in loop"};
  const int widths[4] = {80, 54, 58, 106};
  for (int i = 0; i < 4; ++i) {
    boxes_[i] = new QCheckBox(labels[i], this);
    Place(boxes_[i], kSrgbBox + i, 7, 80 + 12 * i, widths[i], 10);
    connect(boxes_[i], &QCheckBox::clicked, this, [this] { OnOptionChanged(); });
  }
  auto* label = new QLabel("Material", this);
  label->setGeometry(DluX(7), DluY(130), DluX(26), DluY(8));
  materials_ = new QComboBox(this);
  Place(materials_, kMaterialList, 7, 141, 141, 12);
  grid_ = new PropertyGridWidget(this);
  Place(grid_, kPropertyGrid, kGridX, kGridY, kGridW, kGridH);
  panel_ = std::make_unique<MaterialPanel>(materials_, static_cast<QPushButton*>(Control(kDeleteAnimation)), grid_);
  connect(grid_, &PropertyGridWidget::itemChanged, this, [this](int) { panel_->OnGridChanged(); });

  // The boxes start from the model state.
  const ModelState& s = State();
  boxes_[0]->setChecked(s.srgbFrameBuffer);
  boxes_[1]->setChecked(s.axisYIsUp);
  boxes_[2]->setChecked(s.rotateModel);
  boxes_[3]->setChecked(s.loopAnimation);

  auto button = [this](int id) { return static_cast<QPushButton*>(Control(id)); };
  connect(button(kOpenModel), &QPushButton::clicked, this, [this] { OnOpenModel(); });
  connect(button(kImportAnimation), &QPushButton::clicked, this, [this] { OnImportAnimation(); });
  connect(button(kDeleteAnimation), &QPushButton::clicked, this, [this] { OnDeleteAnimation(); });
  connect(button(kSaveAsTga), &QPushButton::clicked, this, [this] { OnSaveAsTga(); });
  connect(button(kLoadFromTga), &QPushButton::clicked, this, [this] { OnLoadFromTga(); });
  connect(shaders_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int row) {
    if (filling_) return;
    shaderList_.selected = row;
    OnOptionChanged();
  });
  connect(materials_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
    if (!filling_) OnMaterialSelChange();
  });
  setMinimumSize(DluX(kFormW) / 2, DluY(kGridY) + 40);
  State().onModelChanged = [this] { panel_->FillMaterialList(); };
}

MeshwrightView::~MeshwrightView() { State().onModelChanged = nullptr; }

QWidget* MeshwrightView::Place(QWidget* w, int id, int x, int y, int cx, int cy) {
  w->setProperty("controlId", id);
  w->setGeometry(DluX(x), DluY(y), DluX(cx), DluY(cy));
  return w;
}

QWidget* MeshwrightView::Control(int id) const {
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->property("controlId").toInt() == id) return w;
  return nullptr;
}

void MeshwrightView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int right = DluX(kFormW) - DluX(kGridX + kGridW);
  const int bottom = DluY(kFormH) - DluY(kGridY + kGridH);
  grid_->setGeometry(DluX(kGridX), DluY(kGridY), std::max(1, width() - DluX(kGridX) - right),
                     std::max(1, height() - DluY(kGridY) - bottom));
}

void MeshwrightView::Report(const std::string& message) {
  ui::CurrentDialogs().Report(Owner(this), "Meshwright", message);
}

void MeshwrightView::FillShaderList() {
  std::optional<int> previous;
  if (!shaderList_.rows.empty()) previous = shaderList_.SelectedProgram();
  shaderList_ = BuildShaderList(LibraryProgramNames(), previous);
  filling_ = true;
  shaders_->clear();
  for (const std::string& r : shaderList_.rows) shaders_->addItem(QString::fromStdString(r));
  shaders_->setCurrentIndex(shaderList_.selected);
  filling_ = false;
}

void MeshwrightView::OnOptionChanged() {
  ModelState& s = State();
  s.srgbFrameBuffer = boxes_[0]->isChecked();
  s.axisYIsUp = boxes_[1]->isChecked();
  s.rotateModel = boxes_[2]->isChecked();
  s.loopAnimation = boxes_[3]->isChecked();
}

void MeshwrightView::OnMaterialSelChange() {
  OnOptionChanged();
  panel_->OnMaterialChanged();
}

void MeshwrightView::OnOpenModel() {
  auto path = ui::CurrentDialogs().OpenFile(Owner(this), {ModelFilters(), true});
  if (!path) return;
  const int program = shaderList_.SelectedProgram();
  const char* name = ReJIX::RE::ShaderManager::FindProgramName(program);
  const Outcome r = OpenModel(*path, program, name ? name : "");
  if (!r.message.empty()) Report(r.message);
}

void MeshwrightView::OnImportAnimation() {
  auto path = ui::CurrentDialogs().OpenFile(Owner(this), {ModelFilters(), true});
  if (!path) return;
  const Outcome r = ImportAnimation(*path);
  if (!r.message.empty()) Report(r.message);
}

void MeshwrightView::OnDeleteAnimation() { DeleteAnimation(); }

void MeshwrightView::OnSaveAsTga() {
  auto chosen = ui::CurrentDialogs().SaveFile(Owner(this), {PackageFilters(), "tga", true});
  if (!chosen) return;
  const std::string path = PackagePathFor(*chosen);
  // The dialog asked about the name it was given; a name we extended may
  // name another file that exists.
  std::error_code ec;
  if (path != *chosen && std::filesystem::exists(path, ec) &&
      !ui::CurrentDialogs().Ask(Owner(this), "Save as TGA",
                                "\"" + path + "\" already exists.\nDo you want to replace it?"))
    return;
  const Outcome r = SaveModelPackage(path, kPackagePixel);
  if (!r.message.empty()) Report(r.message);
}

void MeshwrightView::OnLoadFromTga() {
  auto path = ui::CurrentDialogs().OpenFile(Owner(this), {PackageFilters(), true});
  if (!path) return;
  const Outcome r = LoadModelPackage(*path);
  if (!r.message.empty()) Report(r.message);
}

}  // namespace meshwright
