// The basic menu: the root page while the basic-menu setting is on. Its
// sliders and choices are translated into the detailed settings every frame
// the page is drawn (by the hooks below), on the basic menu's own settings
// record.
#pragma once
#include <cstdint>

namespace menus {

// The post-processing plug-in's values (menu id 0x4001) that the Bloom and
// SSAO lines drive; the plug-in loader keeps them as the plug-in adds its
// items. Null while no such plug-in is loaded.
struct PostProcessPluginValues {
  int32_t* enabled = nullptr;
  double* gamma = nullptr;
  double* blurScale = nullptr;
  double* blurStrength = nullptr;
  double* blurAmount = nullptr;
  int32_t* mode = nullptr;  // the SSAO "Mode:" choice
  int32_t* type = nullptr;  // the SSAO "Type:" choice
};
extern PostProcessPluginValues postProcessPlugin;

// Page values. A slider at -4 or below is not set; a copy below -2.9 (or a
// negative choice copy) was never applied.
extern double basicBrightness, basicDayNight, basicReflections;
extern double lastBrightness, lastDayNight, lastReflections;
extern double specularFactor;
extern double basicAspect, lastAspect;
extern int32_t basicModeChoice;
extern int32_t bloomChoice, lastBloomChoice;
extern int32_t ssaoChoice, lastSsaoChoice;
extern double basicCamReal[3];

// The bloom presets: enabled, Gamma, BlurScale, BlurStrength, BlurAmount.
extern const double kBloomPresets[4][5];

// The Menu type choice of the Options page (its page defines it).
extern int32_t menuTypeChoice;
// The Light System hook of the Lights page (its page defines it): may open
// the New Renderer prompt.
bool SyncLightSystem();

// Hooks of the page's lines; each returns whether its line shows.
bool ApplyBrightness();
bool ApplyDayNightBalance();
bool ApplyLightsReflections();
bool ApplyBasicMode();
bool SyncBloomPreset();
bool SyncSsaoChoice();
bool ApplyTableAspect();
bool BackboxVisibleHook();
bool BackboxPresetValuesHook();
bool BackboxManualValuesHook();

// The sliders back to "not set" (after the settings resets and at rendering
// start); on the basic menu's record the light values are derived again.
void ResetLightSliders();

}  // namespace menus
