// The five tracking modes' root pages (each opens with the mode line: Left
// and Right step through hud::rootPages) and the WiiMote set-up pages.
#include "menus/mode_pages.h"

#include <cstdint>

#include "hud/menu.h"
#include "tracking/setup_hud.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "settings/settings.h"
#include "tracking/calibration_files.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"
#include "tracking/wiimote_cams.h"

namespace hud {
// Builds the root pages of the tracking modes and the WiiMote set-up pages once, while the library
// loads. The constructor of g_pages streams new menu lines into these fixed arrays, one block per
// page. Most value lines are bound to the address of a live setting, so a key on a page edits the
// setting itself and no copy has to be carried back. The exceptions are the tracked head, which a
// hook copies for display, and the real-world camera, which has an array of its own. Small
// adapters connect page keys to the tracking functions.
CMenuBase* modeOffPage[2];
CMenuBase* modeFuturePinballPage[9];
CMenuBase* modeStaticCamPage[16];
CMenuBase* modeWiiMotePage[14];
CMenuBase* modeTovrinPage[21];
CMenuBase* calibrationBoardPage[10];
CMenuBase* calibrationPage[3];
CMenuBase* threePointsPage[4];
}  // namespace hud

namespace menus {

double staticCamReal[3] = {0, 0, 0};
// The head line holds pointers to these members, so the copy has to live as long as the page.
PlayerPosition wiiMoteShownHead;

namespace {

using namespace items;

const char* const kValueHelp = "LEFT/RIGHT change value, SHIFT+LEFT/RIGTH - faster";
const char* const kRealHelp = "LEFT/RIGHT change value +/- 1.0, SHIFT+LEFT/RIGTH - +/- 0.1";
const char* const kTableLightingHelp = "Table scale & translation, Light position & parameters";

// The index is the stored level: 0 is the first label and 7 the last. Inserting or reordering
// labels changes what an already saved level means. The arrows are part of the text, so the two
// end labels have only one.
const char* kSensitivities[] = {"Wii 1 >",   "< Wii 2 >", "< Wii 3 >", "< defalut >",
                                "< High >",  "< Wii 4 >", "< Wii 5 >", "< Max"};

// Every mode page gets its own line object, but all of them edit the same trackingMode.
hud::CMenuBase* ModeLine(const char* text, const char* help) {
  return new hud::CMenuRoot(text, &LiveSettings.trackingMode, help);
}

// The three camera lines in table units: X, then element 2 shown as Y and
// element 1 as Z.
template <std::size_t N>
void CameraLines(Fill<N>& f, const char* x, const char* y, const char* z) {
  // Steps are 1.0, or 20.0 for the fast step. The letter and the index differ: a key on the Y line
  // changes staticCam[2]. The unit and real-world lines of the Static Cam page follow the same
  // order, so a change here has to be made there as well.
  f << Number(x, &LiveSettings.staticCam[0], 1.0, 20.0, kValueHelp)
    << Number(y, &LiveSettings.staticCam[2], 1.0, 20.0, kValueHelp)
    << Number(z, &LiveSettings.staticCam[1], 1.0, 20.0, kValueHelp);
}

// The component is the array index, not the place of the letter: callers pass 0 for X, 2 for Y and
// 1 for Z. The item receives both whole arrays, table units and real world, and the one index
// serves for both.
hud::CMenuBase* RealLine(const char* format, int component) {
  auto* item = new hud::CMenuValueReal(format, &LiveSettings.staticCam, &staticCamReal, component, 0, 0.1, 1.0);
  item->help = kRealHelp;
  return item;
}

// The bound value stays in table units; the conversion function is handed to the item for display.
// The format therefore needs a number and a string, in that order.
hud::CMenuBase* UnitLine(const char* format, double* value) {
  auto* item = new hud::CMenuValueUnit(format, value, 'd', 1.0, 20.0, Reality::TableUnitsToDisplayUnits);
  item->help = kRealHelp;
  return item;
}

// One Load fills all three coordinates, so the line never mixes numbers from separate calls.
// Returning true keeps the line shown.
bool RefreshShownHead() {
  wiiMoteShownHead = tracking::RawMid.Load();
  return true;
}

// Fits the save, which takes no argument, to the handler type that Change wants. The key is
// ignored and the result is 0 whatever the save does.
int SaveWiiMoteCamsOnKey(int32_t) {
  trackhud::OnSaveWiiMoteCams();
  return 0;
}

void CapturePoint(int) { trackhud::OnCapturePoint(); }
void ToggleCams(int) { trackhud::OnToggleCams(); }

// The braces give each page its own f, so a line cannot land in another page's array by mistake.
struct Pages {
  Pages() {
    {
      Fill f(hud::modeOffPage);
      f << ModeLine("#caaa#Mode:#r160# #cfff#OFF", "JIX is OFF. TURN IT ON!\nUse arrow RIGHT") << Last();
    }
    {
      Fill f(hud::modeFuturePinballPage);
      f << ModeLine("#caaa#Mode:#r160# #cfff#Future Pinball", "JIX draws like Future Pinball.\nUse arrows LEFT/RIGHT")
        << Info("\\-7#2\\#caaa##-Camera position#m350#");
      CameraLines(f, "#-Cam X:#r165##+ #cfff#%.1f", "#-Cam Y:#r165##+ #cfff#%.1f", "#-Cam Z:#r165##+ #cfff#%.1f");
      // This mode links to its own Table & Lighting page; the Static Cam, WiiMote and Tovrin pages
      // share tableLightingPage.
      f << Info("\\-7#2\\#caaa##-Standard options#m350#")
        << Link("Table & Lighting#m350#", hud::tableLightingFpPage, kTableLightingHelp)
        << Link("Config#m350#", hud::configurationPage, "Configuration") << Last();
    }
    {
      Fill f(hud::modeStaticCamPage);
      f << ModeLine("#caaa#Mode:#r160# #cfff#Static Cam", "Select mode or head tracking plugin.\nUse arrows LEFT/RIGHT")
        << Info("\\-7#2\\#caaa##-Camera position#m350#");
      CameraLines(f, "#@25#-Cam X:#r165##+ #cfff#%.1f", "#@04#-Cam Y:#r165##+ #cfff#%.1f",
                  "#@03#-Cam Z:#r165##+ #cfff#%.1f");
      // The two unit lines edit the same staticCam elements as the Y and Z lines above them, so a
      // change in one group shows in the other. The NEW lines work with staticCamReal as well.
      f << Info("\\-7#2\\#caaa##-Camera real world position#m350#")
        << UnitLine("#-Cam Y:#r165##+ #cfff#%.1f %s", &LiveSettings.staticCam[2])
        << UnitLine("#-Cam Z:#r165##+ #cfff#%.1f %s", &LiveSettings.staticCam[1])
        << Info("\\-7#2\\#caaa##-NEW Camera real world position#m350#")
        << RealLine("#@25#-Cam X:#r165##+ #cfff#%.2f %s", 0) << RealLine("#@04#-Cam Y:#r165##+ #cfff#%.2f %s", 2)
        << RealLine("#@03#-Cam Z:#r165##+ #cfff#%.2f %s", 1)
        << Info("\\-7#2\\#caaa##-Standard options#m350#")
        << Link("Table & Lighting#m350#", hud::tableLightingPage, kTableLightingHelp)
        << Link("Config#m350#", hud::configurationPage, "Configuration") << Last();
    }
    {
      Fill f(hud::modeWiiMotePage);
      // The pointers go in as x, z, y, so the second number shown is the z member, matching the
      // swapped order of the camera lines.
      auto* head = new hud::CMenuPoint("#-Cam:#r160##+ #cfff#%.1f#r70#,#l5# %.1f#r70#,#l5# %.1f#r70#",
                                       &wiiMoteShownHead.x, &wiiMoteShownHead.z, &wiiMoteShownHead.y, "readonly",
                                       RefreshShownHead);
      // This page ends with a Change item in place of Last, so that its keys also reach the save
      // of the camera settings.
      f << ModeLine("#caaa#Mode:#r160# #cfff#WiiMote Cam", "JIX want trace your head.\nUse arrows LEFT/RIGHT")
        << Info("\\-7#2\\#caaa##-Tracked cam position#m350#") << head
        << Info("\\-7#2\\#caaa##-WiiMote params#m350#")
        << Choice("#-Sesitivity:#r165##+ #cfff#%s", &WiiMoteCams::Data.level, kSensitivities, false,
                  "Cams sesitivity.\nUse arrows LEFT/RIGHT")
        << Back("Swap Cams#m350#", ToggleCams)
        << Info("\\-7#2\\#caaa##-Head treacking params & commands#m350#")
        << Link("Calibration Board#m350#", hud::calibrationBoardPage, "Set postions of LEDs on Calibration Board.")
        << Link("Start calibration of WiiMotes#m350#", hud::calibrationPage, "Start calibration process.")
        << Link("\"3 Points\"#m350#", hud::threePointsPage, "Show JIX where is your display.")
        << Info("\\-7#2\\#caaa##-Standard options#m350#")
        << Link("Table & Lighting#m350#", hud::tableLightingPage, kTableLightingHelp)
        << Link("Config#m350#", hud::configurationPage, "Configuration") << Change(SaveWiiMoteCamsOnKey);
    }
    {
      Fill f(hud::modeTovrinPage);
      f << ModeLine("#caaa#Mode:#r160# #cfff#Tovrin", "JIX! Hello Sailor.\nUse arrows LEFT/RIGHT")
        << Info("\\-7#2\\#caaa##-Camera position#m350#");
      CameraLines(f, "#-Cam X:#r165##+ #cfff#%.1f", "#-Cam Y:#r165##+ #cfff#%.1f", "#-Cam Z:#r165##+ #cfff#%.1f");
      // Sway triples {range, interval, delay} of elements 0, 2 and 1.
      static const char* const kRanges[3] = {"#-X:#r165##+ #cfff#%.3f", "#-Y:#r165##+ #cfff#%.3f",
                                             "#-Z:#r165##+ #cfff#%.3f"};
      static const char* const kIntervals[3] = {"#-X:#r165##+ #cfff#%.1f#r50##-s", "#-Y:#r165##+ #cfff#%.1f#r50##-s",
                                                "#-Z:#r165##+ #cfff#%.1f#r50##-s"};
      static const char* const kDelays[3] = {"#-X:#r165##+ #cfff#%.2f#r50##-s", "#-Y:#r165##+ #cfff#%.2f#r50##-s",
                                             "#-Z:#r165##+ #cfff#%.2f#r50##-s"};
      // Maps the line to its element. For i = 1 the Y lines edit jitter[2]: [0] is the range, [1]
      // the interval and [2] the delay. The steps shrink with the quantity: 1.0 for ranges, 0.1
      // for intervals and 0.05 for delays.
      static const int kAxis[3] = {0, 2, 1};
      f << Info("\\-7#2\\#caaa##-Sway movement ranges#m350#");
      for (int i = 0; i < 3; ++i) f << Number(kRanges[i], &LiveSettings.jitter[kAxis[i]][0], 1.0, 10.0, kValueHelp);
      f << Info("\\-7#2\\#caaa##-Sway movement intervals#m350#");
      for (int i = 0; i < 3; ++i) f << Number(kIntervals[i], &LiveSettings.jitter[kAxis[i]][1], 0.1, 1.0, kValueHelp);
      f << Info("\\-7#2\\#caaa##-Sway movement delays#m350#");
      for (int i = 0; i < 3; ++i) f << Number(kDelays[i], &LiveSettings.jitter[kAxis[i]][2], 0.05, 1.0, kValueHelp);
      f << Info("\\-7#2\\#caaa##-Standard options#m350#")
        << Link("Table & Lighting#m350#", hud::tableLightingPage, kTableLightingHelp)
        << Link("Config#m350#", hud::configurationPage, "Configuration") << Last();
    }
    {
      Fill f(hud::calibrationBoardPage);
      static const char* const kPoints[6] = {"#-p2 X:#r165##+ #cfff#%.1f", "#-p2 Y:#r165##+ #cfff#%.1f",
                                             "#-p3 X:#r165##+ #cfff#%.1f", "#-p3 Y:#r165##+ #cfff#%.1f",
                                             "#-p4 X:#r165##+ #cfff#%.1f", "#-p4 Y:#r165##+ #cfff#%.1f"};
      f << Info("Calibration board#m350#") << Back("back to previous menu#m350#");
      // Two lines per point: i / 2 picks the point and i % 2 its X or Y. For i = 3 that is
      // boardLed[2][1], labelled p3 Y. Element 0 gets no line, so p1 cannot be edited here.
      for (int i = 0; i < 6; ++i) f << Number(kPoints[i], &calib::BoardData.boardLed[1 + i / 2][i % 2], 0.1, 5.0);
      f << Back("back to previous menu#m350#") << Last();
    }
    {
      Fill f(hud::calibrationPage);
      f << Info("Calibration#m350#") << Back("back to previous menu#m350#") << Last();
    }
    {
      Fill f(hud::threePointsPage);
      f << Info("\"3 points\"#m350#") << Back("Set Point#m350#", CapturePoint) << Back("back to previous menu#m350#")
        << Last();
    }
  }
} g_pages;

}  // namespace
}  // namespace menus
