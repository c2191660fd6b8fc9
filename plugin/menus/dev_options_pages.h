// DEV options (the new renderer's switches and the table authors' tools) and
// JIX Textures, the editor of the per-texture materials that table scripts
// define.
#pragma once
#include <cstdint>

#include "render/router/texture_material.h"

namespace menus {

// The working copy the Textures page's value lines edit; while a texture is
// selected it is written into that texture's record every frame.
extern RE::TextureMaterial textureMaterialEdit;
// The selected entry of the texture line (0 "none"); it is the texture
// list's own selection, so rebuilding the list sets it back to "none".
int32_t& TextureSelection();

// Enter of the link to JIX Textures: "none" selected and the material to be
// loaded anew by the page hook.
void OnTexturesOpen(int32_t id);
// Title hook of JIX Textures: keeps the texture line's choices to the
// renderer's list, loads a newly selected texture's material, applies the
// edits of the selected one, and copies its script on Ctrl+C. True.
bool TexturesPageHook();

// Exactly one camera animation editor is offered: the desktop one outside
// arcade mode, the cabinet one in it; neither while a tracker plug-in draws
// the view itself.
bool IsDesktopCameraMode();
bool IsCabinetCameraMode();

}  // namespace menus
