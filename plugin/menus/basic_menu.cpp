// The basic menu (root page while the basic-menu setting is on). Each slider
// or choice follows one rule: while the player has not touched it since the
// last frame (or it was never applied, or is not set) it shows the value the
// detailed settings give; once the player changed it, the player's value is
// written into the detailed settings. Either way the hook writes the result
// back, so the page always agrees with the settings.
#include "menus/basic_menu.h"

#include <algorithm>
#include <cmath>

#include "hud/host_links.h"
#include "hud/menu.h"
#include "menus/menu_hooks.h"
#include "menus/menu_pages.h"
#include "menus/options_pages.h"
#include "menus/page_items.h"
#include "render/router/routed_gl.h"  // RE::RendererModeAtReset
#include "settings/settings.h"
#include "settings/reality_settings.h"
#include "tracking/view.h"  // view::BackboxPlacedFrame

namespace hud {
// Builds the page's lines once, during static initialisation, and supplies the hooks that
// translate a few coarse values into LiveSettings and the post-processing plug-in. The menu calls
// a line's hook; a typical slider hook compares the page value with its last-applied copy, picks
// the source, writes the detailed settings, makes the pair equal and returns whether the line
// shows. Brightness and reflections are coupled through specularFactor, and the day/night balance
// depends on the lightSystem that the mode line sets. ResetLightSliders puts the "not set" values
// back, so the next run of a hook reads the settings again.
CMenuBase* basicMenuPage[29];
}

