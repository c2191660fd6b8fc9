// Connects the settings code to the parts of JIX it calls back into.
#include <cmath>

#include "hub/hub_steps.h"
#include "render/shadows/ball_shadows.h"
#include "settings/settings.h"
#include "hud/messages.h"
#include "tracking/view.h"

namespace {

void ShowSettingsMessage(const char* text, float x, float y, float scale, int ms) {
  hud::PushMessage(static_cast<int>(x), static_cast<int>(y), scale, false,
                   static_cast<unsigned>(ms), text);
}

// The version-3 upgrade's factor; 1 while the view has no size or table to
// fit (a ratio of zeros would wipe the table scale).
double FitScaleRatio() {
  const double withOffset = view::GetFitScale(), without = view::GetFitScaleNoOffset();
  return withOffset > 0.0 && without > 0.0 && std::isfinite(withOffset / without) ? withOffset / without : 1.0;
}

// The ball shadows' values in force: radius soft, radius hard, dark level
// (the live ones once the shadows took them up, the script's before) and the
// max level above the playfield.
void BallShadowValues(float out[4]) {
  const ballshadows::Settings& s = ballshadows::LiveSettings;
  out[0] = s.initialised ? s.radiusSoft : s.scriptSoft;
  out[1] = s.initialised ? s.radiusHard : s.scriptHard;
  out[2] = s.initialised ? s.darkLevel : s.scriptDark;
  out[3] = s.maxLevel;
}

// Dynamic initialisation: the hooks themselves are constant-initialised, so
// this runs after them whatever the order of the files.
const bool g_wired = [] {
  settings::hooks.showMessage = &ShowSettingsMessage;
  settings::hooks.resetLightSliders = &ResetLightSliders;
  settings::hooks.applyLightsReflections = [] { menus::ApplyLightsReflections(); };
  settings::hooks.applyDayNightBalance = [] { menus::ApplyDayNightBalance(); };
  settings::hooks.fitScaleRatio = &FitScaleRatio;
  settings::hooks.ballShadowValues = &BallShadowValues;
  return true;
}();

}  // namespace
