// Configuration, the desktop option list, Redefine keys, Plugins and the
// menu preferences.
#include "menus/config_pages.h"

#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/navigation.h"
#include "tracking/setup_hud.h"  // trackhud::OnResetCalibration
#include "menus/camera_pages.h"
#include "menus/dev_pages.h"
#include "menus/menu_pages.h"
#include "menus/options_pages.h"
#include "menus/page_items.h"
#include "settings/field_ranges.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"

// The table's physics XML written beside it (the frame hub's command).
void OnSaveTableXml();

namespace menus {

int32_t pluginChoice = 0;

namespace {

const char* kMenuTypes[] = {"Basic >", "< Advanced"};
const char* kFlips[] = {"0 deg. >", "< 90 deg. >", "< -90 deg."};
const char* kPositions[] = {"Default >", "< Small left >", "< Small right"};
const char* kFonts[] = {"Future Pinball", "JIX"};
const char* kNoPlugins[] = {"No Plugins"};

void ResetSession(int) { OnResetSession(); }
void ResetToDefault(int) { OnResetToDefault(); }
void SaveAsDefault(int) { OnSaveAsDefault(); }
void CopySettingsToMenu(int) { OnCopySettingsToMenu(); }
void SaveTableXml(int) { OnSaveTableXml(); }
void ResetKeys(int) { ResetKeysToDefault(); }
// Menu placement lives in Reality.dat: written with the calibration files.
int SaveMenuPreferences(int32_t) {
  trackhud::OnResetCalibration();
  return 0;
}

}  // namespace

bool ClampSmallMenuScale() {
  settings::ClampLiveValue(&LiveReality.smallMenuScale);
  return LiveReality.menuPosition > 0;
}

}  // namespace menus

using namespace menus::items;

namespace {
constexpr const char* kBack = "\\0#-7\\back to previous menu#m350#";
constexpr const char* kBackLow = "\\-7#-7\\back to previous menu#m350#";
constexpr const char* kKeysHelp = "Change keys used in menu";
constexpr const char* kPluginsHelp = "Config of plugins";
constexpr const char* kSnapshotHelp = "Set rotation & mirror of playfield snapshots";

// The settings section that ends Configuration and the desktop list (the
// Settings line goes before it).
constexpr const char* kSettingsNote = "\\0#2\\#-*Note: #r45#Current table changes are saved #cccc#automatically";
constexpr const char* kSettingsNote2 = "\\2#0\\#r45##-and loaded each time you start session";
constexpr const char* kResetSessionHelp = "Undo all changes entered since sessions start";
}  // namespace

namespace {

// The settings section and the preferences link that end Configuration and
// the desktop list.
template <std::size_t N>
void SettingsSection(Fill<N>& f) {
  f << Info("\\-7#2\\#caaa##-Settings#m350#") << Info(kSettingsNote) << Info(kSettingsNote2)
    << Back("Reset Session#m350#", menus::ResetSession, kResetSessionHelp)
    << Back("Reset to default#m350#", menus::ResetToDefault) << Back("Save as default#m350#", menus::SaveAsDefault)
    << Back("Copy settings to Basic menu#m350#", menus::CopySettingsToMenu)
    << Back("\\-7#-7\\Save tableName.xml#m350#", menus::SaveTableXml)
    << Link("JIX menu preferences#m350#", hud::menuPreferencesPage, "info") << Last();
}

}  // namespace

namespace hud {
CMenuBase* configurationPage[23];
CMenuBase* desktopMenuPage[19];
}  // namespace hud

namespace {
struct ConfigPages {
  ConfigPages() {
    {
      Fill f(hud::configurationPage);
      f << Info("Configuration#m350#") << Back(kBack)
        << Choice("#-Menu type:#r165##+ #cfff#%s", &menus::menuTypeChoice, menus::kMenuTypes, false, nullptr,
                  menus::SyncMenuType)
        << Link("#cfff#Reality#m350#", hud::realityPage, "Tell JIX about your cabinet.")
        << Link("#cfff#Stereo 3D#m350#", hud::stereoPage)
        << Link("#cfff#Snapshot utility#m350#", hud::snapshotPage, kSnapshotHelp)
        << Link("#cfff#Player Tracking#m350#", hud::playerTrackingPage, "Cam move smoothins.")
        << Link("#cfff#Redefine keys#m350#", hud::redefineKeysPage, kKeysHelp)
        << Link("#cfff#Plugins#m350#", hud::pluginsPage, kPluginsHelp) << Link("#cfff#Addons#m350#", hud::addonsPage)
        << Link("#cfff#Animation Sequencer#m350#", hud::animSequencerPage, "Configure animation sequences")
        << Link("#cfff#DEV options#m350#", hud::devOptionsPage, "Options for table developers.") << Back(kBackLow);
      SettingsSection(f);
    }
    {
      // The desktop root: no title and no back line, its first line is a
      // link.
      Fill f(hud::desktopMenuPage);
      f << Link("#cfff#Lights#m350#", hud::lightsPage, "Light position & parameters")
        // Opening the camera page loads its edit rows from the stored presets.
        << Link("#cfff#Camera#m350#", hud::cameraPage, nullptr, nullptr, menus::OnCameraPageOpen)
        << Link("#cfff#Postprocess#m350#", hud::postPrePage, "contrast, brightness, gamma")
        << Info("\\-7#2\\#caaa##-Global options#m350#")
        << Link("#cfff#Redefine keys#m350#", hud::redefineKeysPage, kKeysHelp)
        << Link("#cfff#Plugins#m350#", hud::pluginsPage, kPluginsHelp) << Link("#cfff#Addons#m350#", hud::addonsPage)
        << Link("#cfff#Snapshot utility#m350#", hud::snapshotPage, kSnapshotHelp)
        << Link("#cfff#DEV options#m350#", hud::devOptionsPage, "Options for table developers");
      SettingsSection(f);
    }
  }
} g_configPages;
}  // namespace

