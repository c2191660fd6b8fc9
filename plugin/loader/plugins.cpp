/*
 * Loads the plug-in libraries, keeps one record for each, and passes the host's game and frame
 * events on to them. Load fills the record list that the later calls walk; Unload detaches and
 * frees the libraries again. A plug-in is either a tracker, called only while the tracking mode
 * selects it, or an add-on, called regardless of that mode. The selection is worked out anew from
 * the settings at each call, while RunningTracker remembers which tracker was started, and
 * SyncActiveTracker brings the two together. Calls into plug-ins mostly pass through Guarded, so
 * that a throwing plug-in does not take the host down with it.
 */
#include "loader/plugins.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>

#include "detours.h"
#include "core/debug_log.h"
#include "core/module_globals.h"
#include "loader/highscore.h"
#include "loader/plugin_frame.h"
#include "loader/plugin_menus.h"
#include "script/objects/xjix_members.h"
#include "settings/settings.h"
#include "hud/draw_text.h"
#include "hud/host_links.h"
#include "hud/hud_draw.h"
#include "hud/menu.h"
#include "hud/navigation.h"
#include "hud/placement.h"
#include "tracking/samples.h"
#include "tracking/stereo_eye.h"

namespace plugins {

bool Presented = false;
int RunningTracker = -1;

namespace {

using LoadProc = void (*)(HMODULE);
using UpdateVPProc = void (*)(const float*, const float*, int);
using SwapProc = void (*)(HDC);
using IntProc = int (*)();
using RawCameraProc = bool (*)(void**, int*, int*, int*);
using ComProc = void* (*)();

// Plug-ins in load order. Parallel tables in the original form; one record
// per plug-in here, so that a plug-in that creates no menu (or two) cannot
// shift the others' ids and menus.
std::vector<Plugin> g_plugins;
// Keyed by lower-case file name. The values are addresses inside the plug-in libraries, so Unload
// empties the map along with the records.
std::map<std::string, ComProc> g_com;
std::vector<std::string> g_problems;
int g_builtInModes = 0;
// The plug-in whose JIX_load runs now; -1 outside loading.
int g_loading = -1;
// Starts at -2 because -1 already stands for no selected tracker; the first UpdatePlayerPosition
// therefore does its lookup.
int g_upperId = -2;  // id JIX_UpdatePlayerPosition was looked up for
PluginProc g_updatePlayerPosition = nullptr;
// The SwapBufferCount for which g_viewActive was worked out; see IsPluginViewActive.
int g_viewFrame = -1;
bool g_viewActive = false;

// Empty when the call fails or the path fills the buffer, since a cut-off path would name the
// wrong place.
std::string ModuleFileNameOf(HMODULE module) {
  char name[4096] = {};
  const DWORD n = GetModuleFileNameA(module, name, sizeof name);
  return n == 0 || n >= sizeof name ? std::string() : std::string(name, n);
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char above 127 can be.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Null when the library does not export the name. The cast is unchecked, so T must match the
// signature the plug-in was built with.
template <typename T>
T Entry(HMODULE module, const char* name) {
  return reinterpret_cast<T>(GetProcAddress(module, name));
}

void Report(const std::string& file, const char* reason) {
  const std::string line = file + ": " + reason;
  g_problems.push_back(line);
  WriteDebugLog(("plug-in " + line + "\n").c_str());
  // The line goes in as an argument, not as the format, so a percent sign in a file name or
  // exception text is printed as it stands.
  JIX_hudDebug("#cf44#plug-in %s", line.c_str());
}

// A plug-in without an id is not a tracker, whatever its id field holds. With ids, 0x3FFF is still
// a tracker and 0x4001 an add-on.
bool IsTracker(const Plugin& p) { return p.hasId && p.id <= kLastTrackerId; }
// Plug-ins that get the add-on calls: every one that is not a tracker.
bool IsAddOn(const Plugin& p) { return !IsTracker(p); }

// Null while a built-in mode is selected. The pointer leads into g_plugins, so it must not be kept
// across a load or unload.
Plugin* Selected() {
  const int i = GetActiveTrackerIndex();
  return i >= 0 ? &g_plugins[std::size_t(i)] : nullptr;
}

int TrackingMode() { return LiveSettings.trackingMode; }

// Calls into a plug-in: an exception thrown out of plug-in code stops at
// this line and is reported once per plug-in.
template <typename F>
bool Guarded(Plugin& p, const char* what, F&& call) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    if (!p.faulted) Report(p.file, (std::string(what) + " threw: " + e.what()).c_str());
  } catch (...) {
    if (!p.faulted) Report(p.file, (std::string(what) + " threw").c_str());
  }
  // The flag only silences further reports; the plug-in is still called on later frames.
  p.faulted = true;
  return false;
}

// Entry points are optional: a plug-in that does not export one has a null pointer here and is
// passed over.
void Call(Plugin& p, PluginProc f, const char* what) {
  if (f) Guarded(p, what, [&] { f(); });
}

// The range check also makes -1, the value for no tracker, a harmless no-op; SetActiveTracker
// relies on that here and in StopIndex.
void StartIndex(int index) {
  if (index < 0 || index >= Count()) return;
  Plugin& p = g_plugins[std::size_t(index)];
  Call(p, p.start, "JIX_PluginStart");
}

void StopIndex(int index) {
  if (index < 0 || index >= Count()) return;
  Plugin& p = g_plugins[std::size_t(index)];
  Call(p, p.stop, "JIX_PluginStop");
}

// One plug-in's own interception transaction around `entry`.
void InTransaction(Plugin& p, PluginProc entry, const char* what) {
  if (!entry) return;
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  // Interceptions that the entry attaches or detaches are only queued until the commit. If it
  // throws halfway, the abort drops the queue, so no partial set takes effect.
  if (Guarded(p, what, [&] { entry(); })) {
    if (LONG e = DetourTransactionCommit(); e != NO_ERROR) {
      char text[96];
      std::snprintf(text, sizeof text, "%s: commit refused (%ld)", what, static_cast<long>(e));
      Report(p.file, text);
    }
  } else {
    DetourTransactionAbort();
  }
}

// Loads one file; false when it was skipped.
bool LoadOne(const std::string& folder, const std::string& name) {
  const std::string lower = Lower(name);
  // Passed over without a Report, so it does not show up in LoadProblems.
  if (lower == "glowmist.dll" && TrackerProgram) return false;
  const std::string path = folder + name;
  SetBreadcrumb1(FormatBreadcrumb("plugins", __LINE__, "plugins::Load", path.c_str()));

  // Makes Windows return critical errors to the caller instead of stopping the host with a message
  // box.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  HMODULE module = LoadLibraryA(path.c_str());
  SetErrorMode(0);
  if (!module) {
    Report(lower, "cannot be loaded");
    return false;
  }
  auto load = Entry<LoadProc>(module, "JIX_load");
  if (!load) {
    Report(lower, "has no JIX_load");
    FreeLibrary(module);
    return false;
  }

  // The record must exist and g_loading must point at it before JIX_load runs, because the menu
  // the plug-in creates in that call is assigned to the plug-in now loading.
  g_plugins.emplace_back();
  Plugin& p = g_plugins.back();
  p.module = module;
  p.file = lower;
  g_loading = Count() - 1;
  const bool loaded = Guarded(p, "JIX_load", [&] { load(GetOwnModule()); });
  g_loading = -1;
  if (!loaded) {
    // Take back what the plug-in set up before it failed.
    Plugin& failed = g_plugins.back();
    highscore::Forget(module);
    RemoveMenus(failed);
    g_plugins.pop_back();
    // The record is gone by now, so the rebuilt "Plugins" item no longer includes it. The library
    // is freed last, as menu texts may still point into it.
    PublishMenus();
    FreeLibrary(module);
    return false;
  }
  if (!p.hasId) Report(lower, "created no menu (JIX_menu_create); it runs as an add-on without one");

  // Entry points with other signatures are stored as PluginProc as well. They must be cast back to
  // their real type before a call, as UpdateVP, SwapBuffers and PollRawCameras do.
  p.start = Entry<PluginProc>(module, "JIX_PluginStart");
  p.stop = Entry<PluginProc>(module, "JIX_PluginStop");
  p.updateVP = Entry<PluginProc>(module, "JIX_updateVP");
  p.swap = Entry<PluginProc>(module, "JIX_swapBuffers");
  p.rawCamera = Entry<PluginProc>(module, "JIX_GetRawCamera");
  if (auto com = Entry<ComProc>(module, "JIX_GetCOM")) g_com[lower] = com;
  p.hudDisplay = Entry<PluginProc>(module, "JIX_hudDisplay");
  p.osd = Entry<PluginProc>(module, "JIX_OSD");
  InTransaction(p, Entry<PluginProc>(module, "JIX_AttachDetours"), "JIX_AttachDetours");
  return true;
}

}  // namespace

