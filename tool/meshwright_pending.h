// Meshwright pieces not built yet; each names the feature that replaces it.
#pragma once

#include <QListWidget>

#include "model_state.h"

namespace meshwright {
class MeshwrightView;
}

namespace meshwright::pending {

// Preview frame rendering: orders the draw list (opaque first, then by
// program, vertex block and textures) so runs batch into one draw call.
// Until it is built the list keeps the model's own mesh order.
inline void SortDrawList(ModelState&) {}

// Property grid control, its widget: draws a PropertyGrid's rows (the
// behaviour is built, property_grid.h) and feeds it mouse, keys and focus.
// Until it is built, list box 1026 stays a plain, empty list box.
inline QWidget* MakePropertyGrid(QWidget* form) { return new QListWidget(form); }

// Material panel: lists the current model's materials in combo 1033 and
// shows the selected one in the grid; called when the model changes and
// when another material is chosen.
inline void FillMaterialList(MeshwrightView*) {}
inline void ShowMaterial(MeshwrightView*) {}

}  // namespace meshwright::pending