namespace menus {

PostProcessPluginValues postProcessPlugin;

// Each slider starts at -4 with its copy at -3. Either number alone makes Derived true, so the
// first run reads the settings and does not mistake -4 for a player's choice.
double basicBrightness = -4.0, basicDayNight = -4.0, basicReflections = -4.0;
double lastBrightness = -3.0, lastDayNight = -3.0, lastReflections = -3.0;
// Ratio of specular to diffuse light, carried between hooks: ApplyLightsReflections sets it and
// ApplyBrightnessRule multiplies by it. 0.75 corresponds to a reflections slider at 0.
double specularFactor = 0.75;
double basicAspect = -3.0, lastAspect = -1.0;
// -1 matches no case in ApplyBasicMode, so the mode is then worked out from the settings.
int32_t basicModeChoice = -1;
int32_t bloomChoice = 0, lastBloomChoice = -1;
int32_t ssaoChoice = 0, lastSsaoChoice = -1;
double basicCamReal[3] = {0, 0, 0};

// The row number is also the choice number in kBloom, so rows and labels must keep the same order.
// The fifth label has no row; it stands for values that match none.
const double kBloomPresets[4][5] = {
    {0, 0.0, 0.0, 0.0, 0.0},
    {1, 5.0, 1.5, 0.35, 1.0},
    {1, 4.5, 2.7, 0.42, 1.3},
    {1, 4.0, 4.4, 0.5, 1.8},
};

namespace {

// A value that is not a number takes the low bound: a ratio of two zero
// attenuations must not carry NaN into the settings.
double Clamp(double v, double lo, double hi) {
  // std::max and std::min would hand a NaN straight through, because every comparison with it is
  // false. Infinity needs no such test and ends at the high bound.
  if (std::isnan(v)) return lo;
  return std::min(std::max(v, lo), hi);
}

// Derive from the settings unless the player changed the slider since the
// last frame it was applied.
bool Derived(double value, double last) { return last < -2.9 || value == last || value <= -3.9; }

hud::CMenuSwitchMenu* g_modeItem = nullptr;

const char* kModes[] = {"FP 1 >", "< FP 2 >", "< New Renderer 1 >", "< New Renderer 2"};
// While the new renderer cannot run in this rendering context.
const char* kModesRestart[] = {"FP 1 >", "< FP 2 >", "< New Renderer 1 > #-#-[restart required",
                               "< New Renderer 2 #-#-[restart required]"};
const char* kBloom[] = {"none >", "< little bit >", "< a lot >", "< too much", "< unknown"};
const char* kSsao[] = {"none >",        "< fastest / low >", "< fastest / hi >", "< fast / low >", "< fast / hi >",
                       "< normal / low >", "< normal / hi >",   "< slow / low >",   "< slow / hi"};
const char* kBackboxModes[] = {"import from FP >", "< manual >",  "< Backglass >", "< Backglass stretch >",
                               "< Full width >",   "< Backbox 1 >", "< Backbox 2"};

// Brightness is the diffuse light minus 1, so a stored diffuse of 1.4 shows as 0.4 and is written
// back as 1.4; with specularFactor 0.75 the specular light becomes 1.05. A diffuse above 2 is
// pulled down to 2 by the write.
void ApplyBrightnessRule() {
  Settings& s = LiveSettings;
  double b = Derived(basicBrightness, lastBrightness) ? Clamp(s.lightDiffuse - 1.0, -1.0, 1.0) : basicBrightness;
  b = Clamp(b, -1.0, 1.0);
  // Making the two equal marks the value as applied; a later difference can then be read as the
  // player's change.
  basicBrightness = lastBrightness = b;
  s.lightSize = 1.0;
  s.lightDiffuse = b + 1.0;
  s.lightSpecular = specularFactor * (b + 1.0);
}

// True while the recorded frame is at most 3 buffer swaps old: recorded at 100, the lines still
// show at 103 and are gone at 104.
bool BackboxShown() {
  if (view::BackboxPlacedFrame < 0) return false;
  // Without the host's counter now is 0, so a recorded frame does not age and the lines stay.
  const int now = hud::hostLinks.swapBufferCount ? hud::hostLinks.swapBufferCount() : 0;
  if (now - view::BackboxPlacedFrame > 3) {
    // Forgetting the frame makes later calls return at the first test until a new frame number is
    // stored.
    view::BackboxPlacedFrame = -1;
    return false;
  }
  return true;
}

}  // namespace

bool ApplyBrightness() {
  ApplyBrightnessRule();
  return true;
}

// The slider is the base-10 logarithm of the ratio between the first terms of the two
// attenuations. The ratio is split evenly, v against 1/v, so that it comes out as 10^b and the
// next run derives the same b. At b = 1 the terms are about 3.162 and 0.316, a ratio of 10.
bool ApplyDayNightBalance() {
  Settings& s = LiveSettings;
  double b = Derived(basicDayNight, lastDayNight)
                 ? std::log10(Clamp(s.attenuation1[0] / s.attenuation2[0], 0.1, 100.0))
                 : basicDayNight;
  b = Clamp(b, -1.0, 2.0);
  basicDayNight = lastDayNight = b;
  const double v = std::pow(10.0, b / 2.0);
  s.attenuation1[0] = v;
  s.attenuation1[1] = 0.0;
  s.attenuation1[2] = 0.0;
  s.attenuation2[0] = 1.0 / v;
  s.attenuation2[1] = 0.0;
  // Zero for b at or below 0, then rising to sqrt(0.2), about 0.447, at b = 1 and staying there up
  // to 2.
  s.attenuation2[2] = std::sqrt(Clamp(b, 0.0, 1.0) * 0.2);
  const double c = Clamp(1.0 / v, 0.0, 1.0);
  // For b at or below 0, c is 1 and ambient is 0.197 with light system 3, otherwise 0.125. At b =
  // 1, c squared is 0.1 and the results are 0.017 and -0.2575. Since lightSystem is read here, a
  // mode change reaches ambient at the next run of this hook.
  s.ambient = s.lightSystem == 3 ? 0.2 * c * c - 0.003 : 0.425 * c * c - 0.3;
  return true;
}

// The ratio has to be read before ApplyBrightnessRule rewrites the specular light from the new
// factor. A ratio of 7.5 gives r = log10(10) = 1 and a factor of 7.5 again, so running the hook
// twice in a row, as happens through ApplyBasicMode, changes nothing more.
bool ApplyLightsReflections() {
  Settings& s = LiveSettings;
  double r = basicReflections;
  if (Derived(basicReflections, lastReflections)) {
    // The test keeps a near-zero diffuse out of the division; 75 in its place leads to r =
    // log10(100) = 2.
    const double q = s.lightDiffuse > 0.01 ? s.lightSpecular / s.lightDiffuse : 75.0;
    r = std::log10(Clamp(q / 0.75, 0.1, 100.0));
  }
  r = Clamp(r, -1.0, 2.0);
  basicReflections = lastReflections = r;
  specularFactor = 0.75 * std::pow(10.0, r);
  ApplyBrightnessRule();
  // Sliders at or below 0.5 share one set of values: specular colour 0.25 and source specular 1.
  // At 2 these reach 0.5 and 7.
  const double g = Clamp(r, 0.5, 2.0);
  s.colorPipeline[4] = (g - 0.5) / 1.5 * 0.25 + 0.25;  // specular colour
  s.colorPipeline[0] = 2.2;                             // source gamma
  s.colorPipeline[2] = 1.0;                             // out diffuse
  s.colorPipeline[3] = 1.0;                             // out specular
  s.colorPipeline[1] = 4.0 * g - 1.0;                   // source specular
  return true;
}

// Unlike the sliders, the mode has no last-applied copy: once basicModeChoice is 0 to 3, its case
// rewrites the light system and lock on each run, over changes made elsewhere. Setting it to -1
// lets the settings decide again.
bool ApplyBasicMode() {
  Settings& s = LiveSettings;
  // The basic menu never runs in the OFF or host camera modes.
  if (s.trackingMode == 0 || s.trackingMode == 1) s.trackingMode = 2;
  if (g_modeItem) {
    const bool runs = NewRendererAllowed(LiveReality) && RE::RendererModeAtReset != 0;
    // Both label sets hold four entries in the same order, so swapping them leaves the choice
    // number valid.
    g_modeItem->SetChoices(runs ? kModes : kModesRestart, 4);
    g_modeItem->pagePerChoice = nullptr;
  }
  switch (basicModeChoice) {
    case 0:
      s.lightSystem = 2;
      s.lockLightPosition = 1;
      break;
    case 1:
      s.mainLightPos[1] = 6500.0;
      s.mainLightPos[2] = 5000.0;
      s.lightSystem = 2;
      s.lockLightPosition = 0;
      break;
    case 2:
      s.lightSystem = 3;
      s.lockLightPosition = 1;
      break;
    case 3:
      s.mainLightPos[0] = 0.0;
      s.mainLightPos[1] = 6500.0;
      s.mainLightPos[2] = 5000.0;
      s.lightSystem = 3;
      s.lockLightPosition = 0;
      break;
    default:
      // An unlocked light position adds 1 and light system 3 adds 2, so both together give 3. The
      // matching case starts writing at the next run.
      basicModeChoice = (s.lockLightPosition == 0 ? 1 : 0) + (s.lightSystem == 3 ? 2 : 0);
      break;
  }
  ApplyLightsReflections();
  // Has to follow the switch, so that it sees the light system just chosen.
  SyncLightSystem();
  // The new renderer takes the standard post-processing values, as the
  // Postprocessing page's switch gives them.
  ApplyPostprocessToNewRenderer();
  return true;
}

// Looks for the preset that the plug-in's values match, unless the player moved the choice since
// the last run, and writes the resulting preset out. Enabled 1 with 4.5, 2.7, 0.42 and 1.3 is row
// 2, "a lot".
bool SyncBloomPreset() {
  const PostProcessPluginValues& p = postProcessPlugin;
  if (!p.enabled) return false;
  // Same order as preset columns 1 to 4. A null pointer compares as 0 and is skipped when writing.
  double* const values[4] = {p.gamma, p.blurScale, p.blurStrength, p.blurAmount};
  int detected = 4;
  for (int row = 0; row < 4 && detected == 4; ++row) {
    bool match = (kBloomPresets[row][0] > 0.5 ? 1 : 0) == *p.enabled;
    for (int k = 0; k < 4 && match; ++k)
      match = std::fabs(kBloomPresets[row][k + 1] - (values[k] ? *values[k] : 0.0)) <= 0.0001;
    if (match) detected = row;
  }
  int result = detected;
  if (lastBloomChoice >= 0 && lastBloomChoice != bloomChoice) result = bloomChoice;
  // Values that match no preset are left as they are, so custom plug-in settings survive. If the
  // player steps from 3 to 4, nothing is written, the next run finds row 3 again and the choice
  // returns to 3.
  if (result < 0 || result > 3) {
    bloomChoice = lastBloomChoice = 4;
    return true;
  }
  *p.enabled = kBloomPresets[result][0] > 0.5 ? 1 : 0;
  for (int k = 0; k < 4; ++k)
    if (values[k]) *values[k] = kBloomPresets[result][k + 1];
  bloomChoice = lastBloomChoice = result;
  return true;
}

// p.mode is tested for presence, and its value is not read. While the choice equals its copy the
// plug-in's type wins, so a change made elsewhere shows up here.
bool SyncSsaoChoice() {
  const PostProcessPluginValues& p = postProcessPlugin;
  if (!p.mode) return false;
  if (lastSsaoChoice < 0 || lastSsaoChoice == ssaoChoice) ssaoChoice = p.type ? *p.type : 0;
  if (p.type) *p.type = ssaoChoice;
  lastSsaoChoice = ssaoChoice;
  return true;
}

// The aspect is the X scale divided by the Y scale: 1.2 and 1.0 show as 1.2. The write also ties
// the Z scale to Y and sets the X translation to 0, replacing whatever the detailed settings held
// there.
bool ApplyTableAspect() {
  if (!ArcadeModeHook()) return false;
  Settings& s = LiveSettings;
  if (basicAspect < -2.9 || basicAspect == lastAspect) {
    // A zero scale gives no ratio: the aspect keeps its value then.
    const double ratio = s.tableScale[0] / s.tableScale[1];
    if (std::isfinite(ratio)) basicAspect = ratio;
  }
  lastAspect = basicAspect;
  s.tableScale[2] = s.tableScale[1];
  s.tableTranslate[0] = 0.0;
  s.tableScale[0] = basicAspect * s.tableScale[1];
  return true;
}

bool BackboxVisibleHook() { return BackboxShown(); }
bool BackboxPresetValuesHook() { return BackboxShown() && LiveSettings.backboxMode > 1; }
// For modes from 0 up, exactly one of the preset and manual hooks is true while the backbox shows,
// so the page shows one of two sets of lines over the same four values.
bool BackboxManualValuesHook() {
  return BackboxShown() && (LiveSettings.backboxMode == 0 || LiveSettings.backboxMode == 1);
}

// The last-applied copies need no reset, because -4 and -3 in the page values already satisfy the
// tests for deriving.
void ResetLightSliders() {
  basicAspect = -3.0;
  basicReflections = basicDayNight = basicBrightness = -4.0;
  basicModeChoice = -1;
  specularFactor = 0.75;
  menuTypeChoice = -1;
  if (LiveSettings.slotMarker == 2) {
    // This call also runs the brightness rule, so the two calls bring all three light sliders back
    // from the settings. On other records the sliders stay unset until their hooks run.
    ApplyLightsReflections();
    ApplyDayNightBalance();
  }
}

namespace {

using namespace items;

const char* const kValueHelp = "LEFT/RIGHT change value, SHIFT+LEFT/RIGTH - faster";
const char* const kRealHelp = "LEFT/RIGHT change value +/- 1.0, SHIFT+LEFT/RIGTH - +/- 0.1";
const char* const kBackboxHelp =
    "#-#-#caaa#Help:\n#-#ceee#import from FP#r140##caaa# - JIX will copy settings stored in .FPT\n"
    "#-#ceee#manual#r140##caaa# - Scale and Translation from \"tableName.cfg\"\n"
    "#-#ceee#...#r140##caaa# - one of build-in presets";

hud::CMenuBase* CamLine(const char* format, int component) {
  auto* item = new hud::CMenuValueReal(format, &LiveSettings.staticCam, &basicCamReal, component, 0, 0.1, 1.0);
  item->help = kRealHelp;
  item->hook0 = ArcadeModeHook;
  return item;
}

// The constructor adds exactly the 29 entries that basicMenuPage holds, the closing Last()
// included. add() checks no bound, so a new line needs a larger array.
struct Page {
  Page() {
    hud::CMenuBase** p = hud::basicMenuPage;
    int n = 0;
    auto add = [&](hud::CMenuBase* item) { p[n++] = item; };
    add(Info("\\0#-2\\#cbbf##+JIX basic menu#m350#", CopyLightsScriptHook));
    add(Info("\\-7#2\\#caaa##-Light#m350#"));
    add(Number("#-Brightness:#r165##+ #cfff#%.2f", &basicBrightness, 0.02, 0.1, "Default: 0.0   Range: [-1, 1]",
               ApplyBrightness));
    add(Number("#-Day/Night balance:#r165##+ #cfff#%.2f", &basicDayNight, 0.02, 0.1,
               "Default: 0.0   Range: [-1, +2]", ApplyDayNightBalance));
    add(Number("#-Lights reflections:#r165##+ #cfff#%.2f", &basicReflections, 0.02, 0.1,
               "Default: 0.0   Range: [-1, +1]", ApplyLightsReflections));
    // Kept so that ApplyBasicMode can swap the labels; the pointer is null until this runs, which
    // that hook tests for.
    g_modeItem = static_cast<hud::CMenuSwitchMenu*>(
        Choice("#-Mode:#r100##+ #cfff#%s", &basicModeChoice, kModes, false, "", ApplyBasicMode));
    add(g_modeItem);
    add(Choice("#-Bloom:#r165##+ #cfff#%s", &bloomChoice, kBloom, false, nullptr, SyncBloomPreset));
    add(Choice("#-SSAO:#r165##+ #cfff#%s", &ssaoChoice, kSsao, false, nullptr, SyncSsaoChoice));
    // The aspect work hangs on this heading: without the line, the aspect value would not reach
    // the table scale.
    add(Info("\\-7#2\\#caaa##-Table#m350#", ApplyTableAspect));
    add(Number("#-Scale:#r165##+ #cfff#%.3f", &LiveSettings.tableScale[1], 0.005, 0.05, kValueHelp,
               ArcadeModeHook));
    add(Number("#-Screen Aspect Dist.:#r165##+ #cfff#%.3f", &basicAspect, 0.001, 0.01,
               "Default: 1.0\nI'm SAD when it is not 1.0", ArcadeModeHook));
    add(Number("#-Translate Y:#r165##+ #cfff#%.1f", &LiveSettings.tableTranslate[1], 1.0, 10.0, kValueHelp,
               ArcadeModeHook));
    add(Number("#-Translate Z:#r165##+ #cfff#%.1f", &LiveSettings.tableTranslate[2], 1.0, 10.0, kValueHelp,
               ArcadeModeHook));
    add(Number("#-Angle:#r165##+ #cfff#%.2f#r55# #-deg.", &LiveSettings.tableAngle, 0.01, 0.5, kValueHelp,
               ArcadeModeHook));
    add(Info("\\-7#2\\#caaa##-BackBox#m350#", BackboxVisibleHook));
    add(Choice("#-Mode:#r165##+ #cfff#%s", &LiveSettings.backboxMode, kBackboxModes, false, kBackboxHelp,
               BackboxVisibleHook));
    double* const placement = LiveSettings.backboxPlacement;
    static const char* const kGrey[4] = {"#c444##-Translate X:#r165##+ #cfff##c444#%.2f",
                                         "#c444##-Translate Y:#r165##+ #cfff##c444#%.2f",
                                         "#c444##-Scale X:#r165##+ #cfff##c444#%.3f",
                                         "#c444##-Scale Y:#r165##+ #cfff##c444#%.3f"};
    static const char* const kManual[4] = {"#-Translate X:#r165##+ #cfff#%.2f", "#-Translate Y:#r165##+ #cfff#%.2f",
                                           "#-Scale X:#r165##+ #cfff#%.3f", "#-Scale Y:#r165##+ #cfff#%.3f"};
    for (int k = 0; k < 4; ++k)
      add(Number(kGrey[k], &placement[k], k < 2 ? 0.25 : 0.005, k < 2 ? 10.0 : 0.1, kValueHelp,
                 BackboxPresetValuesHook));
    for (int k = 0; k < 4; ++k)
      add(Number(kManual[k], &placement[k], k < 2 ? 0.25 : 0.005, k < 2 ? 10.0 : 0.1, kValueHelp,
                 BackboxManualValuesHook));
    add(Info("\\-7#2\\#caaa##-Camera/Player#m350#", ArcadeModeHook));
    add(CamLine("#@04#-Cam Y:#r165##+ #cfff#%.2f %s", 1));
    add(CamLine("#@03#-Cam Z:#r165##+ #cfff#%.2f %s", 2));
    add(Link("\\-7#\\#cfff#Options#m350#", hud::optionsPage, ""));
    add(Last());
  }
} g_page;

}  // namespace
}  // namespace menus
