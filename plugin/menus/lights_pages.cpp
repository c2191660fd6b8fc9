// Lights and Post & Pre processing.
#include "menus/lights_pages.h"

#include <cmath>
#include <string>
#include <vector>

#include "elements/host_element_wrappers.h"  // RE::IBulb

#include "hud/menu.h"
#include "hud/navigation.h"
#include "menus/menu_hooks.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "render/router/routed_gl.h"  // RE::DrawsThisFrame, RE::RendererModeAtReset
#include "render/shadows/shadow_script.h"
#include "render/shadows/shadows_on_playfield.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"
#include "tracking/stereo_output.h"

namespace menus {

int32_t lightsPresetChoice = 0;
int32_t lastLightsPresetChoice = 0;
int32_t lastLightSystem = -1;
int32_t shadowLightIndex = 0;
int32_t shadowMapsKeepFlippers = 0;

const double lightPresets[kLightPresetCount][kLightPresetValues] = {
    {1.0, 1.0, 0.75, 0.125, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0},    // default
    {1.0, 1.0, 0.5, 0.25, 1.0, 0.0, 0.0, 3.0, 0.0, 1.0},      // Day
    {1.0, 2.0, 1.5, 0.05, 1.0, 0.0, 0.0, 5.0, 0.0, 2.0},      // Bright Day
    {1.0, 0.6, 0.75, 0.075, 1.0, 0.0, 0.0, 0.2, 0.0, 1.0},    // Night
    {1.0, 0.2, 1.5, 0.025, 1.0, 0.0, 0.0, 0.066, 0.0, 0.333}, // Dark Night
};

namespace {

const char* kLightSystems[] = {"JIX initial release >", "< New Light System >", "< FP Original >",
                               "< New Renderer"};
const char* kOffOn[] = {"#cf22#off >", "#c2f2#< on"};
const char* kPresets[] = {"custom >", "default >", "< Day >", "< Bright Day >", "< Night >", "< Dark Night"};

// The ten preset values of the live record, in preset order.
double* PresetField(Settings& s, int i) {
  double* const fields[kLightPresetValues] = {
      &s.lightSize,       &s.lightDiffuse,    &s.lightSpecular,   &s.ambient,         &s.attenuation1[0],
      &s.attenuation1[1], &s.attenuation1[2], &s.attenuation2[0], &s.attenuation2[1], &s.attenuation2[2]};
  return fields[i];
}

// The highest-numbered preset (1..5) whose values are in force, else 0.
int DetectLightsPreset(Settings& s) {
  int found = 0;
  for (int row = 0; row < kLightPresetCount; ++row) {
    double difference = 0.0;
    for (int i = 0; i < kLightPresetValues; ++i) difference += std::fabs(*PresetField(s, i) - lightPresets[row][i]);
    if (difference < 0.0001) found = row + 1;
  }
  return found;
}

void ResetMainLight(int key) { JIX::ResetMainLightDefaults(key); }

}  // namespace

bool SyncLightsPreset() {
  Settings& s = LiveSettings;
  if (lightsPresetChoice == lastLightsPresetChoice) {
    lightsPresetChoice = lastLightsPresetChoice = DetectLightsPreset(s);
    return true;
  }
  if (lightsPresetChoice > 0 && lightsPresetChoice <= kLightPresetCount)
    for (int i = 0; i < kLightPresetValues; ++i) *PresetField(s, i) = lightPresets[lightsPresetChoice - 1][i];
  lastLightsPresetChoice = lightsPresetChoice;
  return true;
}

bool SyncLightSystem() {
  int32_t& system = LiveSettings.lightSystem;
  if (!ArcadeModeHook() && system < 2) system = 2;
  const bool allowed = NewRendererAllowed(LiveReality);
  if (lastLightSystem >= 0 && lastLightSystem <= 2 && system == 3 && (!allowed || RE::RendererModeAtReset == 0))
    hud::OpenNewRendererPrompt();
  else if (!allowed && system == 3)
    system = 2;
  lastLightSystem = system;
  return true;
}

bool LightLockedHook() { return LiveSettings.lockLightPosition == 1; }
bool LightUnlockedHook() { return LiveSettings.lockLightPosition == 0; }

bool NewRendererDrawsHook() { return RE::DrawsThisFrame && RE::RendererModeAtReset != 0; }
bool NewRendererNotDrawingHook() { return !NewRendererDrawsHook(); }

void RefreshShadowMapChoices() {
  constexpr int32_t kMapLineId = 0x7001;
  hud::CMenuSwitchMenu* line = nullptr;
  hud::WalkPage(hud::shadowMapsPage, [&](int, hud::CMenuBase* item) {
    if (item->id != kMapLineId) return true;
    line = dynamic_cast<hud::CMenuSwitchMenu*>(item);
    return false;
  });
  if (!line) return;
  BuildLightListPage();
  // The line keeps pointers into its own copy: the light list rebuilds its
  // labels whenever the shadow page asks.
  static std::vector<std::string> labels;
  static std::vector<const char*> choices;
  labels = g_LightList.choices;
  choices.clear();
  for (const std::string& label : labels) choices.push_back(label.c_str());
  line->SetChoices(choices.data(), int(choices.size()));
}

void OnOpenShadowMaps(int32_t) {
  RefreshShadowMapChoices();
  shadowLightIndex = 0;
  shadowMapsKeepFlippers = g_ShadowsOnPlayfield->GetRemoveFlippers() ? 0 : 1;
}

void HighlightSelectedLight() {
  const std::vector<LightListEntry>& entries = g_LightList.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto* bulb = static_cast<RE::IBulb*>(entries[i].hostObject);
    if (!bulb) continue;
    if (int32_t(i) == shadowLightIndex)
      bulb->On();
    else
      bulb->Off();
  }
}

}  // namespace menus