std::vector<Plugin>& All() { return g_plugins; }
int LoadingIndex() { return g_loading; }

int Count() { return int(g_plugins.size()); }

int IdAt(int index) {
  if (index < 0 || index >= Count()) return -1;
  const Plugin& p = g_plugins[std::size_t(index)];
  return p.hasId ? p.id : -1;
}

std::string FileAt(int index) { return index >= 0 && index < Count() ? g_plugins[std::size_t(index)].file : ""; }

const std::vector<std::string>& LoadProblems() { return g_problems; }

int BuiltInModes() { return g_builtInModes; }

void Load() {
  SetBreadcrumb(JIX_TAG("plugins", "plugins::Load"));
  EnsureBuiltInRootPages();
  // Counted before the first plug-in loads, so trackers' own root pages are not included.
  // GetActiveTrackerIndex subtracts this number from the tracking mode.
  g_builtInModes = int(hud::rootPages.size());

  std::string folder = ModuleFileNameOf(GetOwnModule());
  const std::size_t cut = folder.find_last_of("\\/");
  // Swaps the library's file name for the plug-in folder: "C:\Game\JIX.dll" gives
  // "C:\Game\plugins\".
  folder = (cut == std::string::npos ? std::string() : folder.substr(0, cut)) + "\\plugins\\";
  const std::string pattern = folder + "*.dll";
  char saved[4096] = {};
  const DWORD savedLength = GetCurrentDirectoryA(sizeof saved, saved);
  // Relative paths used by a plug-in while it loads resolve in the plug-in folder; the host's
  // directory is put back afterwards.
  SetCurrentDirectoryA(folder.c_str());

  g_plugins.clear();
  g_com.clear();
  g_problems.clear();
  g_plugins.reserve(64);

  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      SetBreadcrumb1(JIX_TAG("plugins", "plugins::Load"));
      LoadOne(folder, found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }

  // A length of zero means failure, and one at or above the buffer size means the path did not
  // fit; in both cases there is nothing usable to restore.
  if (savedLength > 0 && savedLength < sizeof saved) SetCurrentDirectoryA(saved);
  SetBreadcrumb1(JIX_TAG("plugins", "plugins::Load"));
}

