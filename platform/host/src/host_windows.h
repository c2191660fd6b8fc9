// The host's windows, menus and player settings:
//  - the main window, class "futurepinball", with its menu bar (6 items with
//    "/play", 10 otherwise; "&Window" holds "&Cascade", "&Tile" and one item
//    per open table, "<n> <name> (<path>)", the active one checked);
//  - in editor mode an editor window, class "FuturePinballEditor";
//  - the game window, class "FuturePinballOpenGL", client size Width x Height;
//  - with SecondMonitorEnable, the backglass window.
#pragma once
#include <string>

#include "camera.h"
#include "windows.h"

namespace host {

// The title of the game window, byte for byte (0xA9 is the copyright sign).
extern const char kGameWindowTitle[];

struct HostWindows {
  HWND main = nullptr;
  HWND editor = nullptr;
  HWND game = nullptr;
  HWND backglass = nullptr;
  HMENU menu = nullptr;
  HMENU window_menu = nullptr;
};

// Registers the classes and creates the main window (shown) and, unless
// `play`, the editor window. False when a window cannot be made.
bool CreateMainWindows(bool play, HostWindows& w);
// Adds the table's item to "&Window" and checks it.
bool AddTableToWindowMenu(HostWindows& w, int number, const std::string& name, const std::string& path);
// The game window (visible at creation) and, when asked, the backglass.
bool CreateGameWindows(const PlayerSettings& s, HostWindows& w);
void DestroyWindows(HostWindows& w);

// "Software\Future Pinball\GamePlayer" under HKEY_CURRENT_USER, defaults for
// missing values; sizes are clamped to 16..8192.
PlayerSettings ReadPlayerSettings();

}  // namespace host
