// Player Tracking Options: tracked LEDs and eye, automatic or hand-chosen
// smoothing with one list of parameters per smoothing mode, and the tester
// page of the camera imitation. A value keeps to the range the filters clamp
// it to when they run (the loader holds it to the same). While smoothing is chosen by hand, every key on the page
// applies the calibrations again and saves what changed.
#include "menus/tracking_pages.h"

#include "hud/menu.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "settings/reality_settings.h"
#include "tracking/player.h"
#include "tracking/setup_hud.h"  // trackhud::OnResetCalibration

namespace menus {

// Builds the tracking menu from static arrays of lines, most of which edit fields of LiveReality
// in place. Switch lines nest the lists: the filtering choice picks the automatic list or the
// tools list, and the mode in the tools list picks one of six parameter lists. Those six end in a
// Change line that leads to ResetCalibration, while the other pages end in a plain Last. The
// tester's two switches edit page-side integers instead, which the Sync hooks reconcile with the
// tracking code's flags.
int32_t showDebugDotsChoice = 0;
// Choice lines edit an int32_t while the tracking flag is a bool, hence this page-side copy: 0 is
// NO and 1 is YES, as in kNoYes.
int32_t fakeCamChoice = 0;

namespace {

// A switch over a flag of the tracking code: the page's choice is written to
// the flag, unless the flag changed elsewhere since, which the choice then
// shows.
bool SyncFlag(bool& flag, int32_t& choice, bool& lastWritten) {
  // A flag that differs from the last value written here was changed elsewhere, and then it wins
  // over the choice. Example: all are off and the user picks YES; flag and lastWritten still
  // agree, so the flag turns on. If other code later turns it off, they differ and the choice goes
  // back to NO.
  if (flag != lastWritten)
    choice = flag ? 1 : 0;
  else
    flag = choice != 0;
  // Needed after both branches. If it stayed false after the flag was turned on, the next call
  // would take that write for an outside change and undo the user's later NO.
  lastWritten = flag;
  // Used as the line's show hook, so it must not hide the line.
  return true;
}

// If the tracking flag is already on at the first call, it differs from this start value, so the
// choice picks it up instead of switching it off.
bool g_lastDots = false;
bool g_lastFakeCam = false;

// Handler of the Change line in every smoothing list. The line index is ignored because the whole
// calibration is applied again whichever value changed.
int ResetCalibration(int32_t) {
  trackhud::OnResetCalibration();
  return 0;
}

// The two frame rate hooks are opposites, so exactly one of the two Framerate lines in the Predict
// v3 list shows.
bool ManualFrameRateShown() { return LiveReality.rateFixedFpsOn != 0; }
bool AutoFrameRateShown() { return LiveReality.rateFixedFpsOn == 0; }

// irLedCount holds the position in this list, not a number of LEDs: 0 is a single LED and 1 is
// two.
const char* kLeds[] = {"single led >", "< two leds"};
const char* kEyes[] = {"left >", "< center >", "< right"};
const char* kFiltering[] = {"Auto >", "< Manual"};
// The order must match g_smoothingLists, since filterType indexes both. A new mode needs an entry
// in each and a higher count in the Switch call.
const char* kModes[] = {"None >", "< Latency >", "< Accel mk3 >", "< Predict >", "< Predict v2 >", "< Predict v3"};
const char* kFrameRate[] = {"auto", "manual"};
// The position is one less than the number shown: 2 displays "< 3".
const char* kAvgSteps[] = {"1 >", "< 2 >", "< 3"};
const char* kNoYes[] = {"NO", "YES"};

// Indexed by filterManual, in the order of kFiltering.
hud::MenuPage g_filteringLists[2] = {hud::filteringAutoList, hud::trackingToolsList};
// Indexed by filterType: 2 shows "< Accel mk3 >" and opens smoothingMk3List. Only the addresses of
// the lists are taken, so it does not matter that they are filled further down.
hud::MenuPage g_smoothingLists[6] = {hud::smoothingNoneList,    hud::smoothingLatencyList,
                                     hud::smoothingMk3List,     hud::smoothingPredictList,
                                     hud::smoothingPredictV2List, hud::smoothingPredictV3List};

}  // namespace

// Each switch has its own last written value, so a change to one flag cannot be mistaken for a
// change to the other.
bool SyncShowDots() { return SyncFlag(tracking::ShowDots, showDebugDotsChoice, g_lastDots); }
bool SyncFakeCam() { return SyncFlag(tracking::FakeCam, fakeCamChoice, g_lastFakeCam); }

}  // namespace menus