// Works in separate passes: every plug-in detaches and unloads while all libraries are still
// mapped, then the menus go, and only then are the libraries freed.
void Unload() {
  for (Plugin& p : g_plugins) {
    if (!p.module) continue;
    InTransaction(p, Entry<PluginProc>(p.module, "JIX_DetachDetours"), "JIX_DetachDetours");
    Call(p, Entry<PluginProc>(p.module, "JIX_unload"), "JIX_unload");
  }
  // Menus first: their texts may live in the libraries about to go.
  for (Plugin& p : g_plugins) RemoveMenus(p);
  ClearSubmenus();
  PublishMenus();
  for (Plugin& p : g_plugins)
    if (p.module) {
      highscore::Forget(p.module);
      FreeLibrary(p.module);
    }
  g_plugins.clear();
  g_com.clear();
  RunningTracker = -1;
  // The cached address points into a library just freed, so the next UpdatePlayerPosition has to
  // look it up again.
  g_upperId = -2;
  g_updatePlayerPosition = nullptr;
}

// ---- tracker selection ---------------------------------------------------

int GetActiveTrackerIndex() {
  const int wanted = TrackingMode() - g_builtInModes;
  if (wanted < 0) return -1;
  int position = 0;
  for (int i = 0; i < Count(); ++i) {
    if (!IsTracker(g_plugins[std::size_t(i)])) continue;
    if (position++ == wanted) return i;
  }
  return -1;
}

int GetActiveTrackerId() {
  const Plugin* p = Selected();
  return p ? p->id : -1;
}

int GetTrackerPageIndex(int id) {
  for (const Plugin& p : g_plugins)
    if (IsTracker(p) && p.id == id) return p.rootPageIndex;
  return -1;
}

void StopRunningTracker() {
  Presented = false;
  tracking::ResetSampleRing();
  StopIndex(RunningTracker);
  RunningTracker = -1;
}

