// Table & Lighting (two variants: the host camera mode's has no depth and
// no rotation) and Backbox.
#include "menus/table_pages.h"

#include "hud/menu.h"
#include "menus/basic_menu.h"  // BackboxVisibleHook
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "settings/reality_settings.h"
#include "settings/settings.h"
#include "tracking/setup_hud.h"  // trackhud::OnSettingsPageChanged, OnViewSettingsChanged

namespace menus {

namespace {

// The use setting as the page shows it: 0 table file, 1 global.
int32_t ClampedUseSetting() {
  // Taken by reference, so the clamp is written back to the live setting: a stored 7 becomes 1 and
  // a stored -3 becomes 0. Afterwards the value is a valid index into kUseSettings.
  int32_t& use = LiveReality.backboxUseSetting;
  if (use > 1) use = 1;
  if (use < 0) use = 0;
  return use;
}

}  // namespace

// The clamp leaves only 0 or 1, so exactly one of this hook and BackboxTableHook holds. Lines that
// come in pairs, a choice and its NOT USED text, rely on that to show one of the two.
bool BackboxGlobalHook() { return ClampedUseSetting() == 1; }
bool BackboxTableHook() { return ClampedUseSetting() == 0; }

// The 1 is the place of "< manual >" in kModes. With the global setting in use this is false even
// if the table's mode is manual.
bool BackboxTableManualHook() { return ClampedUseSetting() == 0 && LiveSettings.backboxMode == 1; }

// Kept as the exact negation, so every placement value has either its editable line or its NOT
// USED text, whichever use setting and mode are chosen.
bool BackboxNotTableManualHook() { return !BackboxTableManualHook(); }

namespace {

// Callback of the reset line on both table pages. It ignores its argument and changes no setting
// itself; the tracking HUD code does the work.
void ResetTableToDefault(int) { trackhud::OnSettingsPageChanged(); }

int OnBackboxPageKey(int32_t index) {
  trackhud::OnViewSettingsChanged(index);
  return 0;
}

// The position in the list is the stored value, so the order must agree with ClampedUseSetting and
// the hooks. The arrows show which way further entries lie, so the first has only ">" and the last
// only "<".
const char* kUseSettings[] = {"from table.cfg >", "< global"};
// The stored preset is a position in this list, so reordering it changes what saved values mean.
const char* kPresets[] = {"Backglass >", "< Backglass stretch >", "< Full width >", "< Backbox 1 >", "< Backbox 2"};
// The five presets follow two extra entries here, so "< Backbox 1 >" is 3 in kPresets but 5 in
// this list. Manual must stay at 1, the value BackboxTableManualHook tests.
const char* kModes[] = {"import from FP >", "< manual >",     "< Backglass >", "< Backglass stretch >",
                        "< Full width >",   "< Backbox 1 >", "< Backbox 2"};

}  // namespace
}  // namespace menus

using namespace menus::items;

namespace {

Settings& S = LiveSettings;

constexpr const char* kFasterHelp = "LEFT/RIGHT change value, SHIFT+LEFT/RIGTH - faster";
constexpr const char* kTitle = "Table & Lighting#m350#";
constexpr const char* kBack = "back to previous menu#m350#";
constexpr const char* kOtherOptions = "\\-7#2\\#caaa##-Other options#m350#";
constexpr const char* kUseHelp =
    "#-#-#caaa#Help:\n#-#caaa#Options description:\n"
    "#-#ceee#from table.cfg#r140##caaa# - JIX will use settings stored in \"tableName.cfg\"\n"
    "#-#ceee#global#r140##caaa# - JIX will use glabal setting, one of presets, \"tableName.cfg\" stay unchanged";
constexpr const char* kModeHelp =
    "#-#-#caaa#Help:\n#-#caaa#Select one of Backbox presets:\n"
    "#-#ceee#import from FP#r140##caaa# - JIX will copy settings stored in .FPT\n"
    "#-#ceee#manual#r140##caaa# - Scale and Translation from \"tableName.cfg\"\n"
    "#-#ceee#...#r140##caaa# - one of build-in presets\n ";

// The two numbers are the plain and the faster step: from 20.0 a key press leads to 21.0, or to
// 30.0 with SHIFT.
hud::CMenuBase* Translate(const char* format, double* value) {
  return Number(format, value, 1.0, 10.0, kFasterHelp);
}
// The step of 0.005 is why the scale lines print three decimals; with two, a single step could go
// unseen.
hud::CMenuBase* Scale(const char* format, double* value) { return Number(format, value, 0.005, 0.05, kFasterHelp); }

hud::CMenuBase* LightsLink() { return Link("#cfff#Lights#m350#", hud::lightsPage, "Light position & parameters"); }
hud::CMenuBase* PostprocessLink() {
  return Link("#cfff#Postprocess#m350#", hud::postPrePage, "contrast, brightness, gamma");
}
hud::CMenuBase* BackboxLink() {
  return Link("#cfff#BackBox#m350#", hud::backboxPage, "Set backbox position and scale.", menus::BackboxVisibleHook);
}
hud::CMenuBase* ResetLine() { return Back("reset to DEFAULT#m350#", menus::ResetTableToDefault); }

}  // namespace

