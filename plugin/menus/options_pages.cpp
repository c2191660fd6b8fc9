// Options, Postprocessing and the New Renderer prompt.
#include "menus/options_pages.h"

#include "hud/host_links.h"
#include "hud/menu.h"
#include "hud/navigation.h"
#include "menus/menu_hooks.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "render/router/routed_gl.h"  // RE::RendererModeAtReset
#include "settings/settings.h"
#include "settings/reality_settings.h"
#include "tracking/stereo_output.h"

namespace menus {

// Defines the Options, Postprocessing and New Renderer prompt pages and the hooks behind them. The
// pages are arrays of lines built at load; many lines edit LiveReality directly. Menu type and New
// Renderer state go through the integers here instead, and their hooks keep each integer and the
// record in step whenever the line is shown. The prompt's two answers store the decision, leave
// the prompt and have the root page chosen again.
int32_t menuTypeChoice = -1;
int32_t newRendererChoice = 0;

namespace {

// The state the line showed last, or -1 before the first call. It lets the hook tell a player's
// step from a change made to the record elsewhere.
int32_t g_lastNewRendererChoice = -1;

// Index 0 is Basic, while basicMenu is 1 for Basic, so SyncMenuType turns the value round both
// ways.
const char* kMenuTypes[] = {"Basic >", "< Advanced"};
const char* kNewRendererStates[] = {"#cf22#forbidden >", "#c2f2#< allowed"};
const char* kNoYes[] = {"#cf22#No >", "#c2f2#< Yes"};
const char* kOffOn[] = {"#cf22#off >", "#c2f2#< on"};

// The settings commands take no key.
void ResetSession(int) { OnResetSession(); }
void ResetToDefault(int) { OnResetToDefault(); }
void SaveAsDefault(int) { OnSaveAsDefault(); }
void CopySettingsToMenu(int) { OnCopySettingsToMenu(); }

// The standard renderer's colour values as the new renderer's, or its
// neutral values while post-processing is off.
void CopyPostprocessToNewRenderer() {
  const RealitySettings& r = LiveReality;
  double* nr = LiveSettings.colorPipeline;  // [5] brightness, [6] contrast, [7] gamma, [8] saturation
  // With post-processing on and a gamma of 1.2, nr[7] becomes 1.2; switched off, it becomes 1.0.
  if (r.postProcess != 0) {
    nr[6] = r.ppContrast;
    nr[5] = r.ppBrightness;
    nr[7] = r.ppGamma;
    nr[8] = r.ppSaturation;
  } else {
    // Neutral values are written rather than nothing, because otherwise the new renderer would go
    // on using the last copied ones after the switch is turned off.
    nr[6] = 1.0;
    nr[5] = 0.0;
    nr[7] = 1.0;
    nr[8] = 1.0;
  }
}

}  // namespace

bool SyncMenuType() {
  // With basicMenu at 1 the first call sets the choice to 0; a step to 1 then writes basicMenu 0.
  // Once set, the choice wins on every call, so code that changes basicMenu itself must also reset
  // the choice to -1 or have its change overwritten.
  if (menuTypeChoice < 0)
    menuTypeChoice = LiveReality.basicMenu == 0 ? 1 : 0;
  else
    LiveReality.basicMenu = menuTypeChoice == 0 ? 1 : 0;
  return true;
}

bool SyncNewRendererChoice() {
  // The test for -1 matters at the start: the choice is 0 then, and without the test an allowed
  // renderer could be forbidden by merely showing the line. Later, a step from 1 to 0 differs from
  // the last value and is stored.
  if (g_lastNewRendererChoice >= 0 && newRendererChoice != g_lastNewRendererChoice)
    AllowNewRenderer(LiveReality, newRendererChoice != 0);
  // Always read back from the record, so a change made by the prompt appears here and is not
  // mistaken for a step.
  newRendererChoice = g_lastNewRendererChoice = NewRendererAllowed(LiveReality) ? 1 : 0;
  return true;
}

bool HostCameraStaticHook() {
  // Without a host link the camera counts as static and the line stays shown.
  return hud::hostLinks.isHostCameraStatic ? hud::hostLinks.isHostCameraStatic() : true;
}

bool ApplyPostprocessToNewRenderer() {
  // This is the hook of the on/off line but copies all four values, so edits on the contrast,
  // brightness, gamma and saturation lines need no hook of their own. It also replaces whatever
  // was in those four pipeline entries while the page is shown.
  if (LiveSettings.lightSystem == 3) CopyPostprocessToNewRenderer();
  return true;
}

// Asks for the renderer mode and not for the allowed setting, as permission alone does not mean
// that the new renderer is running.
bool NewRendererNotActiveHook() { return RE::RendererModeAtReset == 0; }

void OnAllowNewRenderer(int) {
  // Stored before the root page is chosen again, so that the choice is made with the new state.
  AllowNewRenderer(LiveReality, true);
  hud::PopMenu();
  hud::UpdateRootPage();
}

void OnForbidNewRenderer(int) {
  AllowNewRenderer(LiveReality, false);
  // Moves the light system off 3, the new renderer, so that a forbidden renderer does not stay
  // selected. basicModeChoice is set along with it to keep the basic menu's Mode line in
  // agreement.
  LiveSettings.lightSystem = 2;
  basicModeChoice = 1;
  hud::PopMenu();
  hud::UpdateRootPage();
}

}  // namespace menus

using namespace menus::items;
using menus::ArcadeModeHook;