using namespace menus::items;

namespace {
constexpr const char* kBackLow = "\\-7\\back to previous menu#m350#";
constexpr const char* kSpeedHelp =
    "Level of speed required to move. Bigger value will decrease jittering but increase latency.\n[0.1 - 50.00] "
    "Default: 5.0";
constexpr const char* kExponentHelp = "[0.1 - 5.0] Default: 1.5";
// Shared by the mk3 and Predict lists, whose default is 0. The Predict v2 list has its own text
// because its default is 20 ms.
constexpr const char* kExtraLatencyHelp = "Additiona filtering based on first Latency filter.\n[0 - 500]ms Default: 0";
constexpr const char* kExtraMinDistHelp = "Minimal required player move required to move camera.\n[0 - 50.0] Default: 0";
constexpr const char* kJitterHelp = "Player postion anti-jittering";

// The choices and the lists arrive as bare pointers, so count must equal the length of both: 2 for
// filtering, 6 for the modes.
hud::CMenuBase* Switch(const char* format, int32_t* value, const char** choices, int count,
                       hud::MenuPage* lists, bool arrows) {
  return new hud::CMenuSwitchSubmenu(format, value, choices, count, lists, arrows);
}
}  // namespace

// The filtering switch comes last, so the lines of the list it picks follow it.
hud::CMenuBase* hud::playerTrackingPage[] = {
    Info("Player Tracking Options#m350#"),
    Back("back to previous menu#m350#"),
    Info("\\-7#2\\#caaa##-Tracked IR-LEDs#m350#"),
    Choice("#-Num of leds:#r165##+ #cfff#%s", &LiveReality.irLedCount, menus::kLeds, false),
    Choice("#-Eye:#r165##+ #cfff#%s", &LiveReality.irEye, menus::kEyes, false, "In normal mode (not Stereo 3D)"),
    Switch("#-Filtering:#r165##+ #cfff#%s", &LiveReality.filterManual, menus::kFiltering, 2, menus::g_filteringLists,
           false),
    Last(),
};

// Automatic filtering has nothing to tune, so this list holds only the way back and no Change
// line.
hud::CMenuBase* hud::filteringAutoList[] = {
    Back("\\0#-7\\back to previous menu#m350#"),
    Last(),
};

// Has no back line of its own; each of the six lists behind the mode switch brings one.
hud::CMenuBase* hud::trackingToolsList[] = {
    Info("\\-7#2\\#caaa##-JIX Tools#m350#"),
    Link("Cam Filtering Test#m350#", hud::camFilteringTesterPage),
    Info("\\-7#2\\#caaa##-Cam move smoothing#m350#"),
    Switch("#-Mode:#r165##+ #cfff#%s", &LiveReality.filterType, menus::kModes, 6, menus::g_smoothingLists, false),
    Last(),
};

// There are no parameters, but the Change line is still needed so that keys pressed in this mode
// apply the calibrations too.
hud::CMenuBase* hud::smoothingNoneList[] = {
    Back(kBackLow),
    Change(menus::ResetCalibration),
};

hud::CMenuBase* hud::smoothingLatencyList[] = {
    Number("\\-7\\#-Min dist:#r165##+ #cfff#%.1f", &LiveReality.latencyMinDist, 0.5, 5, kJitterHelp),
    Number("#-Latency:#r165##+ #cfff#%.0f#- ms", &LiveReality.latencyMs, 1, 10, kJitterHelp),
    Back(kBackLow),
    Change(menus::ResetCalibration),
};