// The lines point straight at the fields of LiveSettings, so an edit changes the live value with
// no copy to write back.
hud::CMenuBase* hud::tableLightingPage[] = {
    Info(kTitle),
    Back(kBack),
    Info("\\-7#2\\#caaa##-Table translation#m350#"),
    Translate("#-X:#r165##+ #cfff#%.1f", &S.tableTranslate[0]),
    Translate("#-Y:#r165##+ #cfff#%.1f", &S.tableTranslate[1]),
    Translate("#-Z:#r165##+ #cfff#%.1f", &S.tableTranslate[2]),
    Info("\\-7#2\\#caaa##-Table scale#m350#"),
    Scale("#-X:#r165##+ #cfff#%.3f", &S.tableScale[0]),
    Scale("#-Y:#r165##+ #cfff#%.3f", &S.tableScale[1]),
    Scale("#-Z:#r165##+ #cfff#%.3f", &S.tableScale[2]),
    Info("\\-7#2\\#caaa##-Table rotation#m350#"),
    Number("#-Angle:#r165##+ #cfff#%.2f#r55# #-deg.", &S.tableAngle, 0.01, 0.5, kFasterHelp),
    Info(kOtherOptions),
    LightsLink(),
    PostprocessLink(),
    BackboxLink(),
    Back("\\-7#-7\\back to previous menu#m350#"),
    ResetLine(),
    Last(),
};

// Edits the same X and Y fields as tableLightingPage, so a change made on one page shows on the
// other. The Z values and the angle keep whatever they hold.
hud::CMenuBase* hud::tableLightingFpPage[] = {
    Info(kTitle),
    Back(kBack),
    Info("\\-7#2\\#caaa##-Table translation is space#m350#"),
    Translate("#-X:#r165##+ #cfff#%.1f", &S.tableTranslate[0]),
    Translate("#-Y:#r165##+ #cfff#%.1f", &S.tableTranslate[1]),
    Info("\\-7#2\\#caaa##-Table scale#m350#"),
    Scale("#-X:#r165##+ #cfff#%.3f", &S.tableScale[0]),
    Scale("#-Y:#r165##+ #cfff#%.3f", &S.tableScale[1]),
    Info(kOtherOptions),
    LightsLink(),
    PostprocessLink(),
    BackboxLink(),
    Back("\\-7#-7\\back to previous menu#m350#"),
    ResetLine(),
    Last(),
};

namespace {

// The four manual values: translate 0.25 / 10, scale 0.005 / 0.1.
hud::CMenuBase* Placement(const char* format, int k) {
  // k must be 0 to 3: 0 and 1 are the translations, 2 and 3 the scales. For k = 2 the line edits
  // backboxPlacement[2] in steps of 0.005 and 0.1.
  const bool translate = k < 2;
  return Number(format, &S.backboxPlacement[k], translate ? 0.25 : 0.005, translate ? 10.0 : 0.1, kFasterHelp,
                menus::BackboxTableManualHook);
}
hud::CMenuBase* NotUsed(const char* text) { return Info(text, menus::BackboxNotTableManualHook); }

}  // namespace

// Both lines of each pair are listed and the hooks pick one. Global shows the presets and marks
// mode and placement NOT USED; table with mode 0 shows only the mode as editable; table with mode
// 1 adds the four placement values. The page ends in a Change line so that OnBackboxPageKey is
// called.
hud::CMenuBase* hud::backboxPage[] = {
    Info("#caaa##-Backbox#m350#"),
    Back(kBack),
    Info("\\-7#2\\#caaa##-Global settings#m350#"),
    Choice("#-Use setting:#r165##+ #cfff#%s", &LiveReality.backboxUseSetting, menus::kUseSettings, false, kUseHelp),
    Choice("#-Presets:#r165##+ #cfff#%s", &LiveReality.backboxPreset, menus::kPresets, false,
           "Select one of Backbox presets.", menus::BackboxGlobalHook),
    Info("#-Presets:#r165##+ #cfff##c777#NOT USED", menus::BackboxTableHook),
    Info("\\-7#2\\#caaa##-For one table settings#m350#"),
    Choice("#c444##-Mode:#r165##+ #cfff#%s", &S.backboxMode, menus::kModes, false, kModeHelp, menus::BackboxTableHook),
    Info("#c444##-Mode:#r165##+ #cfff##c777#NOT USED", menus::BackboxGlobalHook),
    Placement("#-Translate X:#r165##+ #cfff#%.2f", 0),
    Placement("#-Translate Y:#r165##+ #cfff#%.2f", 1),
    Placement("#-Scale X:#r165##+ #cfff#%.3f", 2),
    Placement("#-Scale Y:#r165##+ #cfff#%.3f", 3),
    NotUsed("#-Translate X:#r165##+ #cfff##c777#NOT USED"),
    NotUsed("#-Translate Y:#r165##+ #cfff##c777#NOT USED"),
    NotUsed("#-Scale X:#r165##+ #cfff##c777#NOT USED"),
    NotUsed("#-Scale Y:#r165##+ #cfff##c777#NOT USED"),
    Back("\\-7\\back to previous menu#m350#"),
    Change(menus::OnBackboxPageKey),
};
