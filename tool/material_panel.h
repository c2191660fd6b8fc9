// The material panel: lists the current model's materials (combo 1033,
// sorted by name), shows the chosen one's colours, numbers and textures and
// the model's animations as grid rows, writes every edit back into the
// library's material data, and plays the animation chosen in the grid.
//
// Rows are bound by field and by the material they were built for, never
// by address: a grid left over from a removed model writes nothing.
#pragma once

#include <string>
#include <vector>

#include "rejix/model.h"

class QComboBox;
class QPushButton;

namespace meshwright {

class PropertyGridWidget;

class MaterialPanel {
 public:
  // What a row edits.
  enum class Field { Kd, Ks, Ke, Rim, SpecExp, SpecLevel, Metalness, RimLevel, NormalLevel, Texture, Animation };

  MaterialPanel(QComboBox* materials, QPushButton* deleteButton, PropertyGridWidget* grid);

  // The model changed (opened, loaded, removed, animations changed): lists
  // its materials and shows the first; without a model, empties the list
  // and the grid.
  void FillMaterialList();
  // Another row of the material list was chosen.
  void OnMaterialChanged();
  // The material of the selected row; null without a model or selection.
  ReJIX::RE::PartMaterial* SelectedMaterial() const;
  void BuildMaterialRows(ReJIX::RE::PartMaterial* material);
  // A grid row was edited.
  void OnGridChanged();

  // Material list row -> index in the model's material list.
  const std::vector<int>& RowMaterials() const { return rowMaterial_; }

 private:
  struct Binding {
    int store = -1;
    Field field = Field::Kd;
    int slot = -1;          // texture rows
    int animation = -1;     // animation rows
    std::string shownPath;  // texture rows: the path the row was built with
    // Colour and number rows: what the row showed when last written. Only a
    // row whose value moved is written: a colour goes through 8-bit sRGB on
    // its way into the row, and writing it back would move it slightly.
    uint32_t shownColour = 0;
    double shownValue = 0;
  };
  ReJIX::RE::PartMaterial* BoundMaterial() const;

  QComboBox* materials_;
  QPushButton* deleteButton_;
  PropertyGridWidget* grid_;
  std::vector<int> rowMaterial_;
  std::vector<Binding> bindings_;
  // The material the rows were built for: the model and its index there.
  const ReJIX::RE::ModelToDraw* boundModel_ = nullptr;
  int boundIndex_ = -1;
};

}  // namespace meshwright
