// The plug-in loader: every library in "plugins" beside JIX, its entry
// points, its menu, the tracker selection and the per-frame calls into it.
// Loading and unloading run under the loader lock; everything else on the
// host's render thread.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "windows.h"

#include "menus/basic_menu.h"  // menus::PostProcessPluginValues

namespace hud {
class CMenuBase;
}

namespace plugins {

using PluginProc = void (*)();

// Ids: up to kLastTrackerId a tracker plug-in, above it an add-on.
constexpr int kLastTrackerId = 0x3FFF;
constexpr int kPostProcessId = 0x4001;
constexpr int kHighScoreId = 0x4853;

// Set when a tracker plug-in presented the frame itself (JIX_SwapBuffers);
// cleared whenever tracker plug-ins are started or stopped, and before each
// frame's plug-in swap.
extern bool Presented;
// Load-order index of the tracker plug-in last started, -1 when none.
extern int RunningTracker;

// The number of plug-ins loaded.
int Count();
// Id of the plug-in at `index`, -1 when it has none (or no such index).
int IdAt(int index);
// Lower-case file name of the plug-in at `index`, "" when none.
std::string FileAt(int index);
// What the last Load reported about files it skipped ("name: reason").
const std::vector<std::string>& LoadProblems();

// From DllMain: loads every plug-in beside JIX, and unloads them again.
void Load();
void Unload();
// Root pages that were there when Load started (the built-in modes).
int BuiltInModes();

// Back end of JIX_menu_create: the plug-in now loading takes the id.
void MenuCreate(int id, const char* title, const char* help);
// Rebuilds the "Plugins" menu item from the add-on plug-ins.
void PublishMenus();
// The "Plugins" item of the settings menus.
hud::CMenuBase* PluginsMenuItem();

int GetActiveTrackerIndex();
int GetActiveTrackerId();
// Index of the tracker plug-in's root page in hud::rootPages, -1 when none.
int GetTrackerPageIndex(int id);
// The plug-in's menu page, null when no plug-in has that id.
hud::CMenuBase** GetMenu(int id);

void SyncActiveTracker();
void SetActiveTracker(int index);
// Clears the presented flag, empties the sample ring, stops the running
// tracker plug-in (its stop guarded like every plug-in call) and forgets it.
void StopRunningTracker();
void StartActiveTracker();
void StopActiveTracker();

void GameStart();
void GameStop();

void UpdateVP(const float* modelview, const float* projection, int eye);
void UpdateViewFromGL();
// The plug-ins' swap; false when the selected tracker presented the frame.
bool SwapBuffers(HDC dc);
void HudDisplay();
void DrawOSD();
void UpdatePlayerPosition();
PluginProc FindUpdatePlayerPosition(int id);
void* GetCOM(const char* fileName);

// Asks the selected tracker plug-in, then every add-on, for a raw camera
// image (JIX_GetRawCamera); each one that answers true hands its picture
// (data, width, height, GL format) to `take`.
void PollRawCameras(const std::function<void(const void*, int, int, int)>& take);
// The pushes that carry no tracker id: true unless the code at `caller` lies
// in a loaded plug-in other than the selected tracker (JIX's own code, the
// tracker program and the host may push).
bool MayPushWithoutId(const void* caller);

bool IsPluginViewActive();
int PluginEnterHighScore(int player);
// Runs a call into the high-score plug-in guarded like every plug-in call:
// false when it threw (reported once for the plug-in).
bool CallHighScore(const char* what, const std::function<void()>& call);
bool IsTwoEyesDataRecent();
HMODULE GetOwnModule();

// The post-processing plug-in's values that the basic menu's "Bloom:" and
// "SSAO:" choices drive; null until that plug-in adds the items. The menus
// keep the record; the loader fills it.
using BloomValues = menus::PostProcessPluginValues;
inline BloomValues& Bloom = menus::postProcessPlugin;

// The built-in pages the link exports hang into plug-in menus: 3 points,
// table and lighting, cabinet configuration, calibration start and the
// calibration board. The settings menus fill them; a null page opens nothing.
enum LinkPage { kLink3Points, kLinkTableLighting, kLinkReality, kLinkStartCalibration, kLinkBoard, kLinkCount };
extern hud::CMenuBase** LinkPages[kLinkCount];

// Adds an item to the menu named by `handle` (a plug-in id, or a submenu's
// complement); false when nothing took it (the item is then deleted).
bool AddPluginMenuItem(int handle, hud::CMenuBase* item);
// A new empty submenu; its handle.
int CreateSubmenu();
// The page of a submenu handle, null when none.
hud::CMenuBase** SubmenuPage(int handle);
// HUD view mode of the first item of a plug-in's menu or of a submenu.
int MenuViewMode(int handle);
void SetMenuViewMode(int handle, int mode);
// Where the HUD cursor is, in plug-in terms (-1, -1 when elsewhere).
void GetMenuPosition(int* menu, int* item);
// A text kept while JIX is loaded (stable address); null stays null.
const char* CopyText(const char* text);

// The tracker plug-in's own swap, for JIX_SwapBuffers.
BOOL PresentFrame(HDC dc);

// Everything back to load time (tests).
void ResetForTests();

}  // namespace plugins
