// The settings menu tree: the five tracking modes' root pages at the front of
// hud::rootPages, and the hud's links to the root and set-up pages (the hud
// sits on a lower floor and reaches them only through those links).
#pragma once

namespace menus {

constexpr int kModePageCount = 5;

// The built-in mode pages in mode order (OFF, Future Pinball, Static Cam,
// WiiMote Cam, Tovrin) become the first entries of hud::rootPages; pages
// after them (tracker plug-ins') stay. Also fills the hud's page links.
// Runs when the library loads; the plug-in loader runs it again before it
// appends the trackers' pages.
void InstallRootPages();

}  // namespace menus
