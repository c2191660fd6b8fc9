// Addons, Config Ball, Kick and Trails: the optional features, the ball's
// look and the two ball-following effects.
#include "menus/ball_pages.h"

#include "hud/menu.h"
#include "menus/menu_pages.h"
#include "menus/options_pages.h"
#include "menus/page_items.h"
#include "render/shadows/ball_shadows.h"  // ballshadows::LiveSettings
#include "settings/field_ranges.h"
#include "settings/reality_settings.h"
#include "settings/settings.h"
#include "tracking/tracking_links.h"  // IsPluginViewActive

namespace menus {

bool ClampBallLook() {
  // A value that is no number (a damaged file) takes the lower bound, as the
  // ball drawing does.
  Settings& s = LiveSettings;
  settings::ClampLiveValue(&s.ballReflection);
  settings::ClampLiveValue(&s.ballShininess);
  settings::ClampLiveValue(&s.ballSpecular);
  return true;
}

bool PluginViewHook() { return tracking::IsPluginViewActive(); }

namespace {

const char* kMenuTypes[] = {"Basic >", "< Advanced"};
const char* kNoYes[] = {"#cf22#No >", "#c2f2#< Yes"};
const char* kNewRendererStates[] = {"#cf22#forbidden >", "#c2f2#< allowed"};
const char* kOffOn[] = {"#cf22#off >", "#c2f2#< on"};
const char* kStates[] = {"#cf22#Off >", "#cff2#< Use global >", "#c2f2#< On"};
const char* kHideOverlays[] = {"#cf22#off >", "#c2f2#< on game start >", "#c2f2#< allways"};
const char* kLimiterModes[] = {"auto", "144 fps", "off"};
const char* kTrailColourChoices[] = {"FFFFFF >",   "< FFFF7f >", "< FF0000 >", "< FF6A00 >",
                                     "< FFD800 >", "< B6FF00 >", "< 4CFF00 >", "< 00FF21 >",
                                     "< 00FF90 >", "< 00FFFF >", "< 0094FF >", "< 0026FF >",
                                     "< 4800FF >", "< B200FF >", "< FF00DC >", "< FF006C"};

constexpr const char* kBack = "back to previous menu#m350#";
constexpr const char* kBackLow = "\\-7\\back to previous menu#m350#";

}  // namespace
}  // namespace menus

using namespace menus::items;

hud::CMenuBase* hud::addonsPage[] = {
    Info("Addons#m350#"),
    Back(menus::kBack),
    Choice("\\-7\\#-Menu type:#r165##+ #cfff#%s", &menus::menuTypeChoice, menus::kMenuTypes, false, nullptr,
           menus::SyncMenuType),
    Choice("#-Force Arcade Mode:#r165##+ #cfff#%s", &LiveReality.forceArcadeMode, menus::kNoYes, false,
           "In Future Pinabll menu \"Video \\ Rendering Options\" you can enable Arcade Mode\nIf you don't Enable "
           "it in FP, JIX can force own Arcade Mode.",
           menus::HostCameraStaticHook),
    // The shared two-choice state: shows whether the record allows the new
    // renderer and stores a stepped choice without flattening a stored 2.
    Choice("#-New Renderer state:#r165##+ #cfff#%s", &menus::newRendererChoice, menus::kNewRendererStates, false,
           "To use New Renderer this option must be set to #cfff#allowed#c777#\n ... and #cfff#New Renederer#c777# "
           "must be selected as #cfff#Light System#cfff#.",
           menus::SyncNewRendererChoice),
    Link("\\-7#2\\#cfff#Config Ball#m350#", hud::configBallPage, "Configure \"Ball\" look"),
    Info("\\-7#2\\#caaa##-\"Ball&Flipper Shadows\"#m350#"),
    // The shadows' live values: what the next frame's quads use.
    Number("#-Dark level:#r165##+ #cfff#%.3f#-", &ballshadows::LiveSettings.darkLevel, 0.01, 0.1, nullptr, nullptr,
           'f'),
    Number("#-Radius soft:#r165##+ #cfff#%.3f#-", &ballshadows::LiveSettings.radiusSoft, 0.01, 0.1, nullptr,
           nullptr, 'f'),
    Number("#-Radius hard:#r165##+ #cfff#%.3f#-", &ballshadows::LiveSettings.radiusHard, 0.01, 0.1, nullptr,
           nullptr, 'f'),
    Info("\\-7#2\\#caaa##-\"Kick\"#m350#"),
    Choice("#-Default:#r165##+ #cfff#%s", &LiveReality.kickDefault, menus::kOffOn, false,
           "#-Help:\n#-Default state of \"Kicked\" effect used when #ceee#State#caaa# is set to #ceee#use "
           "global#caaa#."),
    Choice("#-State:#r165##+ #cfff#%s", &LiveSettings.kickState, menus::kStates, false),
    Link("#cfff#Config \"Kick\"#m350#", hud::kickPage, "Configure \"Kick\" effect"),
    Info("\\-7#2\\#caaa##-\"Trails\"#m350#"),
    Choice("#-Default:#r165##+ #cfff#%s", &LiveReality.trailsDefault, menus::kOffOn, false,
           "#-Help:\n#-Default state of \"Trails\" effect used when #ceee#State#caaa# is set to #ceee#use "
           "global#caaa#."),
    Choice("#-State:#r165##+ #cfff#%s", &LiveSettings.trailsState, menus::kStates, false),
    Link("#cfff#Config \"Trails\"#m350#", hud::trailsPage, "Configure \"Trails\" effect"),
    Info("\\-7#2\\#caaa##-\"Other\"#m350#"),
    Number("#-DMD Bulb size:#r165##+ #cfff#%.2f#-", &LiveReality.dmdBulbSize, 0.01, 0.1),
    Choice("#-Hide FP logo:#r165##+ #cfff#%s", &LiveReality.hideHostLogo, menus::kOffOn, false),
    Choice("#-Hide overlays:#r165##+ #cfff#%s", &LiveReality.hideOverlays, menus::kHideOverlays, false,
           "Try to hide overlays."),
    Choice("#-Framerate limiter mode:#r165##+ #cfff#%s", &LiveSettings.frameLimiterMode, menus::kLimiterModes, true),
    Choice("#-Screen shaking in VR:#r165##+ #cfff#%s", &LiveReality.vrScreenShake, menus::kOffOn, false, nullptr,
           menus::PluginViewHook),
    Back(menus::kBackLow),
    Last(),
};

