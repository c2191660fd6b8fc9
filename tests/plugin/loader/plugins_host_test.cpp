// Plug-ins in the stand-in host: JIX copied into a fresh folder with a
// "plugins" folder beside it holding the test plug-ins, played with scripted
// keys. The plug-ins record what JIX calls; frames are read back as pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "settings/reality_settings.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::ReadText;
using host_runner::RemoveAtEnd;

struct HostRun {
  fs::path dir;
  std::vector<std::string> record;  // "plugin|event|..." lines
  std::string log;
  std::string debugLog;
  bool ok = false;
};

// Plug-in files in load order (names sort the load), plus two that must be
// skipped: a library without JIX_load and a file that is no library at all.
void InstallPlugins(const fs::path& dir, bool withTracker) {
  const fs::path plugins = dir / "plugins";
  fs::create_directories(plugins);
  fs::copy_file(ADDON_PLUGIN, plugins / "10_Addon.dll");
  if (withTracker) fs::copy_file(TRACKER_PLUGIN, plugins / "20_tracker.dll");
  fs::copy_file(HOOK_PLUGIN, plugins / "30_hook.DLL");
  fs::copy_file(NOENTRY_PLUGIN, plugins / "40_noentry.dll");
  std::ofstream(plugins / "50_broken.dll") << "not a library";
  fs::copy_file(THROWING_PLUGIN, plugins / "60_throws.dll");
  std::ofstream(plugins / "readme.txt") << "not a plug-in";
}

// minFrameMs: each frame lasts at least that long. JIX's menu animations run
// on the clock (the set-up view moves into place over 500 ms), while a
// headless host draws as fast as it can: a check of the pixels some frames
// after a key holds in a fast build only when those frames take their time.
// every: every such frame is saved (0: the last alone).
HostRun Play(const std::string& name, bool withTracker, const std::vector<std::string>& keys, int frames,
             int minFrameMs = 0, int every = 5) {
  HostRun r;
  r.dir = host_runner::FreshDir("plugins", name);
  // The host in arcade mode: JIX's view owns the camera.
  std::ofstream(r.dir / "registry.reg") << "[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n"
                                           "\"ArcadeMode\"=dword:00000001\n";
  fs::copy_file(JIX_LIBRARY_PATH, r.dir / "libJIX.so");
  // The advanced menu: it opens on the tracking mode's root page (the host
  // camera mode's, the settings' default), whose mode line leads to the
  // trackers' pages and whose Config page to the add-ons' lists.
  RealitySettings reality;
  reality.basicMenu = 0;
  std::ofstream(r.dir / "Reality.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&reality), sizeof reality);
  InstallPlugins(r.dir, withTracker);
  const fs::path table = host_runner::WriteTable(r.dir, tablebuilder::DemoTable(), "table.fpt");
  std::map<std::string, std::string> env = host_runner::HostEnvironment(r.dir);
  env["JIX_PLUGIN_RECORD"] = (r.dir / "record.txt").string();
  std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", table.string(), "--frames", std::to_string(frames),
                                   "--out", (r.dir / "out").string(), "--every", std::to_string(every),
                                   "--load", (r.dir / "libJIX.so").string()};
  for (const std::string& k : keys) argv.insert(argv.end(), {"--key", k});
  if (minFrameMs > 0) argv.insert(argv.end(), {"--clock-frame-ms", std::to_string(minFrameMs)});
  const host_runner::Exit exit = host_runner::Spawn(argv, env, (r.dir / "log.txt").string());
  r.ok = exit.exited && exit.code == 0;
  r.log = ReadText(r.dir / "log.txt");
  r.debugLog = ReadText(r.dir / "JIX_debug.log");
  std::istringstream in(ReadText(r.dir / "record.txt"));
  for (std::string line; std::getline(in, line);) r.record.push_back(line);
  return r;
}

// A key pressed for one frame.
void Tap(std::vector<std::string>& keys, int frame, int vk) {
  keys.push_back(std::to_string(frame) + ":" + std::to_string(vk) + ":down");
  keys.push_back(std::to_string(frame + 1) + ":" + std::to_string(vk) + ":up");
}

// A key pressed and let go within one frame: shorter than a frame, as a real
// tap is at a few frames a second.
void QuickTap(std::vector<std::string>& keys, int frame, int vk) {
  keys.push_back(std::to_string(frame) + ":" + std::to_string(vk) + ":down");
  keys.push_back(std::to_string(frame) + ":" + std::to_string(vk) + ":up");
}

constexpr int kMenuKey = 192, kDown = 40, kRight = 39, kEnter = 13;
// Five frames of this take longer than the set-up view's 500 ms move.
constexpr int kSettledFrameMs = 110;

std::vector<std::string> Events(const HostRun& r, const std::string& plugin) {
  std::vector<std::string> out;
  for (const std::string& line : r.record)
    if (line.rfind(plugin + "|", 0) == 0) out.push_back(line.substr(plugin.size() + 1));
  return out;
}

std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return lines.size();
}