using namespace menus::items;

namespace {
Settings& S = LiveSettings;
RealitySettings& R = LiveReality;
constexpr const char* kLightSystemLine = "\\-7#2\\#-Light System:#r165##+ #cfff#%s";
constexpr const char* kLightSystemHelp = "#-#-#caaa#Help:\n#-Choose one of lightning model.";
constexpr const char* kFasterHelp = "LEFT/RIGHT change value, SHIFT+LEFT/RIGTH - faster";
}  // namespace

hud::CMenuBase* hud::lightsPage[] = {
    Info("Lights#m350#", menus::CopyLightsScriptHook),
    Back("back to previous menu#m350#"),
    Choice(kLightSystemLine, &S.lightSystem, menus::kLightSystems, false, kLightSystemHelp, menus::SyncLightSystem),
    Choice("#-Lock light position:#r165##+ #cfff#%s", &S.lockLightPosition, menus::kOffOn, false,
           "#-#-#caaa#Help:\n#-#caaa#Set main light position same as camera."),
    Info("\\-7#2\\#caaa##-Light source position#m350#"),
    Info("#-X:#r165##+ #cfff##c777#Locked", menus::LightLockedHook),
    Info("#-Y:#r165##+ #cfff##c777#Locked", menus::LightLockedHook),
    Info("#-Z:#r165##+ #cfff##c777#Locked", menus::LightLockedHook),
    // The position holds x, then z, then y.
    Number("#-X:#r165##+ #cfff#%.1f", &S.mainLightPos[0], 1.0, 50.0, nullptr, menus::LightUnlockedHook),
    Number("#-Y:#r165##+ #cfff#%.1f", &S.mainLightPos[2], 1.0, 50.0, nullptr, menus::LightUnlockedHook),
    Number("#-Z:#r165##+ #cfff#%.1f", &S.mainLightPos[1], 1.0, 50.0, nullptr, menus::LightUnlockedHook),
    Choice("\\-7#2\\#-Preset:#r165##+ #cfff#%s", &menus::lightsPresetChoice, menus::kPresets, false,
           "My subiective presets for below options", menus::SyncLightsPreset),
    Info("\\-7#2\\#caaa##-Light source params#m350#"),
    Number("#-Size:#r165##+ #cfff#%.3f", &S.lightSize, 0.001, 0.2,
           "#caaa#Size of \"bulb\". Used to make light spots bigger or smaller.\nDefault: 1.0"),
    Number("#-Diffuse:#r165##+ #cfff#%.3f", &S.lightDiffuse, 0.005, 0.05, "#caaa#Point light.\nDefault: 1.0"),
    Number("#-Specular:#r165##+ #cfff#%.3f", &S.lightSpecular, 0.005, 0.05,
           "#caaa#Bright light reflections on shinny objects.\nDefault: 0.75"),
    Number("#-Ambient:#r165##+ #cfff#%.3f", &S.ambient, 0.005, 0.05, "#caaa#Default: 0.125"),
    Info("\\-7#2\\#caaa##-Attenuation of main light#m350#"),
    Number("#-constant:#r165##+ #cfff#%.3f", &S.attenuation1[0], 0.005, 0.1, kFasterHelp),
    Number("#-linear:#r165##+ #cfff#%.3f", &S.attenuation1[1], 0.005, 0.1, kFasterHelp),
    Number("#-quadratic:#r165##+ #cfff#%.3f", &S.attenuation1[2], 0.001, 0.02, kFasterHelp),
    Info("\\-7#2\\#caaa##-Attenuation of table lights#m350#"),
    Number("#-constant:#r165##+ #cfff#%.3f", &S.attenuation2[0], 0.005, 0.1, kFasterHelp),
    Number("#-linear:#r165##+ #cfff#%.3f", &S.attenuation2[1], 0.005, 0.1, kFasterHelp),
    Number("#-quadratic:#r165##+ #cfff#%.3f", &S.attenuation2[2], 0.001, 0.02, kFasterHelp),
    Back("\\-7#-7\\back to previous menu#m350#"),
    Back("reset to DEFAULT#m350#", menus::ResetMainLight),
    Last(),
};

