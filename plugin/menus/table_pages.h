// Table & Lighting (the tracking modes' and the host camera mode's) and
// Backbox: where the table and the backbox are drawn.
#pragma once

namespace menus {

// Hooks of the Backbox page's lines; each returns whether its line shows.
// Each keeps the use setting within 0..1 first: a damaged Reality.dat may
// hold anything there.
bool BackboxGlobalHook();
bool BackboxTableHook();
bool BackboxTableManualHook();
bool BackboxNotTableManualHook();

}  // namespace menus