// Pixels of one strong colour: the test plug-ins' texts are pure green,
// magenta and blue, which the demo table never shows.
int CountColour(const host::Image& img, int r, int g, int b) {
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      if (std::abs(p.r - r) < 60 && std::abs(p.g - g) < 60 && std::abs(p.b - b) < 60) ++n;
    }
  return n;
}

host::Image Frame(const HostRun& r, int frame) { return host_runner::SavedFrame(r.dir, frame); }

// The keys from the closed menu to the add-on's submenu, each pressed with
// `tap`: the host camera mode's root page opens with its mode line
// selected; its Config line, that page's Plugins line and the Plugins page's
// plug-in line, whose list is the add-on's; on it the Level line (the
// add-on's info line is skipped) goes 1 -> 2, then Enter on "Open sub".
// The add-on's list is on screen from frame kAddOnShown, the submenu from
// kSubShown.
constexpr int kAddOnShown = 70, kSubShown = 95, kAddOnFrames = 100;
void KeysToAddOnSubmenu(std::vector<std::string>& keys, void (*tap)(std::vector<std::string>&, int, int)) {
  tap(keys, 20, kMenuKey);
  for (int i = 0; i < 5; ++i) tap(keys, 24 + 3 * i, kDown);  // the camera lines, then Config
  Tap(keys, 39, kEnter);
  for (int i = 0; i < 7; ++i) tap(keys, 42 + 3 * i, kDown);  // Menu type .. Plugins
  Tap(keys, 63, kEnter);
  tap(keys, 66, kDown);  // the plug-in line: the add-on's list inline
  tap(keys, 71, kDown);  // the add-on's Level line
  tap(keys, 74, kRight);  // Level 1 -> 2
  tap(keys, 77, kDown);  // "Open sub"
  Tap(keys, 80, kEnter);  // into the submenu
}

TEST(PluginsInHost, AddOnMenuDrivenByKeysAndEntryPointsInOrder) {
  std::vector<std::string> keys;
  // The host's frame-rate line off: with it JIX's frame statistics would lie
  // over the texts counted below.
  Tap(keys, 1, 'F');
  KeysToAddOnSubmenu(keys, Tap);
  HostRun r = Play("addon", false, keys, kAddOnFrames, kSettledFrameMs);
  const RemoveAtEnd cleanup{r.dir};
  ASSERT_TRUE(r.ok) << r.log;

  // Loaded in name order; the add-on's calls in the order JIX makes them.
  const std::vector<std::string> addon = Events(r, "addon");
  const std::vector<std::string> expected_start = {"JIX_load|1", "submenu|-1|0", "JIX_hudCamView", "JIX_hudCamView"};
  ASSERT_GE(addon.size(), expected_start.size()) << r.log;
  // hudCamView runs right after JIX_menu_create, inside JIX_load.
  EXPECT_EQ(addon[0], "JIX_load|1");
  EXPECT_EQ(addon[1], "JIX_hudCamView");
  EXPECT_EQ(addon[2], "JIX_hudCamView");
  EXPECT_EQ(addon[3], "submenu|-1|0");
  const std::size_t start = IndexOf(addon, "JIX_PluginStart");
  const std::size_t stop = IndexOf(addon, "JIX_PluginStop");
  const std::size_t unload = IndexOf(addon, "JIX_unload");
  ASSERT_LT(start, addon.size());
  ASSERT_LT(stop, addon.size());
  ASSERT_LT(unload, addon.size());
  EXPECT_LT(start, IndexOf(addon, "first|JIX_OSD"));
  EXPECT_LT(IndexOf(addon, "first|JIX_OSD"), IndexOf(addon, "first|JIX_swapBuffers"));
  EXPECT_LT(IndexOf(addon, "first|JIX_hudDisplay"), stop);
  EXPECT_LT(stop, unload);
  EXPECT_EQ(addon[stop], "JIX_PluginStop|2.0") << "Right on the Level line raised it";
  EXPECT_NE(addon[unload].find("|huds="), std::string::npos);

  // Whole-run order across plug-ins: loads in file-name order, then the
  // hook plug-in's transaction, and at the end its detach before unload.
  const std::size_t addon_load = IndexOf(r.record, "addon|JIX_load");
  const std::size_t hook_load = IndexOf(r.record, "hook|JIX_load");
  const std::size_t hook_attach = IndexOf(r.record, "hook|JIX_AttachDetours");
  const std::size_t throws_load = IndexOf(r.record, "throws|JIX_load");
  EXPECT_LT(addon_load, hook_load);
  EXPECT_LT(hook_load, hook_attach);
  EXPECT_LT(hook_attach, throws_load);

  // The hook was reached while the host played, was on top until its
  // detach, and was gone by the plug-in's unload.
  const std::vector<std::string> hook = Events(r, "hook");
  EXPECT_NE(std::find(hook.begin(), hook.end(), "JIX_DetachDetours|calls=1|ontop=1|rc=0"), hook.end()) << r.log;
  EXPECT_NE(std::find(hook.begin(), hook.end(), "JIX_unload|ontop=0"), hook.end());

  // Failing plug-ins: reported, skipped, never called again.
  EXPECT_TRUE(Events(r, "noentry").empty());
  const std::vector<std::string> throws = Events(r, "throws");
  ASSERT_EQ(throws.size(), 1u);
  EXPECT_EQ(throws[0], "JIX_load");
  EXPECT_NE(r.debugLog.find("40_noentry.dll: has no JIX_load"), std::string::npos) << r.debugLog;
  EXPECT_NE(r.debugLog.find("50_broken.dll: cannot be loaded"), std::string::npos) << r.debugLog;
  EXPECT_NE(r.debugLog.find("60_throws.dll: JIX_load threw: plug-in set-up failed"), std::string::npos)
      << r.debugLog;
  EXPECT_EQ(r.debugLog.find("readme"), std::string::npos);

  // Pixels: closed menu shows none of the plug-in texts; the open root
  // page shows the add-on's green info line and its blue HUD text, never the
  // failed plug-in's line; Enter on "Open sub" shows the magenta submenu.
  const host::Image closed = Frame(r, 15), open = Frame(r, kAddOnShown), sub = Frame(r, kSubShown);
  const int green = CountColour(closed, 0, 255, 0), blue = CountColour(closed, 0, 0, 255),
            magenta = CountColour(closed, 255, 0, 255);
  const int kMore = 150;
  EXPECT_GT(CountColour(open, 0, 255, 0), green + kMore) << "the add-on's info line";
  EXPECT_GT(CountColour(open, 0, 0, 255), blue + kMore) << "the add-on's HUD text";
  EXPECT_LT(CountColour(open, 255, 0, 255), magenta + kMore / 3) << "no submenu, no line of the failed plug-in";
  EXPECT_GT(CountColour(sub, 255, 0, 255), magenta + kMore) << "the submenu's line";
  // The set-up wireframe beside the menu is green too: the info line is gone
  // when the count falls below the root page's.
  EXPECT_LT(CountColour(sub, 0, 255, 0), CountColour(open, 0, 255, 0) - kMore) << "the root page is left";
}