// The array takes its size from this list, so lines can be added freely as long as Last stays at
// the end. Lines with ArcadeModeHook depend on that test, heading and links alike, so the group
// comes and goes together.
hud::CMenuBase* hud::optionsPage[] = {
    Info("Options#m350#"),
    Back("\\0#-7\\back to previous menu#m350#"),
    Choice("#-Menu type:#r165##+ #cfff#%s", &menus::menuTypeChoice, menus::kMenuTypes, false, nullptr,
           menus::SyncMenuType),
    Choice("#-New Renderer state:#r165##+ #cfff#%s", &menus::newRendererChoice, menus::kNewRendererStates, false,
           "To use New Renderer this option must be set to #cfff#allowed#caaa#\n ... and #cfff#New Renederer#caaa# "
           "must be selected as #cfff#Light System#cfff#",
           menus::SyncNewRendererChoice),
    Choice("#-Force Arcade Mode:#r165##+ #cfff#%s", &LiveReality.forceArcadeMode, menus::kNoYes, false,
           "In Future Pinabll menu \"Video \\ Rendering Options\" you can enable Arcade Mode\nIf you don't Enable "
           "it in FP, JIX can force own Arcade Mode.",
           menus::HostCameraStaticHook),
    Link("#cfff#Redefine keys#m350#", hud::redefineKeysPage, "Change keys used in menu"),
    Link("#cfff#Postprocess#m350#", hud::postprocessingPage, "contrast, brightness, gamma, blur"),
    Link("#cfff#Snapshot utility#m350#", hud::snapshotPage, "Set rotation & orientation of playfield snapshots"),
    Info("\\-7#2\\#caaa##-in Arcade Mode#m350#", ArcadeModeHook),
    Link("#cfff#Reality#m350#", hud::realityPage, "Tell JIX about your cabinet", ArcadeModeHook),
    Link("#cfff#Stereo 3D#m350#", hud::stereoPage, nullptr, ArcadeModeHook),
    Info("\\-7#0\\Head Tracking is available#m350#", ArcadeModeHook),
    Info("only in ADVANCED menu#m350#", ArcadeModeHook),
    Back("\\-7#-7\\back to previous menu#m350#"),
    Info("\\0#2\\#caaa##-Settings#m350#"),
    Info("\\0#2\\#-*Note: #r45#Current table changes are saved #cccc#automatically"),
    Info("\\2#0\\#r45##-and loaded each time you start session"),
    Back("Reset Session#m350#", menus::ResetSession, "Undo all changes since session started"),
    Back("Reset to default#m350#", menus::ResetToDefault),
    Back("Save as default#m350#", menus::SaveAsDefault),
    Back("Copy settings to Advanced menu#m350#", menus::CopySettingsToMenu),
    Last(),
};

hud::CMenuBase* hud::postprocessingPage[] = {
    Info("Postprocessing#m350#", menus::CopyLightsScriptHook),
    Back("\\0#-7\\back to previous menu#m350#"),
    Choice("#-Prostprocess:#r165##+ #cfff#%s", &LiveReality.postProcess, menus::kOffOn, false,
           "Switchd ON can decrease performance (little bit)", menus::ApplyPostprocessToNewRenderer),
    Number("#-Contrast:#r165##+ #cfff#%.3f", &LiveReality.ppContrast, 0.005, 0.1),
    Number("#-Brightness:#r165##+ #cfff#%.3f", &LiveReality.ppBrightness, 0.005, 0.1),
    Number("#-Gamma:#r165##+ #cfff#%.3f", &LiveReality.ppGamma, 0.005, 0.1),
    Number("#-Saturation:#r165##+ #cfff#%.3f", &LiveReality.ppSaturation, 0.005, 0.1),
    Back("\\-7#-7\\back to previous menu#m350#"),
    Back("reset to DEFAULT#m350#", JIX::s3d_ResetPostProcess),
    // Clamps brightness and gamma after every key and saves a change.
    Change(JIX::s3d_OnPostProcessChanged),
};

// The text states "forbidden" as fixed words and does not read the setting, so the prompt suits
// only that state. The three restart lines share one hook and therefore appear together.
hud::CMenuBase* hud::newRendererPromptPage[] = {
    Info("#m350#"),
    Info("\\-7#2\\#caaa##-To use #c777#New Renderer#caaa# you have to #c2f2#allow#caaa# JIX to use it"),
    Info("\\0#2\\#caaa##-Right now New Renderer state is: #cf22#forbidden"),
    Info("\\0#-25\\#caaa##-Do you want to #c2f2#allow#caaa# JIX to use #c777#New Renderer#caaa#?"),
    Back("\\0#-10\\#-#cfff#Yes, I want #r100##c2f2#allow#cfff# JIX to use #c777#New Renderer",
         menus::OnAllowNewRenderer),
    Back("#-#cfff#No, I want #r100##cf22#forbid#cfff# JIX to use #c777#New Renderer", menus::OnForbidNewRenderer),
    Info("\\-25#2\\#caaa##-JIX starts with #c777#New Renderer#caaa# state: #cf22#forbidden",
         menus::NewRendererNotActiveHook),
    Info("\\0#2\\#caaa##-To use New Renderer JIX must start with state: #c2f2#allowed",
         menus::NewRendererNotActiveHook),
    Info("\\0#2\\#caaa##-You need to restart JIX", menus::NewRendererNotActiveHook),
    Last(),
};

namespace {
// The hud opens the prompt through its link.
struct PromptLink {
  // Runs while the library loads, so the link is set before any menu is drawn. Constructors in
  // other files must not count on it, since the order between files is not fixed.
  PromptLink() { hud::newRendererPromptPageLink = hud::newRendererPromptPage; }
} g_promptLink;
}  // namespace
