/*
 * Turns key events into hot-key actions and menu movement, and picks the root page the menu starts
 * from. HandleKey runs the hot keys first; with the menu open it then edits the typed number and
 * passes navigation keys to DispatchMenuKey, which asks the selected item before it moves the
 * selection. InitMenu and UpdateRootPage set the open page from ChooseRootPage, whose answer
 * follows the tracking mode, the arcade state and the basic-menu setting. The state is plain
 * globals without a lock, so everything here has to run on one thread.
 */
#include "hud/navigation.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "settings/settings.h"
#include "hud/host_links.h"
#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "settings/reality_settings.h"
#include "core/library_clock.h"

namespace hud {

HostLinks hostLinks;

bool menuOpen = false;
std::vector<CMenuBase**> rootPages;
CMenuBase** basicMenuPageLink = nullptr;
CMenuBase** desktopMenuPageLink = nullptr;
CMenuBase** newRendererPromptPageLink = nullptr;
CMenuSwitchSubmenu* pluginsLineLink = nullptr;
CMenuBase** calibrationPageLink = nullptr;
CMenuBase** calibrationBoardPageLink = nullptr;
CMenuBase** threePointsPageLink = nullptr;

namespace {

constexpr int kTypedLimit = 9;
char g_typed[kTypedLimit + 1] = "";
// Kept apart from the digits, so the sign takes none of the nine places.
bool g_typedNegative = false;
// -1 means not looked at yet, which UpdateRootPage does not take for a change.
int32_t g_cachedForceArcade = -1;
int32_t g_cachedBasicMenu = -1;
int32_t g_lastFreezeMode = 0;

constexpr int kPresetCount = 7;
const char* const kPresetNames[kPresetCount] = {
    "#cfff#JIX Camera: Future Pinball#m0#", "#cfff#JIX Camera: Global 1#m0#",
    "#cfff#JIX Camera: Global 2#m0#",       "#cfff#JIX Camera: Global 3#m0#",
    "#cfff#JIX Camera: Table 1#m0#",        "#cfff#JIX Camera: Table 2#m0#",
    "#cfff#JIX Camera: Table 3#m0#"};

bool Bound(int key, KeyBindingIndex b) {
  const int32_t code = KeyBindings.code[b];
  return code != kKeyUnbound && code == key;
}

bool IsFunctionKey(int key) { return (key >= VK_F1 && key <= VK_F8) || key == VK_F11; }

void Show(int y, unsigned ms, const char* text) { PushMessage(540, y, 3.0f, true, ms, text); }

int32_t ForceArcade() { return hostLinks.reality ? hostLinks.reality->forceArcadeMode : 0; }
int32_t BasicMenu() { return hostLinks.reality ? hostLinks.reality->basicMenu : 0; }

// A preset counts as set when its field of view is at least 10.
const CameraPreset* PresetAt(int index) {
  // Index 0, the host's camera, has no record and gives null; 1 to 3 are the global slots 0 to 2
  // and 4 to 6 the table's, so 5 reads tablePresets[1].
  const CameraPreset* p = nullptr;
  if (index >= 1 && index <= 3 && hostLinks.reality)
    p = &hostLinks.reality->globalCameraPresets[index - 1];
  else if (index >= 4 && index <= 6 && hostLinks.settings)
    p = &hostLinks.settings->tablePresets[index - 4];
  return p && p->v[6] >= 10.0f ? p : nullptr;
}

// A tracking mode's root; a mode outside the list gets the first page.
CMenuBase** RootAt(int mode) {
  if (rootPages.empty()) return nullptr;
  if (mode < 0 || mode >= static_cast<int>(rootPages.size())) return rootPages[0];
  return rootPages[mode];
}

void ClearTyped() {
  g_typed[0] = '\0';
  g_typedNegative = false;
}

bool IsNavigationKey(int key) {
  return Bound(key, kKeyUp) || Bound(key, kKeyDown) || Bound(key, kKeyLeft) || Bound(key, kKeyRight) ||
         Bound(key, kKeyMenu) || Bound(key, kKeyMenu2) || Bound(key, kKeyEnter) || key == VK_INSERT ||
         key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN || key == VK_RETURN;
}

// Cycles 0, 2, 1 and back to 0; a value outside that range counts as 0 and so goes to 2.
void StepFreezeMode() {
  if (!hostLinks.freezeMode) return;
  int32_t mode = *hostLinks.freezeMode;
  if (mode < 0 || mode > 2) mode = 0;
  mode = mode == 0 ? 2 : mode - 1;
  *hostLinks.freezeMode = mode;
  ClearMessages();
  if (mode == 0) {
    Show(300, 2000, "#c2a2#Head Tracking is ON#m0#");
  } else if (mode == 1) {
    Show(300, 2000, "#ca22#Head Tracking is Off#m0#");
    Show(250, 2000, "#caaa#Static Cam position#m0#");
  } else {
    Show(300, 2000, "#ca22#Head Tracking is ON#m0#");
    Show(250, 2000, "#caaa#Last captured position#m0#");
  }
  // The tracker changes state only on entering or leaving mode 0: 0 to 2 stops it, 2 to 1 calls
  // neither, 1 to 0 starts it.
  if (g_lastFreezeMode == 0 && mode != 0 && hostLinks.stopActiveTracker) hostLinks.stopActiveTracker();
  if (g_lastFreezeMode != 0 && mode == 0 && hostLinks.startActiveTracker) hostLinks.startActiveTracker();
  g_lastFreezeMode = mode;
}

void ToggleForceArcade() {
  if (hostLinks.isHostCameraStatic && hostLinks.isHostCameraStatic()) {
    ClearMessages();
    Show(380, 2000, "#cccc#Forced Arcade Mode don't work#m0#");
    Show(320, 2000, "#cccc#in FP: Arcade Mode#m0#");
    return;
  }
  bool on = false;
  if (hostLinks.reality) {
    hostLinks.reality->forceArcadeMode = hostLinks.reality->forceArcadeMode ? 0 : 1;
    on = hostLinks.reality->forceArcadeMode != 0;
  }
  ClearMessages();
  Show(300, 2000, on ? "#c2a2#Force Arcade Mode: ON#m0#" : "#ca22#Force Arcade Mode: OFF#m0#");
}

void NextCameraPreset() {
  if (!hostLinks.settings) return;
  const int32_t old = hostLinks.settings->cameraPresetIndex;
  const CameraPreset* p = SelectNextCameraPreset();
  const int32_t now = hostLinks.settings->cameraPresetIndex;
  // With no preset set the search wraps from 0 back to 0, and neither the camera nor the messages
  // are touched.
  if (now == old) return;
  if (p) {
    if (hostLinks.goToCameraPreset) hostLinks.goToCameraPreset(*p);
  } else if (hostLinks.returnToHostCamera) {
    hostLinks.returnToHostCamera(tracking::GetTimeMs(), 333.0);
  }
  ClearMessages();
  Show(20, 2000, kPresetNames[now >= 0 && now < kPresetCount ? now : 0]);
}

void ShowBallTexture() {
  const char* name = hostLinks.ballTextureName ? hostLinks.ballTextureName() : nullptr;
  ClearMessages();
  // The name goes in as an argument, so a percent sign in it is not read as a format.
  ShowMessage(540, 380, 3.0f, true, 2000, "#cccc#%s#m0#", name && *name ? name : "Default");
}

// Digits, the decimal point, the sign and Backspace edit the typed number;
// the selected item takes it as key '0'.
void EditTypedNumber(int key) {
  const size_t length = std::strlen(g_typed);
  // At nine characters only Backspace still works; even the sign key is ignored.
  if (length >= kTypedLimit && key != VK_BACK) return;
  if (key >= '0' && key <= '9') {
    g_typed[length] = static_cast<char>(key);
    g_typed[length + 1] = '\0';
  } else if (key == VK_BACK) {
    if (length == 0) return;
    g_typed[length - 1] = '\0';
  } else if (key == VK_DECIMAL) {
    if (std::strchr(g_typed, '.')) return;
    g_typed[length] = '.';
    g_typed[length + 1] = '\0';
  } else if (key == VK_SUBTRACT) {
    g_typedNegative = !g_typedNegative;
  } else {
    return;
  }
  // Every accepted key sends the whole number again: 1, 2, the point and 5 give 1, 12, 12 and
  // 12.5, and the sign key then -12.5. Text emptied by Backspace counts as 0.
  typedValue = std::atof(g_typed);
  if (g_typedNegative) typedValue = -typedValue;
  DispatchMenuKey(kTypedNumberKey);
}

}  // namespace

// ---------------------------------------------------------------------------

void HandleKey(int key) {
  if (CameraPresetMessageDelay > 0) return;
  // The tests down to the menu are separate, not a chain, so one key can do several things: F1
  // starts sequence 0 here and also reaches onCameraKey below.
  if (Bound(key, kKeySnapshot) && hostLinks.requestSnapshot) hostLinks.requestSnapshot();
  if (key >= VK_F1 && key <= VK_F3 && hostLinks.startAnimSequence) hostLinks.startAnimSequence(key - VK_F1);
  if (Bound(key, kKeySaveXML) && hostLinks.requestSaveXml) hostLinks.requestSaveXml();
  if (Bound(key, kKey3DSwitch)) {
    const bool wasOn = hostLinks.stereoOn && *hostLinks.stereoOn;
    ClearMessages();
    Show(300, 1000, wasOn ? "#caaa#Stereo 3D is OFF#m0#" : "#caaa#Stereo 3D is ON#m0#");
    if (hostLinks.stereoOn) *hostLinks.stereoOn = !wasOn;
  }
  if (Bound(key, kKeyHeadTracking)) StepFreezeMode();
  if (Bound(key, kKeyForceArcadeMode)) ToggleForceArcade();
  if (IsFunctionKey(key)) {
    if (hostLinks.onCameraKey) hostLinks.onCameraKey(key, 333.0);
    // The camera leaves the preset, so the next preset key starts its search again from 1.
    if (hostLinks.settings) hostLinks.settings->cameraPresetIndex = 0;
  }
  if (Bound(key, kKeyOverlay) && hostLinks.hideHudOverlays) hostLinks.hideHudOverlays();
  if (Bound(key, kKeyCam)) {
    // Ctrl+C belongs to the menus' copy commands.
    const bool ctrl = (static_cast<uint16_t>(GetAsyncKeyState(VK_CONTROL)) & 0x8000) != 0;
    if (!(KeyBindings.code[kKeyCam] == 'C' && ctrl)) NextCameraPreset();
  }
  if (Bound(key, kKeyRoomOnOff) && hostLinks.gameRoomOn) *hostLinks.gameRoomOn = !*hostLinks.gameRoomOn;
  if (Bound(key, kKeySwitchToNextBall)) {
    if (hostLinks.selectNextBallTexture) hostLinks.selectNextBallTexture();
    ShowBallTexture();
  }
  if (Bound(key, kKeySwitchToPrevBall)) {
    if (hostLinks.selectPrevBallTexture) hostLinks.selectPrevBallTexture();
    ShowBallTexture();
  }
  // Toggled before menuOpen is tested: the key that closes the menu also saves the calibration,
  // and the key that opens it goes on to DispatchMenuKey as a navigation key.
  if (Bound(key, kKeyMenu) || Bound(key, kKeyMenu2)) {
    menuOpen = !menuOpen;
    if (hostLinks.focusHostWindow) hostLinks.focusHostWindow();
  }
  if (!menuOpen) {
    // Every key pressed with the menu closed writes pending calibration.
    if (hostLinks.saveCalibrationFiles) hostLinks.saveCalibrationFiles();
    return;
  }
  const bool navigation = IsNavigationKey(key);
  // Moving away drops a half-typed number, so it cannot carry over into the next item.
  if (navigation) ClearTyped();
  if (key == VK_INSERT || key == VK_DELETE) {
    DispatchMenuKey(key);
    return;
  }
  EditTypedNumber(key);
  // Sent after the edit, so a digit bound as a navigation key is both typed and used to move.
  if (navigation) DispatchMenuKey(key);
}

int DispatchMenuKey(int key) {
  if (CMenuBase* selected = GetSelectedItem(); selected && selected->OnKey(key)) return 1;
  const auto usable = [](CMenuBase* item) { return item->IsSelectable() && item->IsVisible(); };
  if (IsUpKey(key) && currentIndex > 0) {
    int found = -1;
    const int from = currentIndex;
    // The walk runs from the top, so the last usable index before the current one wins: with 1, 3
    // and 6 usable and 6 selected, found goes to 1, then 3.
    WalkPage(currentPage, [&](int i, CMenuBase* item) {
      if (i >= from) return false;
      if (usable(item)) found = i;
      return true;
    });
    if (found >= 0) currentIndex = found;
  } else if (IsDownKey(key)) {
    int found = -1;
    const int from = currentIndex;
    WalkPage(currentPage, [&](int i, CMenuBase* item) {
      if (i > from && usable(item)) {
        found = i;
        return false;
      }
      return true;
    });
    // With nothing usable below, the selection stays where it is; it does not wrap.
    if (found >= 0) currentIndex = found;
  }
  CMenuBase* terminator = Terminator(currentPage);
  if (terminator && terminator->pageKeyFlag) return terminator->OnPageKey(currentIndex);
  return 0;
}

const CameraPreset* SelectNextCameraPreset() {
  if (!hostLinks.settings) return nullptr;
  // A reference, so each step is written straight into the settings. From 2 with only 4 set, 3 is
  // passed over and 4 returned; the next call runs through 6, returns null and leaves 0. The wrap
  // also ends the loop when no preset is set.
  int32_t& index = hostLinks.settings->cameraPresetIndex;
  // An index read from a file may lie outside the seven presets.
  if (index < 0 || index >= kPresetCount) index = 0;
  for (;;) {
    if (index == kPresetCount - 1) {
      index = 0;
      return nullptr;
    }
    ++index;
    if (const CameraPreset* p = PresetAt(index)) return p;
  }
}

CMenuBase** ChooseRootPage() {
  // Without settings the mode is 0, which takes the first branch, so the second one can use
  // hostLinks.settings untested.
  const int32_t mode = hostLinks.settings ? hostLinks.settings->trackingMode : 0;
  CMenuBase** root = nullptr;
  if (mode < settings::kBuiltInTrackingModes) {
    root = RootAt(mode < 0 ? 0 : mode);
  } else {
    // A tracker plug-in's mode: the selected tracker's page, whose place in
    // the list is its mode number. The settings take the selected id from
    // the mode once a frame, so an id not found yet leaves a mode whose page
    // is there as it is; a mode past the list is the host camera mode.
    int32_t& trackingMode = hostLinks.settings->trackingMode;
    const int32_t id = hostLinks.settings->activeTrackerId;
    const int page = hostLinks.trackerPageIndex ? hostLinks.trackerPageIndex(id) : 0;
    CMenuBase** menu = page > 0 && hostLinks.trackerMenu ? hostLinks.trackerMenu(id) : nullptr;
    if (menu)
      trackingMode = page;
    else if (trackingMode < static_cast<int>(rootPages.size()))
      menu = rootPages[static_cast<std::size_t>(trackingMode)];
    else
      trackingMode = 1;
    root = menu ? menu : RootAt(1);
  }
  // These two override the mode's page, basic menu first; they come last so that trackingMode has
  // been brought up to date either way.
  if (BasicMenu() != 0 && basicMenuPageLink) return basicMenuPageLink;
  const int hostArcade = hostLinks.hostArcadeMode ? hostLinks.hostArcadeMode() : 0;
  if (hostArcade == 0 && ForceArcade() == 0 && desktopMenuPageLink) return desktopMenuPageLink;
  return root;
}

void UpdateRootPage() {
  bool changed = false;
  // Reduced to 0 or 1, so going from one non-zero value to another is not a change.
  const int32_t force = ForceArcade() != 0 ? 1 : 0;
  const int32_t basic = BasicMenu() != 0 ? 1 : 0;
  if (g_cachedForceArcade != force) {
    changed = g_cachedForceArcade >= 0;
    g_cachedForceArcade = force;
  }
  if (g_cachedBasicMenu != basic) {
    changed = changed || g_cachedBasicMenu >= 0;
    g_cachedBasicMenu = basic;
  }
  if (!changed) return;
  currentPage = ChooseRootPage();
  // The index and the stack belong to the page just left and mean nothing on the new root.
  currentIndex = 0;
  menuStack = nullptr;
}

void InitMenu() {
  g_cachedForceArcade = ForceArcade() != 0 ? 1 : 0;
  g_cachedBasicMenu = BasicMenu() != 0 ? 1 : 0;
  currentPage = ChooseRootPage();
  currentIndex = 0;
  menuStack = nullptr;
  menuOpen = false;
  UnpinMessages();
  // The set-up HUD shows the cameras on these pages (and on pages opened
  // from them), the board geometry page shows nothing.
  auto kind = [](CMenuBase** page, int32_t mode) {
    if (page && page[0]) page[0]->viewMode = mode;
  };
  kind(calibrationBoardPageLink, 3);
  kind(threePointsPageLink, 2);
  kind(calibrationPageLink, 2);
  if (rootPages.size() > 3) kind(rootPages[3], 2);
}

void OpenNewRendererPrompt() {
  CMenuBase* selected = GetSelectedItem();
  if (!selected || !newRendererPromptPageLink) return;
  // Pushed before currentPage changes, while the selected item still belongs to the open page.
  PushMenu(selected);
  currentPage = newRendererPromptPageLink;
  currentIndex = FirstSelectableIndex(currentPage);
}

const char* TypedText() { return g_typed; }
bool TypedNegative() { return g_typedNegative; }

void ResetNavigationState() {
  menuOpen = false;
  ClearTyped();
  // Back to -1, so the next UpdateRootPage only records the settings and leaves the page alone.
  g_cachedForceArcade = -1;
  g_cachedBasicMenu = -1;
  g_lastFreezeMode = 0;
}

}  // namespace hud