// Taps shorter than a frame drive the menu as longer presses do: the menu key
// opens it, the arrows move and change the add-on's lines. (Enter, as every
// key code up to 32, counts by its held state and is held for a frame.)
TEST(PluginsInHost, KeysTappedWithinOneFrameDriveTheMenu) {
  std::vector<std::string> keys;
  QuickTap(keys, 1, 'F');
  KeysToAddOnSubmenu(keys, QuickTap);
  HostRun r = Play("quicktap", false, keys, kAddOnFrames, kSettledFrameMs);
  const RemoveAtEnd cleanup{r.dir};
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image closed = Frame(r, 15), sub = Frame(r, kSubShown);
  const int kMore = 150;
  EXPECT_GT(CountColour(sub, 255, 0, 255), CountColour(closed, 255, 0, 255) + kMore) << "the submenu's line";
  const std::vector<std::string> addon = Events(r, "addon");
  // JIX calls the add-on's HUD only while its menu is open. (The table's own
  // lights change colour over these frames: pixels alone do not tell.)
  EXPECT_LT(IndexOf(addon, "first|JIX_hudDisplay"), addon.size()) << "the menu key's tap opened the menu";
  const std::size_t stop = IndexOf(addon, "JIX_PluginStop");
  ASSERT_LT(stop, addon.size()) << r.log;
  EXPECT_EQ(addon[stop], "JIX_PluginStop|2.0") << "Right on the Level line raised it";
}

TEST(PluginsInHost, TrackerChosenInTheMenuPushesFromItsThreadAndMovesTheView) {
  std::vector<std::string> keys;
  Tap(keys, 20, kMenuKey);
  // The mode line is selected: Right steps through the built-in modes to
  // the tracker's page (the sixth root page); extra presses stop there.
  for (int i = 0; i < 6; ++i) Tap(keys, 24 + 3 * i, kRight);
  // Its records alone are read: no frames saved but the last.
  HostRun r = Play("tracker", true, keys, 120, 0, 0);
  const RemoveAtEnd cleanup{r.dir};
  ASSERT_TRUE(r.ok) << r.log;

  const std::vector<std::string> tracker = Events(r, "tracker");
  ASSERT_GE(tracker.size(), 4u) << r.log;
  EXPECT_EQ(tracker[0], "JIX_load");
  EXPECT_EQ(tracker[1], "JIX_PluginStart") << "started once chosen, not at game start";
  EXPECT_NE(IndexOf(tracker, "first|JIX_UpdatePlayerPosition"), tracker.size());
  const std::size_t stop = IndexOf(tracker, "JIX_PluginStop");
  ASSERT_LT(stop, tracker.size());
  EXPECT_EQ(tracker[stop], "JIX_PluginStop|accepted=1") << "its pushes were taken";
  EXPECT_LT(stop, IndexOf(tracker, "JIX_unload"));
  // The add-on saw the view follow the tracked head.
  const std::vector<std::string> addon = Events(r, "addon");
  const std::size_t unload = IndexOf(addon, "JIX_unload");
  ASSERT_LT(unload, addon.size());
  const std::string& counts = addon[unload];
  const double spread = std::stod(counts.substr(counts.find("spread=") + 7));
  EXPECT_GT(spread, 10.0) << counts;
}

}  // namespace
