// Reality (the player's screen and cabinet, or the desktop screen's tilt)
// and Snapshot utility (how playfield snapshots are turned before saving).
#include "hud/menu.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "settings/reality_settings.h"
#include "tracking/setup_hud.h"  // trackhud::OnResetCalibration, OnViewSettingsChanged

namespace menus {
namespace {

// Every key the lists' lines leave over re-applies the calibrations and
// writes what changed.
int OnRealityKey(int32_t) {
  trackhud::OnResetCalibration();
  return 0;
}

int OnSnapshotKey(int32_t index) {
  trackhud::OnViewSettingsChanged(index);
  return 0;
}

const char* kUnits[] = {"inch >", "< cm"};
const char* kModes[] = {"Cab >", "< Desktop"};
const char* kFlips[] = {"none >", "< vertical >", "< horizontal >", "< both"};
const char* kTurns[] = {"0 deg. >", "< 90 deg. >", "< 180 deg. >", "< 270 deg."};

hud::MenuPage g_modeLists[2] = {hud::realityCabList, hud::realityDesktopList};

}  // namespace
}  // namespace menus

using namespace menus::items;

namespace {

RealitySettings& R = LiveReality;

constexpr const char* kStepHelp = "LEFT/RIGHT change value +/- 1.0, SHIFT+LEFT/RIGTH - +/- 0.1";
constexpr const char* kBackLow = "\\-7\\back to previous menu#m350#";

// A cabinet length: kept in inches, shown and typed in the chosen unit.
hud::CMenuBase* Length(const char* format, double* inches, const char* help) {
  auto* item = new hud::CMenuValueUnit(format, inches, 'd', 0.05, 1.0, Reality::ToDisplayUnits);
  item->help = help;
  return item;
}

}  // namespace

hud::CMenuBase* hud::realityPage[] = {
    Info("Reality#m350#"),
    Back("back to previous menu#m350#"),
    Info("\\-7#2\\#caaa##-Physical dimensions#m350#"),
    Number("#@21#-TV size:#r165##+ #cfff#%.1f#r65##- inch", &R.screenDiagonalIn, 1.0, 0.1, kStepHelp),
    Choice("#@01#-Units:#r165##+ #cfff#%s", &R.displayUnits, menus::kUnits, false, "Units [inches / cm]"),
    new hud::CMenuSwitchSubmenu("\\-7#-7\\#-Mode:#r165##+ #cfff#%s", &R.cabinetMode, menus::kModes, 2,
                                menus::g_modeLists, false),
    // Never reached: the chosen list is the rest of the page.
    Last(),
};

hud::CMenuBase* hud::realityCabList[] = {
    Length("#@12#-Shift-Y:#r165##+ #cfff#%.2f %s", &R.shiftY, "Distance from surface, used in \"3 points\" setup"),
    Length("#@01#-Front glass pos.:#r165##+ #cfff#%.2f %s", &R.frontGlassPos,
           "Distance from the glass to display - front"),
    Length("#@01#-Rear glass pos.:#r165##+ #cfff#%.2f %s", &R.rearGlassPos, "Distance from the glass to display - rear"),
    Length("#@01#-Front Cab Height:#r165##+ #cfff#%.2f %s", &R.frontCabHeight, "Cabin height from the floor - front"),
    Length("#@01#-Rear Cab Height:#r165##+ #cfff#%.2f %s", &R.rearCabHeight, "Cabin height from the floor - rear"),
    Back(kBackLow),
    Change(menus::OnRealityKey),
};

hud::CMenuBase* hud::realityDesktopList[] = {
    Number("#@01#-TV angle:#r165##+ #cfff#%.1f#r65##- deg", &R.screenAngleDeg, 1.0, 0.1, kStepHelp),
    Back(kBackLow),
    Change(menus::OnRealityKey),
};

hud::CMenuBase* hud::snapshotPage[] = {
    Info("#caaa##-Snapshot utility#m350#"),
    Back("\\0#-7\\back to previous menu#m350#"),
    Choice("#-Flip playfield:#r165##+ #cfff#%s", &R.flipPlayfield, menus::kFlips, false,
           "Flip playfield image before save."),
    Choice("#-Rotate playfield:#r165##+ #cfff#%s", &R.rotatePlayfield, menus::kTurns, false,
           "Rotate playfield image before save."),
    Back(kBackLow),
    Change(menus::OnSnapshotKey),
};