void SetActiveTracker(int index) {
  if (index < -1 || index >= Count()) index = -1;
  // The sync runs every HUD frame, so an unchanged selection must not restart the tracker.
  if (index == RunningTracker) return;
  StopRunningTracker();
  // Recorded before the start call, so a tracker whose start throws counts as running and is not
  // started again on each sync.
  RunningTracker = index;
  StartIndex(index);
}

void SyncActiveTracker() { SetActiveTracker(GetActiveTrackerIndex()); }

// Acts on the tracker the settings select and leaves RunningTracker alone, so a sync with the same
// selection does not start it again; StartActiveTracker does.
void StopActiveTracker() {
  if (Plugin* p = Selected()) Call(*p, p->stop, "JIX_PluginStop");
}

void StartActiveTracker() {
  if (Plugin* p = Selected()) Call(*p, p->start, "JIX_PluginStart");
}

// Trackers are left out here; SyncActiveTracker starts them.
void GameStart() {
  SetBreadcrumb1(JIX_TAG("plugins", "plugins::GameStart"));
  Presented = false;
  tracking::ResetSampleRing();
  for (Plugin& p : g_plugins)
    if (IsAddOn(p)) Call(p, p.start, "JIX_PluginStart");
}

void GameStop() {
  ForgetPluginFont();
  for (Plugin& p : g_plugins)
    if (IsAddOn(p)) Call(p, p.stop, "JIX_PluginStop");
}

// ---- per frame -----------------------------------------------------------

void UpdateVP(const float* modelview, const float* projection, int eye) {
  auto call = [&](Plugin& p) {
    if (auto f = reinterpret_cast<UpdateVPProc>(p.updateVP))
      Guarded(p, "JIX_updateVP", [&] { f(modelview, projection, eye); });
  };
  // The selected tracker goes first, then the add-ons; trackers that are not selected get no call.
  if (Plugin* t = Selected()) call(*t);
  for (Plugin& p : g_plugins)
    if (IsAddOn(p)) call(p);
}