hud::CMenuBase* hud::postPrePage[] = {
    Info("Post & Pre processing#m350#", menus::CopyLightsScriptHook),
    Back("\\0#-7\\back to previous menu#m350#"),
    Choice(kLightSystemLine, &S.lightSystem, menus::kLightSystems, false, kLightSystemHelp, menus::SyncLightSystem),
    Choice("\\-7#2\\#-Prostprocess:#r165##+ #cfff#%s", &R.postProcess, menus::kOffOn, false,
           "On can decrease performance (little bit)", menus::NewRendererNotDrawingHook),
    Number("#-Contrast:#r165##+ #cfff#%.3f", &R.ppContrast, 0.005, 0.1, nullptr, menus::NewRendererNotDrawingHook),
    Number("#-Brightness:#r165##+ #cfff#%.3f", &R.ppBrightness, 0.005, 0.1, nullptr,
           menus::NewRendererNotDrawingHook),
    Number("#-Gamma:#r165##+ #cfff#%.3f", &R.ppGamma, 0.005, 0.1, nullptr, menus::NewRendererNotDrawingHook),
    Number("#-Saturation:#r165##+ #cfff#%.3f", &R.ppSaturation, 0.005, 0.1, nullptr,
           menus::NewRendererNotDrawingHook),
    Info("\\-7#2\\#caaa##-New Renderer Pre-processing#m350#", menus::NewRendererDrawsHook),
    // The new renderer's colour pipeline: src gamma, src specular, out
    // diffuse, out specular, specular colour, brightness, contrast, gamma,
    // saturation.
    Number("#-Src gamma:#r165##+ #cfff#%.2f", &S.colorPipeline[0], 0.01, 0.2,
           "Input color linearization. Default: 2.2", menus::NewRendererDrawsHook),
    Number("#-Src specular:#r165##+ #cfff#%.2f", &S.colorPipeline[1], 0.01, 0.2, "Default: 1.0",
           menus::NewRendererDrawsHook),
    Number("#-Out Diffuse level:#r165##+ #cfff#%.2f", &S.colorPipeline[2], 0.01, 0.2, "Default: 1.0",
           menus::NewRendererDrawsHook),
    Number("#-Out Specular level:#r165##+ #cfff#%.2f", &S.colorPipeline[3], 0.01, 0.2, "Default: 1.0",
           menus::NewRendererDrawsHook),
    Number("#-Specular color:#r165##+ #cfff#%.2f", &S.colorPipeline[4], 0.01, 0.2,
           "Texture color = 0, White = 1, Default: 1.0", menus::NewRendererDrawsHook),
    Info("\\-7#2\\#caaa##-New Renderer Post-Processing#m350#", menus::NewRendererDrawsHook),
    Number("#-Contrast:#r165##+ #cfff#%.3f", &S.colorPipeline[6], 0.005, 0.1, nullptr, menus::NewRendererDrawsHook),
    Number("#-Brightness:#r165##+ #cfff#%.3f", &S.colorPipeline[5], 0.005, 0.1, nullptr,
           menus::NewRendererDrawsHook),
    Number("#-Gamma:#r165##+ #cfff#%.3f", &S.colorPipeline[7], 0.005, 0.1, nullptr, menus::NewRendererDrawsHook),
    Number("#-Saturation:#r165##+ #cfff#%.3f", &S.colorPipeline[8], 0.005, 0.1, nullptr,
           menus::NewRendererDrawsHook),
    Back("\\-7#-7\\back to previous menu#m350#"),
    Back("reset to DEFAULT#m350#", JIX::s3d_ResetPostProcess),
    Change(JIX::s3d_OnPostProcessChanged),
};
