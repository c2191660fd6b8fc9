// The form in the right pane: shader choice, model and package commands,
// preview options, the material list and the property grid.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "shader_list.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QLabel;

namespace meshwright {

class MaterialPanel;
class PropertyGridWidget;
struct Outcome;

// Control identifiers of the form.
enum FormControl : int {
  kOpenModel = 1003,
  kSrgbBox = 1004,
  kAxisBox = 1005,
  kRotateBox = 1006,
  kLoopBox = 1007,
  kShaderList = 1008,
  kImportAnimation = 1009,
  kDeleteAnimation = 1010,
  kSaveAsTga = 1020,
  kLoadFromTga = 1021,
  kPropertyGrid = 1026,
  kMaterialList = 1033,
};

class MeshwrightView : public QWidget {
  Q_OBJECT
 public:
  explicit MeshwrightView(QWidget* parent);
  ~MeshwrightView() override;
  // The control of an identifier (null if none).
  QWidget* Control(int id) const;
  QComboBox* ShaderCombo() const { return shaders_; }
  QComboBox* MaterialCombo() const { return materials_; }
  const ShaderList& Shaders() const { return shaderList_; }
  PropertyGridWidget* Grid() const { return grid_; }
  MaterialPanel* Panel() const { return panel_.get(); }

  // Lists the library's shader programs, keeping the choice on a refill.
  void FillShaderList();

  void OnOpenModel();
  void OnImportAnimation();
  void OnDeleteAnimation();
  void OnSaveAsTga();
  void OnLoadFromTga();
  void OnOptionChanged();
  void OnMaterialSelChange();

  // Dialog units in pixels at the form's font: a quarter of the font's
  // average character width (over the alphabet) across, an eighth of its
  // height down.
  int DluX(int x) const;
  int DluY(int y) const;
  // The form's width at its font.
  int FormWidth() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // A command's message: a failure reported, a success's notice told.
  void Tell(const Outcome& r);
  // Adds a control at a place in dialog units; a control showing a text is
  // never made narrower or lower than the text needs.
  QWidget* Place(QWidget* w, int id, int x, int y, int cx, int cy, bool showsText);
  // Places every control for the current font.
  void LayOut();
  void PlaceGrid();

  struct Placed {
    QWidget* widget;
    int x, y, cx, cy;
    bool showsText;
  };
  std::vector<Placed> placed_;
  int baseX_ = 6, baseY_ = 13;

  QComboBox* shaders_ = nullptr;
  QComboBox* materials_ = nullptr;
  QCheckBox* boxes_[4] = {};
  PropertyGridWidget* grid_ = nullptr;
  std::unique_ptr<MaterialPanel> panel_;
  ShaderList shaderList_;
  bool filling_ = false;
};

}  // namespace meshwright