void UpdateViewFromGL() {
  float projection[16], modelview[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  // The eye the stereo output draws this frame for.
  UpdateVP(modelview, projection, JIX::s3d_CurrentEye() ? 1 : 0);
}

// Worked out once per SwapBufferCount value, so a change of tracker within a frame shows from the
// next count on.
bool IsPluginViewActive() {
  if (g_viewFrame != SwapBufferCount) {
    g_viewFrame = SwapBufferCount;
    const Plugin* t = Selected();
    g_viewActive = t && t->updateVP;
  }
  return g_viewActive;
}

bool SwapBuffers(HDC dc) {
  // A tracker that presented an earlier frame but not this one must not
  // leave the screen frozen: the flag speaks for this frame only.
  Presented = false;
  // Here the add-ons come before the tracker, unlike in the other frame calls: the tracker may
  // present the frame from its swap, and what add-ons draw must be in it by then.
  for (Plugin& p : g_plugins)
    if (IsAddOn(p))
      if (auto f = reinterpret_cast<SwapProc>(p.swap)) Guarded(p, "JIX_swapBuffers", [&] { f(dc); });
  Plugin* t = Selected();
  if (!t) return true;
  if (auto f = reinterpret_cast<SwapProc>(t->swap)) Guarded(*t, "JIX_swapBuffers", [&] { f(dc); });
  return !Presented;
}

BOOL PresentFrame(HDC dc) {
  Presented = true;
  return RealSwap(dc);
}

void HudDisplay() {
  // Read once, so a plug-in that changes it during its call does not alter who is shown this
  // frame. Only the high-score plug-in is held back by it.
  const bool hidden = hud::textSuppressed;
  auto call = [&](Plugin& p) {
    if (hidden && p.hasId && p.id == kHighScoreId) return;
    Call(p, p.hudDisplay, "JIX_hudDisplay");
  };
  if (Plugin* t = Selected()) call(*t);
  for (Plugin& p : g_plugins)
    if (IsAddOn(p)) call(p);
  // A tracker newly chosen in the settings is started here, after this frame's HUD calls.
  SyncActiveTracker();
}

void DrawOSD() {
  if (Plugin* t = Selected()) Call(*t, t->osd, "JIX_OSD");
  for (Plugin& p : g_plugins)
    if (IsAddOn(p)) Call(p, p.osd, "JIX_OSD");
}

PluginProc FindUpdatePlayerPosition(int id) {
  for (Plugin& p : g_plugins)
    if (IsTracker(p) && p.id == id) return Entry<PluginProc>(p.module, "JIX_UpdatePlayerPosition");
  return nullptr;
}

void UpdatePlayerPosition() {
  const int id = GetActiveTrackerId();
  // The export is looked up only when the selected id changes; a tracker without it leaves a null
  // that is cached too.
  if (id != g_upperId) {
    g_upperId = id;
    g_updatePlayerPosition = id >= 0 ? FindUpdatePlayerPosition(id) : nullptr;
  }
  if (!g_updatePlayerPosition) return;
  if (Plugin* t = Selected()) Call(*t, g_updatePlayerPosition, "JIX_UpdatePlayerPosition");
}

// The name needs its extension, but case does not matter: "Foo.DLL" finds "foo.dll". The owning
// record is looked up so that a throw is charged to that plug-in; the result is then null.
void* GetCOM(const char* fileName) {
  if (!fileName) return nullptr;
  auto it = g_com.find(Lower(fileName));
  if (it == g_com.end()) return nullptr;
  for (Plugin& p : g_plugins)
    if (p.file == it->first) {
      void* object = nullptr;
      Guarded(p, "JIX_GetCOM", [&] { object = it->second(); });
      return object;
    }
  return nullptr;
}
// Runs during static initialisation: the comma expression stores GetCOM in the script side's
// pointer, and the constant exists only to trigger that.
[[maybe_unused]] const bool ScriptComLinkSet = (ScriptPluginCOM = GetCOM, true);

int PluginEnterHighScore(int player) {
  float modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  hud::ComputeHudMatrices(modelview, projection, 2);
  int (*const enter)(int) = highscore::EnterHighScore;
  if (!enter) return 1;
  // Stays 1 if the plug-in throws, the same answer as when no function is bound.
  int result = 1;
  for (Plugin& p : g_plugins)
    if (p.hasId && p.id == kHighScoreId) {
      Guarded(p, "JIX_EnterHighScore", [&] { result = enter(player); });
      return result;
    }
  return enter(player);
}

bool CallHighScore(const char* what, const std::function<void()>& call) {
  for (Plugin& p : g_plugins)
    if (p.hasId && p.id == kHighScoreId) return Guarded(p, what, call);
  // Bound without a loaded plug-in of that id: nothing to blame, but a throw
  // still stops here.
  try {
    call();
    return true;
  } catch (...) {
    return false;
  }
}

// The leading :: picks the global function; without it this would call itself.
bool IsTwoEyesDataRecent() { return ::IsTwoEyesDataRecent(); }

void PollRawCameras(const std::function<void(const void*, int, int, int)>& take) {
  auto ask = [&](Plugin& p) {
    auto f = reinterpret_cast<RawCameraProc>(p.rawCamera);
    if (!f) return;
    void* data = nullptr;
    int width = 0, height = 0, format = 0;
    bool fresh = false;
    // The picture is handed on outside the guard, so an exception from the receiver is not blamed
    // on the plug-in.
    if (Guarded(p, "JIX_GetRawCamera", [&] { fresh = f(&data, &width, &height, &format); }) && fresh)
      take(data, width, height, format);
  };
  if (Plugin* t = Selected()) ask(*t);
  for (Plugin& p : g_plugins)
    if (IsAddOn(p)) ask(p);
}

bool MayPushWithoutId(const void* caller) {
  HMODULE from = nullptr;
  // Finds the module that contains the caller's address without raising its reference count, so
  // nothing has to be released. An address outside any module is answered with true.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(caller), &from) ||
      !from)
    return true;
  const Plugin* selected = Selected();
  for (const Plugin& p : g_plugins)
    if (p.module == from) return &p == selected;
  return true;
}

HMODULE GetOwnModule() {
  HMODULE module = nullptr;
  // Looks itself up by its own address, so the result does not depend on the library's file name.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&GetOwnModule), &module);
  return module;
}

void ResetForTests() {
  Unload();
  ResetPluginFrame();
  // Unload keeps the problem list and the presented flag, so they are cleared here.
  g_problems.clear();
  Presented = false;
  RunningTracker = -1;
  Bloom = {};
}

}  // namespace plugins
