// Lights and Post & Pre processing: page variables and the hooks other
// pages share (the basic menu's Mode line runs SyncLightSystem).
#pragma once
#include <cstdint>

namespace menus {

// The Preset line's choice (0 custom, 1..5 a preset) and its value in the
// previous frame.
extern int32_t lightsPresetChoice;
extern int32_t lastLightsPresetChoice;
// The light system as SyncLightSystem saw it last (-1 before its first run).
extern int32_t lastLightSystem;

// The five light presets: light size, diffuse, specular, ambient, the main
// light's attenuation (constant, linear, quadratic), the table lights'.
constexpr int kLightPresetCount = 5;
constexpr int kLightPresetValues = 10;
extern const double lightPresets[kLightPresetCount][kLightPresetValues];

// Preset line: shows the preset whose values are in force, or writes the
// one the player chose. True.
bool SyncLightsPreset();
// Light System lines: the desktop keeps to the host's lights or the new
// renderer; stepping to the new renderer while it cannot run opens the
// prompt; a forbidden new renderer falls back to the host's lights. True.
bool SyncLightSystem();
bool LightLockedHook();
bool LightUnlockedHook();
// While the new renderer draws this frame (and runs in this context).
bool NewRendererDrawsHook();
bool NewRendererNotDrawingHook();

// The Shadow Maps page's light list: the selected light (its Map line) and
// whether its maps keep the flippers (set when the page opens).
extern int32_t shadowLightIndex;
extern int32_t shadowMapsKeepFlippers;
// Rebuilds the page's Map line (user id 0x7001) from the table's lights.
void RefreshShadowMapChoices();
// Enter callback of the link that opens the page: fresh choices, the first
// light selected, the flipper setting taken from the shadow module.
void OnOpenShadowMaps(int32_t id);
// Lights the selected light of the list and puts the other listed lights
// out, so the author sees which one is edited.
void HighlightSelectedLight();

}  // namespace menus