// The latency and distance here are fields of their own, so tuning this mode leaves the plain
// Latency mode's values alone.
hud::CMenuBase* hud::smoothingMk3List[] = {
    Info("\\-7#2\\#caaa##-Primary jittering filter.#m350#"),
    Number("#-Speed modifier:#r165##+ #cfff#%.2f", &LiveReality.mk3Speed, 0.01, 0.2, kSpeedHelp),
    Number("#-Exponent:#r165##+ #cfff#%.3f", &LiveReality.mk3Exponent, 0.001, 0.02, kExponentHelp),
    Info("\\-7#2\\#caaa##-Additional jittering filter.#m350#"),
    Number("#-Latency:#r165##+ #cfff#%.0f#- ms", &LiveReality.mk3LatencyMs, 1, 10, kExtraLatencyHelp),
    Number("#-Min dist:#r165##+ #cfff#%.1f", &LiveReality.mk3MinDist, 0.5, 5, kExtraMinDistHelp),
    Back(kBackLow),
    Change(menus::ResetCalibration),
};

// The Steps line uses 1 for both its plain and its faster step: the range is only 3 to 10, so a
// jump of 10 would overshoot it from anywhere.
hud::CMenuBase* hud::smoothingPredictList[] = {
    Info("\\-7#2\\#caaa##-Primary jittering filter.#m350#"),
    Number("#-Speed modifier:#r165##+ #cfff#%.2f", &LiveReality.predictSpeed, 0.01, 0.2, kSpeedHelp),
    Number("#-Exponent:#r165##+ #cfff#%.3f", &LiveReality.predictExponent, 0.001, 0.02, kExponentHelp),
    Info("\\-7#2\\#caaa##-Predic of next position.#m350#"),
    Number("#-Acceleration:#r165##+ #cfff#%.2f", &LiveReality.predictAcceleration, 0.01, 0.1,
           "Level of move acceleration used in calcs.\n[0.00 - 1.00] Default: 0.5"),
    Number("#-Predict:#r165##+ #cfff#%.2f", &LiveReality.predictAhead, 0.01, 0.1,
           "Number of predicted player positions.\n[0.0 - 30.00] Default: 1.0"),
    Number("#-Steps:#r165##+ #cfff#%.0f", &LiveReality.predictSteps, 1, 1,
           "Number of previous player positions used in calculations.\n[3-10] Default: 4"),
    Info("\\-7#2\\#caaa##-Additional jittering filter.#m350#"),
    Number("#-Latency:#r165##+ #cfff#%.0f#- ms", &LiveReality.predictLatencyMs, 1, 10, kExtraLatencyHelp),
    Number("#-Min dist:#r165##+ #cfff#%.1f", &LiveReality.predictMinDist, 0.5, 5, kExtraMinDistHelp),
    Back(kBackLow),
    Change(menus::ResetCalibration),
};

// Unlike the mk3 and Predict lists, this one has no minimum distance line.
hud::CMenuBase* hud::smoothingPredictV2List[] = {
    Info("\\-7#2\\#caaa##-Predict player position#m350#"),
    Number("#-in future:#r165##+ #cfff#%.1f ms", &LiveReality.predictV2FutureMs, 0.5, 5, "Default: 10.0 ms"),
    Info("\\-7#2\\#caaa##-Jittering filter.#m350#"),
    Number("#-Speed modifier:#r165##+ #cfff#%.2f", &LiveReality.predictV2Speed, 0.01, 0.2, kSpeedHelp),
    Number("#-Exponent:#r165##+ #cfff#%.3f", &LiveReality.predictV2Exponent, 0.001, 0.02, kExponentHelp),
    Info("\\-7#2\\#caaa##-Additional jittering filter.#m350#"),
    Number("#-Latency:#r165##+ #cfff#%.0f#- ms", &LiveReality.predictV2LatencyMs, 1, 10,
           "Additiona filtering based on first Latency filter.\n[0 - 500]ms Default: 20ms"),
    Back(kBackLow),
    Change(menus::ResetCalibration),
};