hud::CMenuBase* hud::redefineKeysPage[] = {
    Info("Redefine keys#m350#"),
    Back(kBack),
    // Enter arms the key capture; the next key becomes the line's and the
    // key file is written again.
    Key("#-Menu:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyMenu]),
    Key("#-Menu2:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyMenu2]),
    Key("#-Left:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyLeft]),
    Key("#-Right:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyRight]),
    Key("#-Up:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyUp]),
    Key("#-Down:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyDown]),
    Key("#-Enter:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyEnter]),
    Key("#-Snapshot:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeySnapshot]),
    Key("#-3DSwitch:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKey3DSwitch]),
    Key("#-Save TableName.xml:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeySaveXML]),
    Key("#-Head Tracking On/Off:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyHeadTracking]),
    Key("#-Force Arcade Mode On/Off:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyForceArcadeMode]),
    Key("#-Switch to next ball:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeySwitchToNextBall]),
    Key("#-Switch to prev ball:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeySwitchToPrevBall]),
    Key("#-Game Room On/Off switch:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyRoomOnOff]),
    Key("#-Camera switch:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyCam]),
    Key("#-Hide overlay key:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyOverlay]),
    Back("\\-7\\reset to DEFAULT#m350#", menus::ResetKeys),
    Back("\\-7\\back to previous menu#m350#"),
    Last(),
};

hud::CMenuBase* hud::noPluginsList[] = {
    Back("\\-7\\back to previous menu#m350#"),
    Last(),
};

namespace {
hud::MenuPage g_noPluginsLists[] = {hud::noPluginsList};
hud::CMenuSwitchSubmenu g_pluginsLine("\\0#-7\\#-Plugin:#r165##+ #cfff#%s", &menus::pluginChoice, menus::kNoPlugins,
                                      1, g_noPluginsLists, true);
}  // namespace

// The Plugin line's list is the rest of the page: the lines after it here
// are never shown.
hud::CMenuBase* hud::pluginsPage[] = {
    Info("Plugins#m350#"),
    Back(kBack),
    &g_pluginsLine,
    Back("\\-7\\back to previous menu#m350#"),
    Last(),
};

hud::CMenuBase* hud::menuPreferencesPage[] = {
    Info("JIX menu preferences#m350#"),
    Back("back to previous menu#m350#"),
    Choice("#-Menu type:#r165##+ #cfff#%s", &menus::menuTypeChoice, menus::kMenuTypes, false, nullptr,
           menus::SyncMenuType),
    Choice("#-Flip JIX menu:#r165##+ #cfff#%s", &LiveReality.flipMenu, menus::kFlips, false, "Rotate JIX menu"),
    Choice("#-JIX menu position:#r165##+ #cfff#%s", &LiveReality.menuPosition, menus::kPositions, false,
           "Position JIX menu"),
    Number("#-Small menu scale:#r165##+ #cfff#%.3f", &LiveReality.smallMenuScale, 0.005, 0.1, nullptr,
           menus::ClampSmallMenuScale, 'f'),
    Choice("#-Fonts:#r165##+ #cfff#%s", &LiveReality.menuFonts, menus::kFonts, true, "Fonts Engine"),
    Link("#cfff#JIX font look#m350#", hud::fontsPage, "Size, spacing, outline and shadow of the JIX font"),
    Back("back to previous menu#m350#"),
    Change(menus::SaveMenuPreferences),
};

namespace {
// The hud shows the desktop list as the root in desktop mode; the plug-in
// loader points the Plugin line at the add-ons' lists.
struct ConfigLinks {
  ConfigLinks() {
    hud::desktopMenuPageLink = hud::desktopMenuPage;
    hud::pluginsLineLink = &g_pluginsLine;
  }
} g_configLinks;
}  // namespace
