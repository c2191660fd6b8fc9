/*
 * Creates and destroys the host's windows, builds the menu bar and reads the player settings from
 * the registry. CreateMainWindows must come first: it registers the classes CreateGameWindows
 * needs and makes the menu AddTableToWindowMenu extends. HostWindows carries the handles between
 * the calls. A creator that fails leaves what it has made in there, so DestroyWindows can still
 * remove those windows.
 */
#include "host_windows.h"

#include <algorithm>

#include "log.h"

namespace host {

// The space after \xA9 also ends the hex escape; a hex digit in its place would be read as part of
// it.
const char kGameWindowTitle[] = "Future Pinball - \xA9 2008 BSP Software Design Solutions";

namespace {

constexpr const char* kMainClass = "futurepinball";
constexpr const char* kEditorClass = "FuturePinballEditor";
constexpr const char* kGameClass = "FuturePinballOpenGL";
constexpr const char* kBackglassClass = "FuturePinballBackglass";
constexpr UINT kFirstWindowCommand = 0xE130;
constexpr UINT kCascadeCommand = 0xE100;
constexpr UINT kTileCommand = 0xE101;

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Closing any of the host's windows ends the game; the windows go in the
  // game's own end, after the contexts.
  if (msg == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

bool RegisterHostClass(const char* name) {
  WNDCLASSA wc{};
  // CS_OWNDC gives each window a device context of its own, so the pixel format and GL setup stay
  // with it between GetDC calls.
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = HostWindowProc;
  wc.lpszClassName = name;
  // A class left from an earlier call counts as success, so registration may be repeated.
  return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Ids restart at 0xE000 in each popup: "&Open Table..." and "&Undo" share the same one. An id
// alone therefore does not identify an item.
HMENU Popup(std::initializer_list<const char*> items) {
  HMENU m = CreatePopupMenu();
  UINT id = 0xE000;
  for (const char* text : items) AppendMenuA(m, MF_STRING, id++, text);
  return m;
}

}  // namespace

bool CreateMainWindows(bool play, HostWindows& w) {
  if (!RegisterHostClass(kMainClass) || !RegisterHostClass(kEditorClass) || !RegisterHostClass(kGameClass) ||
      !RegisterHostClass(kBackglassClass))
    return false;
  w.menu = CreateMenu();
  // Kept apart from the bar because AddTableToWindowMenu appends to it later, whatever its
  // position in the bar.
  w.window_menu = CreatePopupMenu();
  AppendMenuA(w.window_menu, MF_STRING, kCascadeCommand, "&Cascade");
  AppendMenuA(w.window_menu, MF_STRING, kTileCommand, "&Tile");
  auto add = [&](const char* text, HMENU sub) {
    AppendMenuA(w.menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), text);
  };
  add("&File", Popup({"&Open Table...", "&Close", "E&xit"}));
  add("&Edit", Popup({"&Undo", "Cu&t", "&Copy", "&Paste"}));
  add("&View", Popup({"&Toolbar", "&Status Bar"}));
  if (!play) {
    // The editor's full menu bar: "&Window" is then at position 5.
    add("&Insert", Popup({"&Wall", "&Flipper", "&Light"}));
    add("&Table", Popup({"&Play", "&Script..."}));
    add("&Window", w.window_menu);
    add("&Arrange", Popup({"Bring to &Front", "Send to &Back"}));
    add("&Tools", Popup({"&Image Manager...", "&Sound Manager..."}));
    add("&Preferences", Popup({"&Editor Options...", "&Video / Rendering Options..."}));
    add("&Help", Popup({"&About..."}));
  } else {
    // "&Window" ends up at position 4 here, one earlier than in the editor's bar.
    add("&Table", Popup({"&Play"}));
    add("&Window", w.window_menu);
    add("&Help", Popup({"&About..."}));
  }
  // The window takes over the menu bar, and destroying the window frees the bar with its popups.
  w.main = CreateWindowExA(0, kMainClass, "Future Pinball", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           800, 600, nullptr, w.menu, nullptr, nullptr);
  if (!w.main) return false;
  // The host's first SW_SHOW is on its main window.
  ShowWindow(w.main, SW_SHOW);
  if (!play) {
    w.editor = CreateWindowExA(0, kEditorClass, "Table Editor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                               nullptr, nullptr, nullptr, nullptr);
    if (!w.editor) return false;
  }
  return true;
}

bool AddTableToWindowMenu(HostWindows& w, int number, const std::string& name, const std::string& path) {
  const std::string text = std::to_string(number) + " " + name + " (" + path + ")";
  // Numbers start at 1: table 1 gets 0xE130, table 2 gets 0xE131.
  const UINT id = kFirstWindowCommand + UINT(number - 1);
  if (!AppendMenuA(w.window_menu, MF_STRING, id, text.c_str())) return false;
  // Only the active table is checked.
  const int count = GetMenuItemCount(w.window_menu);
  // Positions 0 and 1 are "&Cascade" and "&Tile". The new item is the last: with three tables the
  // count is 5, and only position 4 ends up checked.
  for (int i = 2; i < count; ++i)
    CheckMenuItem(w.window_menu, UINT(i), MF_BYPOSITION | (i == count - 1 ? MF_CHECKED : MF_UNCHECKED));
  SetWindowTextA(w.main, ("Future Pinball - [" + name + "]").c_str());
  return true;
}

bool CreateGameWindows(const PlayerSettings& s, HostWindows& w) {
  // Without frames here, a popup window's size is its client size.
  w.game = CreateWindowExA(0, kGameClass, kGameWindowTitle, WS_POPUP | WS_VISIBLE, 0, 0, int(s.width),
                           int(s.height), nullptr, nullptr, nullptr, nullptr);
  if (!w.game) return false;
  // The backglass begins at x = width, directly to the right of the game window. That is the
  // second monitor when the primary one is exactly that wide and the second stands to its right.
  if (s.second_monitor_enable) {
    w.backglass = CreateWindowExA(0, kBackglassClass, "Future Pinball - Backglass", WS_POPUP | WS_VISIBLE,
                                  int(s.width), 0, int(s.second_monitor_width), int(s.second_monitor_height),
                                  nullptr, nullptr, nullptr, nullptr);
    if (!w.backglass) return false;
  }
  return true;
}

void DestroyWindows(HostWindows& w) {
  for (HWND h : {w.backglass, w.game, w.editor, w.main})
    if (h) DestroyWindow(h);
  // Clears the menu handles as well, which are no longer valid once the main window is gone, and
  // makes a second call do nothing.
  w = HostWindows{};
}

PlayerSettings ReadPlayerSettings() {
  PlayerSettings s;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Future Pinball\\GamePlayer", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return s;
  // Reads into a scratch variable, so a missing value or one that is not a REG_DWORD leaves the
  // default in place. The size is set anew for each call because RegQueryValueExA overwrites it.
  auto read = [&](const char* name, uint32_t& value) {
    DWORD type = 0, v = 0, size = sizeof v;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof v)
      value = v;
  };
  read("ArcadeCameraX", s.arcade_camera_x);
  read("ArcadeCameraY", s.arcade_camera_y);
  read("ArcadeCameraZ", s.arcade_camera_z);
  read("RotateDegrees", s.rotate_degrees);
  read("Height", s.height);
  read("Width", s.width);
  read("SecondMonitorEnable", s.second_monitor_enable);
  read("SecondMonitorHeight", s.second_monitor_height);
  read("SecondMonitorWidth", s.second_monitor_width);
  read("ArcadeMode", s.arcade_mode);
  read("BallDirt", s.ball_dirt);
  read("RenderBallMirrors", s.render_ball_mirrors);
  read("FullScreen", s.full_screen);
  read("DesktopBackbox", s.desktop_backbox);
  RegCloseKey(key);
  // A stored 0 becomes 16 and 100000 becomes 8192, which also keeps the later casts to int in
  // range.
  auto clamp_size = [](uint32_t& v) { v = std::clamp<uint32_t>(v, 16, 8192); };
  clamp_size(s.width);
  clamp_size(s.height);
  clamp_size(s.second_monitor_width);
  clamp_size(s.second_monitor_height);
  // Keeps only the low two bits, so the result is 0 to 3 and not an angle: 5 becomes 1, and 90
  // becomes 2.
  s.rotate_degrees &= 3;
  return s;
}

}  // namespace host