hud::CMenuBase* hud::configBallPage[] = {
    // The clamp runs before the value lines are drawn.
    Info("Config Ball#m350#", menus::ClampBallLook),
    Back(menus::kBack),
    Choice("#-Lock ball brightness:#r165##+ #cfff#%s", &LiveSettings.lockBallBrightness, menus::kOffOn, false,
           "#-Help:\n#-Allow to change Ball color in script"),
    Number("#-Ball brightness:#r165##+ #cfff#%.3f#-", &LiveSettings.ballBrightness, 0.005, 0.05),
    Number("#-Ball reflection:#r165##+ #cfff#%.3f#-", &LiveSettings.ballReflection, 0.005, 0.05, nullptr, nullptr,
           'f'),
    Number("#-Ball shininess:#r165##+ #cfff#%.1f#-", &LiveSettings.ballShininess, 0.5, 2.0, nullptr, nullptr, 'f'),
    Number("#-Ball specular:#r165##+ #cfff#%.3f#-", &LiveSettings.ballSpecular, 0.005, 0.05, nullptr, nullptr, 'f'),
    Back(menus::kBack),
    Last(),
};

hud::CMenuBase* hud::kickPage[] = {
    Info("\"Kick\"#m350#"),
    Back(menus::kBack),
    Info("\\-7#2\\#caaa##-Target pos#m350#"),
    Number("#-Vertical Rotation:#r165##+ #cfff#%.1f", &LiveReality.kickVertRotation, 0.5, 5.0),
    Number("#-Vertical Shift:#r165##+ #cfff#%.1f", &LiveReality.kickVertShift, 0.5, 5.0),
    Number("#-Horizontal Shift:#r165##+ #cfff#%.1f", &LiveReality.kickHorizShift, 0.5, 5.0),
    Info("\\-7#2\\#caaa##-Ball borders - Vertical#m350#"),
    Number("#-Low:#r165##+ #cfff#%.1f", &LiveReality.kickLow, 0.5, 5.0),
    Number("#-High:#r165##+ #cfff#%.1f", &LiveReality.kickHigh, 0.5, 5.0),
    Info("\\-7#2\\#caaa##-Ball borders - Horizontal#m350#"),
    Number("#-Low:#r165##+ #cfff#%.1f", &LiveReality.kickHorizLow, 0.5, 5.0),
    Number("#-High:#r165##+ #cfff#%.1f", &LiveReality.kickHorizHigh, 0.5, 5.0),
    Back(menus::kBackLow),
    Last(),
};

hud::CMenuBase* hud::trailsPage[] = {
    Info("\"Trails\"#m350#"),
    Back("\\0#-7\\back to previous menu#m350#"),
    Number("#-Level:#r165##+ #cfff#%.3f", &LiveReality.trailsLevel, 0.001, 0.1),
    Choice("#-Colors:#r165##+ #cfff#%s", &LiveReality.trailsColors, menus::kTrailColourChoices, false,
           "Select Color"),
    Back(menus::kBackLow),
    Last(),
};
