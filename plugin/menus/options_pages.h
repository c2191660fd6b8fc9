// Options, Postprocessing and the New Renderer prompt: page variables and
// hooks that lines on other pages share.
#pragma once
#include <cstdint>

namespace menus {

// The choice of every "Menu type" line: 0 Basic, 1 Advanced, -1 take it from
// the cabinet record's basic-menu setting.
extern int32_t menuTypeChoice;
// The choice of every two-choice "New Renderer state" line: 0 forbidden,
// 1 allowed.
extern int32_t newRendererChoice;
// The basic menu's Mode choice (its page defines it); forbidding the new
// renderer sets it to 1 (FP 2).
extern int32_t basicModeChoice;

// Menu type: derives the choice when unset, else writes the basic-menu
// setting from it. True.
bool SyncMenuType();
// New Renderer state: a choice the player stepped is stored through
// AllowNewRenderer; then the line shows the record's state again. True.
bool SyncNewRendererChoice();
// Force Arcade Mode lines: shown only while the host's camera stays put.
bool HostCameraStaticHook();
// Postprocessing switch: the standard post-processing values become the
// new renderer's while it is the light system. True.
bool ApplyPostprocessToNewRenderer();
// The prompt's restart lines: while the new renderer does not run in this
// rendering context.
bool NewRendererNotActiveHook();
// The prompt's answers: back to the line that opened it, root re-chosen.
void OnAllowNewRenderer(int key);
void OnForbidNewRenderer(int key);

}  // namespace menus
