// Menu navigation and hot keys: every key event JIX takes from the player
// ends in HandleKey. Hot keys work whether the menu is shown or not; while it
// is open, digits build a typed number and the navigation keys move through
// the pages. Host render thread only.
#pragma once
#include <cstdint>
#include <vector>

struct CameraPreset;

namespace hud {
class CMenuBase;
class CMenuSwitchSubmenu;

extern bool menuOpen;
// Root page of each tracking mode (0 "OFF" .. 4 "Tovrin"), then one per
// tracker plug-in.
extern std::vector<CMenuBase**> rootPages;
extern CMenuBase** basicMenuPageLink;
extern CMenuBase** desktopMenuPageLink;
extern CMenuBase** newRendererPromptPageLink;
// The Plugins page's choice line: the plug-in loader points it at the
// add-ons' names and lists. Null until the page exists.
extern CMenuSwitchSubmenu* pluginsLineLink;
// The head-tracking set-up pages whose title InitMenu gives a camera-view
// kind: the board capture ("Calibration", 2), the board geometry
// ("Calibration board", 3) and the three-point page (2). The WiiMote mode's
// root page (rootPages[3]) gets 2 as well. Null until their pages exist.
extern CMenuBase** calibrationPageLink;
extern CMenuBase** calibrationBoardPageLink;
extern CMenuBase** threePointsPageLink;

// One key event (virtual key or controller code 256-511).
void HandleKey(int key);
// The open page's reaction to one key: the selected item first, then Up and
// Down, then the page terminator's OnPageKey (its result, else 0).
int DispatchMenuKey(int key);
// Steps the camera preset index to the next set preset; null when it wrapped
// to the host's camera (index 0).
const CameraPreset* SelectNextCameraPreset();
// Re-chooses the root page when the basic-menu or Force Arcade Mode setting
// changed since the last look (the first look after start never counts).
void UpdateRootPage();
// The root page the settings ask for now.
CMenuBase** ChooseRootPage();
// First-frame set-up: root page, closed menu.
void InitMenu();
// Opens the New Renderer prompt as a sub-page of the selected item.
void OpenNewRendererPrompt();

// The typed number as text (at most 9 characters) and its sign.
const char* TypedText();
bool TypedNegative();

// Menu, typed number and root-choice state back to load time.
void ResetNavigationState();

}  // namespace hud
