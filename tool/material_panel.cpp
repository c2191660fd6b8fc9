#include "material_panel.h"

#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <strings.h>

#include "model_state.h"
#include "property_grid_widget.h"
#include "rejix/engine.h"
#include "rejix/tools.h"

namespace meshwright {

namespace RE = ReJIX::RE;
namespace Tools = ReJIX::Tools;

namespace {

constexpr const char* kMaterial = "Material";
constexpr const char* kTextures = "Textures";
constexpr const char* kAnimation = "Animation";

uint32_t Packed(const glm::vec4& linear) {
  return Tools::convertToSRGB(glm::vec3(linear)) & 0x00FFFFFFu;
}

// A texture file as the row shows it: absolute, in this system's form. A
// name that is no file here (relative to the model's folder, or a member of
// a loaded package) is shown as it is.
std::string ShownPath(const char* src) {
  if (!src || !*src) return {};
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(src, ec);
  if (ec || !std::filesystem::exists(p, ec)) return src;
  return p.lexically_normal().string();
}

std::string Duration(float seconds) {
  const long long ms = std::llround(double(seconds) * 1000.0);
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%03lld sec", ms / 1000, ms % 1000);
  return text;
}

}  // namespace

MaterialPanel::MaterialPanel(QComboBox* materials, QPushButton* deleteButton, PropertyGridWidget* grid)
    : materials_(materials), deleteButton_(deleteButton), grid_(grid) {
  grid_->Grid().ResetContent();
  grid_->Grid().Expand();
  grid_->Refresh();
}

void MaterialPanel::FillMaterialList() {
  const ModelState& s = State();
  // Whatever the rows were bound to may be gone now.
  bindings_.clear();
  boundModel_ = nullptr;
  boundIndex_ = -1;
  const QSignalBlocker quiet(materials_);
  materials_->clear();
  rowMaterial_.clear();
  if (!s.currentModel) {
    grid_->Grid().ResetContent();
    grid_->Refresh();
    return;
  }
  const std::vector<RE::PartMaterial*>& mats = s.currentModel->GetMaterials();
  for (int i = 0; i < int(mats.size()); ++i) rowMaterial_.push_back(i);
  // Sorted by name as a sorted list box sorts (case ignored); equal names
  // keep the model's order.
  std::stable_sort(rowMaterial_.begin(), rowMaterial_.end(), [&](int a, int b) {
    return strcasecmp(mats[size_t(a)]->GetName(), mats[size_t(b)]->GetName()) < 0;
  });
  for (int i : rowMaterial_) materials_->addItem(QString::fromUtf8(mats[size_t(i)]->GetName()));
  if (rowMaterial_.empty()) {
    grid_->Grid().ResetContent();
    grid_->Refresh();
    return;
  }
  materials_->setCurrentIndex(0);
  BuildMaterialRows(SelectedMaterial());
}

void MaterialPanel::OnMaterialChanged() { BuildMaterialRows(SelectedMaterial()); }

RE::PartMaterial* MaterialPanel::SelectedMaterial() const {
  const ModelState& s = State();
  if (!s.currentModel) return nullptr;
  const int row = materials_->currentIndex();
  if (row < 0 || row >= int(rowMaterial_.size())) return nullptr;
  const std::vector<RE::PartMaterial*>& mats = s.currentModel->GetMaterials();
  const int i = rowMaterial_[size_t(row)];
  return i < int(mats.size()) ? mats[size_t(i)] : nullptr;
}

RE::PartMaterial* MaterialPanel::BoundMaterial() const {
  const ModelState& s = State();
  if (!s.currentModel || s.currentModel != boundModel_) return nullptr;
  const std::vector<RE::PartMaterial*>& mats = s.currentModel->GetMaterials();
  return boundIndex_ >= 0 && boundIndex_ < int(mats.size()) ? mats[size_t(boundIndex_)] : nullptr;
}

void MaterialPanel::BuildMaterialRows(RE::PartMaterial* material) {
  if (!material) return;
  const ModelState& s = State();
  bindings_.clear();
  PropertyGrid& g = grid_->Grid();
  g.ResetContent();
  boundModel_ = s.currentModel;
  const auto& mats = s.currentModel->GetMaterials();
  boundIndex_ = int(std::find(mats.begin(), mats.end(), material) - mats.begin());

  const RE::ParamsToDraw& p = *material->GetParamsToDraw();
  auto bind = [&](int store, Field f) {
    const PropertyItem* row = g.GetItem(store);
    bindings_.push_back({store, f, -1, -1, {}, row ? row->colour : 0u, row ? row->value : 0.0});
  };
  bind(g.AddItem(PropertyItem::Colour(kMaterial, "Diffuse", Packed(p.Kd))), Field::Kd);
  bind(g.AddItem(PropertyItem::Colour(kMaterial, "Specular", Packed(p.Ks))), Field::Ks);
  bind(g.AddItem(PropertyItem::Colour(kMaterial, "Emission", Packed(p.Ke))), Field::Ke);
  bind(g.AddItem(PropertyItem::Colour(kMaterial, "Rim Color", Packed(p.Rim))), Field::Rim);
  bind(g.AddItem(PropertyItem::Real(kMaterial, "Spec. Exp.", p.Spe.x, 1000, 0.1, 1)), Field::SpecExp);
  bind(g.AddItem(PropertyItem::Real(kMaterial, "Spec. Lev.", p.Spe.y, 100, 0, 0.05)), Field::SpecLevel);
  bind(g.AddItem(PropertyItem::Real(kMaterial, "Spec. Met.", p.Ks.w, 1, 0, 0.05)), Field::Metalness);
  bind(g.AddItem(PropertyItem::Real(kMaterial, "Rim Level", p.Rim.w, 5, 0, 0.005)), Field::RimLevel);
  bind(g.AddItem(PropertyItem::Real(kMaterial, "NMap. Lev.", p.Spe.z, 1, 0, 0.05)), Field::NormalLevel);

  const std::vector<std::string> samplers = material->GetShaderProgramInfo().samplers;
  for (int slot = 0; slot < int(samplers.size()); ++slot) {
    const std::string shown = ShownPath(material->GetTextureSrc(slot));
    const int store = g.AddItem(PropertyItem::File(kTextures, samplers[size_t(slot)], shown, "All Image Files",
                                                   "*.bmp;*.jpg;*.tga;*.png;*.jpeg"));
    bindings_.push_back({store, Field::Texture, slot, -1, shown});
  }

  if (s.currentModel->GetModel()) {
    const std::vector<RE::Animation*>& anims = s.currentModel->GetModel()->GetAnimations();
    for (int i = 0; i < int(anims.size()); ++i) {
      char label[8];
      std::snprintf(label, sizeof label, "\"%c\"", char('A' + i));
      const std::string text = anims[size_t(i)] ? Duration(anims[size_t(i)]->GetDuration()) : "";
      const int store = g.AddItem(PropertyItem::Animation(kAnimation, label, text, i));
      bindings_.push_back({store, Field::Animation, -1, i, {}});
    }
  }
  g.Expand();
  grid_->Refresh();
}

void MaterialPanel::OnGridChanged() {
  ModelState& s = State();
  PropertyGrid& g = grid_->Grid();
  const int current = g.GetCurSel();
  const PropertyItem* item = g.GetItem(current);
  if (item && item->kind == ItemKind::Animation) {
    Tools::dbg::log("play: %d", item->animationIndex);
    s.currentAnimation = item->animationIndex;
    char text[32];
    std::snprintf(text, sizeof text, "Delete Anim \"%c\"", char('A' + item->animationIndex));
    deleteButton_->setText(text);
    s.animationStart = s.sceneClock ? s.sceneClock() : 0.0;
  }
  Tools::dbg::log("PG changed: %d", current);

  RE::PartMaterial* material = BoundMaterial();
  if (!material) return;  // the model the rows were built for is gone
  RE::ParamsToDraw& p = *material->GetParamsToDraw();
  bool textureChanged = false;
  for (Binding& b : bindings_) {
    const PropertyItem* row = g.GetItem(b.store);
    if (!row) continue;
    const bool colourMoved = row->colour != b.shownColour, valueMoved = row->value != b.shownValue;
    b.shownColour = row->colour;
    b.shownValue = row->value;
    auto colour = [&](glm::vec4& target) {
      if (colourMoved) target = glm::vec4(Tools::convertFromSRGB(row->colour), target.w);
    };
    auto real = [&](float& target) {
      if (valueMoved) target = float(row->value);
    };
    switch (b.field) {
      case Field::Kd: colour(p.Kd); break;
      case Field::Ks: colour(p.Ks); break;
      case Field::Ke: colour(p.Ke); break;
      case Field::Rim: colour(p.Rim); break;
      case Field::SpecExp: real(p.Spe.x); break;
      case Field::SpecLevel: real(p.Spe.y); break;
      case Field::Metalness: real(p.Ks.w); break;
      case Field::RimLevel: real(p.Rim.w); break;
      case Field::NormalLevel: real(p.Spe.z); break;
      case Field::Texture:
        // Only a file the user chose: the row shows the stored source in
        // another form, which must not replace it.
        if (row->path != b.shownPath && row->path != material->GetTextureSrc(b.slot)) {
          material->SetTextureSrc(b.slot, row->path.c_str());
          b.shownPath = row->path;
          textureChanged = true;
        }
        break;
      case Field::Animation: break;
    }
  }
  if (textureChanged) {
    // The model's textures stay within their bound: an image past it is
    // left out (and logged) rather than decoded.
    const ModelState& s = State();
    if (s.currentModel) UploadModelTextures(s.currentModel->GetMaterials(), {});
    material->UpdateTextureSet();
    RE::MaterialManager::SendToGPU();
    RE::MaterialManager::FreeRAM();
    RE::Optimize();
  }
}

}  // namespace meshwright
