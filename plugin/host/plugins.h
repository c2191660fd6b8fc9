// The plug-in loader as the rest of JIX sees it. Plug-ins are not looked for
// yet: loading behaves as with an empty "plugins" folder.
#pragma once

namespace plugins {

using PluginProc = void (*)();

// Set when a tracker plug-in presented the frame itself; cleared whenever
// tracker plug-ins are started or stopped.
extern bool Presented;
// Load-order index of the tracker plug-in last started, -1 when none.
extern int RunningTracker;

// The number of plug-ins loaded.
int Count();
// `JIX_PluginStop` of the plug-in at `index` (load order), or null.
PluginProc StopEntry(int index);

// From DllMain: loads every plug-in beside JIX, and unloads them again.
void Load();
void Unload();

}  // namespace plugins
