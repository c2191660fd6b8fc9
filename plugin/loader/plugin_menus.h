// The loader's own records: one per plug-in, its menu list and the
// submenus plug-ins create. Shared by the loader and the exported menu
// interface; nothing outside the plug-in code includes it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "loader/plugins.h"

namespace plugins {

// One menu item list: the plug-in's items, then its final items. The page
// handed to the HUD is rebuilt after each add; earlier arrays stay alive
// (the menu stack may still name them) until the plug-ins are unloaded.
struct MenuList {
  std::vector<hud::CMenuBase*> items;
  std::vector<hud::CMenuBase*> finals;
  std::vector<std::unique_ptr<hud::CMenuBase*[]>> arrays;  // newest last
  int viewMode = 0;
  hud::CMenuBase** Page() const { return arrays.empty() ? nullptr : arrays.back().get(); }
  // Makes a fresh array of items + finals + null; returns the old page.
  hud::CMenuBase** Rebuild();
  // Deletes every item and array.
  void Clear();
};

struct Plugin {
  HMODULE module = nullptr;
  std::string file;  // lower case
  bool hasId = false;
  int id = -1;
  std::string titleLine;
  const char* title = nullptr;  // a kept copy
  const char* help = nullptr;   // a kept copy
  MenuList menu;
  int rootPageIndex = -1;  // trackers: index in hud::rootPages
  PluginProc start = nullptr, stop = nullptr, updateVP = nullptr, swap = nullptr, rawCamera = nullptr,
             hudDisplay = nullptr, osd = nullptr;
  bool faulted = false;  // a call threw; reported once
};

std::vector<Plugin>& All();
// Load-order index of the plug-in whose JIX_load runs now, -1 otherwise.
int LoadingIndex();

// The built-in tracking modes' root pages at the front of hud::rootPages
// (the settings menus' own, made when the library loads).
void EnsureBuiltInRootPages();
// Takes a plug-in's menu out of the HUD and deletes it.
void RemoveMenus(Plugin& p);
void ClearSubmenus();
// The plug-in font is forgotten (the rendering library owns it).
void ForgetPluginFont();
// The real buffer swap, under every interception.
BOOL RealSwap(HDC dc);

}  // namespace plugins