// Two lines share the Framerate label: manual shows the editable rateFixedFps, auto the measured
// rateShownFps.
hud::CMenuBase* hud::smoothingPredictV3List[] = {
    Info("\\-7#2\\#caaa##-Predict player position#m350#"),
    Choice("#-Set Framerate:#r165##+ #cfff#%s", &LiveReality.rateFixedFpsOn, menus::kFrameRate, true),
    Number("#-Framerate:#r165##+ #cfff#%.2f", &LiveReality.rateFixedFps, 0.05, 1, "[10.0-150.0]",
           menus::ManualFrameRateShown),
    // The measured rate, shown only: one value, so the other two coordinates
    // of the point line stay unbound.
    new hud::CMenuPoint("#-Framerate:#r165##+ #cfff#%.2f", &LiveReality.rateShownFps, nullptr, nullptr, nullptr,
                        menus::AutoFrameRateShown),
    Info("\\-7#2\\#caaa##-Jittering filter#m350#"),
    Number("#-Range:#r165##+ #cfff#%.2f", &LiveReality.rateRange, 0.01, 0.5,
           "[0.1-1000.0] If you dont move your head and FP-camera position \"jitters\",\nIncrease this value (a "
           "lot).\nDefault: 10.0"),
    Number("#-Exponent:#r165##+ #cfff#%.2f", &LiveReality.rateExponent, 0.01, 0.2,
           "[1.0 - 10.0] Default: 1.0 - no filtering"),
    Info("\\-7#2\\#caaa##-Lag filter.#m350#"),
    Choice("#-avg speed steps:#r165##+ #cfff#%s", &LiveReality.rateSpeedSteps, menus::kAvgSteps, false,
           "[1-3] Default: 3\nPlayer move speed is calculated as average from X frames."),
    Number("#-in future:#r165##+ #cfff#%.1f ms", &LiveReality.rateLagMs, 0.5, 5, "[-50.0 - 300.0 ms] Default: 0.0 ms"),
    Info("\\-7#2\\#caaa##-Smooth cam move.#m350#"),
    Number("#-Frames in advance:#r165##+ #cfff#%.1f#-", &LiveReality.rateFramesAhead, 0.1, 1,
           "[0.5 - 3.0] Default: 1.0. Calc player position X frames in advance."),
    Back(kBackLow),
    Change(menus::ResetCalibration),
};

// The number lines edit the tracking code's variables directly. The two switches reach their flags
// only when their Sync hooks run, so those hooks must stay attached to the lines.
hud::CMenuBase* hud::camFilteringTesterPage[] = {
    Info("Cam Filtering Tester#m350#"),
    Back("\\0#-7\\back to previous menu#m350#"),
    Choice("#-Show dots:#r165##+ #cfff#%s", &menus::showDebugDotsChoice, menus::kNoYes, true,
           "Display more dots on JIX menu.", menus::SyncShowDots),
    Choice("#-Fake CAM:#r165##+ #cfff#%s", &menus::fakeCamChoice, menus::kNoYes, true,
           "In Tovrin mode imitate real camera: add jittering.", menus::SyncFakeCam),
    Number("#-rnd range:#r165##+ #cfff#%.1f", &tracking::FakeCamRange, 1, 10),
    Number("#-Cam FPS:#r165##+ #cfff#%.1f", &tracking::FakeCamFps, 1, 10),
    Number("#-Cam FPS instability:#r165##+ #cfff#%.1f", &tracking::FakeCamFpsSpread, 1, 10),
    Number("#-Cam Delay:#r165##+ #cfff#%.1f [ms]", &tracking::FakeCamDelayMs, 1, 10),
    Back(kBackLow),
    Last(),
};
