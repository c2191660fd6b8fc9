// Any bytes as a table's settings file (cfg\<table>.cfg) over the built-in
// defaults, as LoadSettings takes it: every slot comes out at the current
// version (or a later one it holds), with no floating-point field that is not a number, a table scale
// that is never 0, and a terminated ball texture name.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "settings/settings.h"

namespace {

template <typename T, std::size_t N>
void CheckFinite(const T (&values)[N]) {
  for (T v : values)
    if (!std::isfinite(v)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SettingsFile defaults = [] {
    SettingsFile builtIn;
    builtIn.Slot(0) = BuiltInDefaultSettings();
    SettingsFile upgraded;
    settings::SettingsFromBytes(nullptr, 0, builtIn, builtIn, upgraded);
    return upgraded;
  }();
  SettingsFile set;
  settings::SettingsFromBytes(data, size, defaults, defaults, set);
  for (int i = 0; i < 3; ++i) {
    const Settings& s = set.Slot(i);
    // A later version than this code knows is kept as it is.
    if (s.version < kSettingsVersion) __builtin_trap();
    CheckFinite(s.staticCam);
    CheckFinite(s.mainLightPos);
    CheckFinite(s.tableScale);
    CheckFinite(s.tableTranslate);
    CheckFinite(s.jitter[0]);
    CheckFinite(s.backboxPlacement);
    CheckFinite(s.colorPipeline);
    CheckFinite(s.ballShadow);
    for (const CameraPreset& p : s.tablePresets) CheckFinite(p.v);
    for (double v : s.tableScale)
      if (v == 0.0) __builtin_trap();
    if (!std::isfinite(s.tableAngle) || !std::isfinite(s.viewExtra) || !std::isfinite(s.ballBrightness))
      __builtin_trap();
    if (std::memchr(s.ballTexture, 0, sizeof s.ballTexture) == nullptr) __builtin_trap();
  }
  return 0;
}
