// The flipper tweak and testing pages' callbacks (the pages themselves are
// hud::flippersTweaksPage and hud::flippersTestingPage).
#pragma once
#include <cstdint>
#include <string>

#include "hud/menu.h"
#include "physics/flipper_ext_state.h"

namespace menus {

// The chosen flipper's name and the values its rows edit.
extern std::wstring selectedFlipperName;
extern int lastFlipperChoice;
extern FlipperSettings flipperTweakRecord;

// Title of the tweak page: the tester's clamps, then the live flipper values
// pushed into the world.
bool FlippersTweaksTitle();
// The chart rows: edits written into the selected point (or a newly selected
// point loaded), the graph of the selected row drawn, the chart's keys.
bool OnRotationSpeedChartKey(int32_t ownId, int32_t selectedId);
void LoadDefaultRotationSpeedChart(int key);
// The Flipper name line: the choice kept inside the joints; the page's
// values applied to the flipper (same choice) or loaded (new choice).
bool SyncSelectedFlipperTweaks(hud::CMenuBase* item);
void ResetSelectedFlipperTweaks(int key);
bool RefreshTestFlipperChoice(hud::CMenuBase* item);
// Ctrl+C on a flipper or chart row: the set-up script to the clipboard.
bool CopyFlipperSetupScript(int32_t ownId, int32_t selectedId);

}  // namespace menus
