#include "host/plugins.h"

#include <vector>

#include "host/dllmain.h"

namespace plugins {

bool Presented = false;
int RunningTracker = -1;

namespace {
struct Plugin {
  HMODULE module = nullptr;
  PluginProc stop = nullptr;
};
std::vector<Plugin> g_plugins;
}  // namespace

int Count() { return int(g_plugins.size()); }

PluginProc StopEntry(int index) {
  return index >= 0 && index < Count() ? g_plugins[std::size_t(index)].stop : nullptr;
}

void Load() {
  SetBreadcrumb(JIX_TAG("plugin", "plugins::Load"));
  g_plugins.clear();
  // The folder scan arrives with the plug-in interface; until then no file
  // is found.
  SetBreadcrumb1(JIX_TAG("plugin", "plugins::Load"));
}

void Unload() {
  for (Plugin& p : g_plugins)
    if (p.module) FreeLibrary(p.module);
  g_plugins.clear();
}

}  // namespace plugins
