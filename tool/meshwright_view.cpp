#include "meshwright_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <chrono>
#include <cmath>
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

// Shown while the model reader runs (after half a second: most files are
// read sooner), with a Cancel that stops the reader. The window is modal:
// the preview goes on drawing, the form waits.
class ReadingWindow {
 public:
  ReadingWindow(QWidget* owner, const std::string& path)
      : dialog_(QString::fromStdString("Reading \"" + std::filesystem::path(path).filename().string() + "\"..."),
                "Cancel", 0, 0, owner) {
    dialog_.setObjectName("reading");
    dialog_.setWindowTitle("Meshwright");
    dialog_.setWindowModality(Qt::WindowModal);
    dialog_.setMinimumDuration(500);
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
  }
  // For the reader's wait: false once Cancel was pressed. Events are served
  // every few milliseconds however often it is asked, and never for longer
  // than the work had since: a preview frame that takes long (a model of
  // many meshes) slows the work by half at most.
  std::function<bool()> KeepReading() {
    return [this] {
      const auto now = std::chrono::steady_clock::now();
      if (now - served_ >= std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(5), serving_)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        served_ = std::chrono::steady_clock::now();
        serving_ = served_ - now;
      }
      return !dialog_.wasCanceled();
    };
  }

 private:
  QProgressDialog dialog_;
  std::chrono::steady_clock::duration serving_{};
  std::chrono::steady_clock::time_point served_{};
};

}  // namespace

MeshwrightView::MeshwrightView(QWidget* parent) : QWidget(parent) {
  setObjectName("form");
  shaders_ = new QComboBox(this);
  Place(shaders_, kShaderList, 7, 7, 143, 12, false);
  Place(new QPushButton("Open Model", this), kOpenModel, 6, 24, 66, 14, true);
  Place(new QPushButton("Save as TGA", this), kSaveAsTga, 78, 24, 72, 14, true);
  Place(new QPushButton("Import Animation", this), kImportAnimation, 7, 42, 66, 14, true);
  Place(new QPushButton("Load from TGA", this), kLoadFromTga, 77, 42, 72, 14, true);
  Place(new QPushButton("Delete Anim \"A\"", this), kDeleteAnimation, 7, 60, 66, 14, true);
  const char* labels[4] = {"sRGB Frame Buffer", "axis Y is UP", "rotate model", "play animation in loop"};
  const int widths[4] = {80, 54, 58, 106};
  for (int i = 0; i < 4; ++i) {
    boxes_[i] = new QCheckBox(labels[i], this);
    Place(boxes_[i], kSrgbBox + i, 7, 80 + 12 * i, widths[i], 10, true);
    connect(boxes_[i], &QCheckBox::clicked, this, [this] { OnOptionChanged(); });
  }
  auto* label = new QLabel("Material", this);
  label->setObjectName("materialLabel");
  Place(label, 0, 7, 130, 26, 8, true);
  materials_ = new QComboBox(this);
  Place(materials_, kMaterialList, 7, 141, 141, 12, false);
  grid_ = new PropertyGridWidget(this);
  Place(grid_, kPropertyGrid, kGridX, kGridY, kGridW, kGridH, false);
  LayOut();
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
  State().onModelChanged = [this] { panel_->FillMaterialList(); };
}

MeshwrightView::~MeshwrightView() { State().onModelChanged = nullptr; }

QWidget* MeshwrightView::Place(QWidget* w, int id, int x, int y, int cx, int cy, bool showsText) {
  if (id) w->setProperty("controlId", id);
  placed_.push_back({w, x, y, cx, cy, showsText});
  return w;
}

int MeshwrightView::DluX(int x) const { return x * baseX_ / 4; }
int MeshwrightView::DluY(int y) const { return y * baseY_ / 8; }
int MeshwrightView::FormWidth() const { return DluX(kFormW); }

void MeshwrightView::LayOut() {
  // The form was drawn in dialog units of one font; the units follow the
  // font shown here, so its texts take the room they took there.
  const QFontMetrics fm = fontMetrics();
  const int alphabet = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseX_ = std::max(1, int(std::lround(alphabet / 52.0)));
  baseY_ = std::max(1, fm.height());
  for (const Placed& p : placed_) {
    int w = DluX(p.cx), h = DluY(p.cy);
    // Another font's letters may run wider than its average: a text is
    // never cut.
    const QSize need = p.widget->sizeHint();
    if (p.showsText) w = std::max(w, need.width());
    h = std::max(h, need.height());
    p.widget->setGeometry(DluX(p.x), DluY(p.y), w, h);
  }
  PlaceGrid();
  setMinimumSize(FormWidth() / 2, DluY(kGridY) + 40);
  updateGeometry();
}

QWidget* MeshwrightView::Control(int id) const {
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->property("controlId").toInt() == id) return w;
  return nullptr;
}

void MeshwrightView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  PlaceGrid();
}

void MeshwrightView::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::FontChange) LayOut();
}

void MeshwrightView::PlaceGrid() {
  const int right = DluX(kFormW) - DluX(kGridX + kGridW);
  const int bottom = DluY(kFormH) - DluY(kGridY + kGridH);
  grid_->setGeometry(DluX(kGridX), DluY(kGridY), std::max(1, width() - DluX(kGridX) - right),
                     std::max(1, height() - DluY(kGridY) - bottom));
}

void MeshwrightView::Tell(const Outcome& r) {
  if (r.message.empty()) return;
  if (r.ok)
    ui::CurrentDialogs().Inform(Owner(this), "Meshwright", r.message);
  else
    ui::CurrentDialogs().Report(Owner(this), "Meshwright", r.message);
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
  Outcome r;
  {
    ReadingWindow reading(Owner(this), *path);
    r = OpenModel(*path, program, name ? name : "", reading.KeepReading());
  }  // gone before the outcome is told
  Tell(r);
}

void MeshwrightView::OnImportAnimation() {
  auto path = ui::CurrentDialogs().OpenFile(Owner(this), {ModelFilters(), true});
  if (!path) return;
  Outcome r;
  {
    ReadingWindow reading(Owner(this), *path);
    r = ImportAnimation(*path, reading.KeepReading());
  }
  Tell(r);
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
  Tell(r);
}

void MeshwrightView::OnLoadFromTga() {
  auto path = ui::CurrentDialogs().OpenFile(Owner(this), {PackageFilters(), true});
  if (!path) return;
  Outcome r;
  {
    ReadingWindow reading(Owner(this), *path);
    r = LoadModelPackage(*path, reading.KeepReading());
  }
  Tell(r);
}

}  // namespace meshwright
