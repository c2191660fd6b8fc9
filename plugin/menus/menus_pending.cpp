// Pages that the settings pages link to but that are built with other page
// groups: each a title line and a back line until its group fills it.
#include <cstdint>

#include "hud/menu.h"
#include "menus/menu_pages.h"
#include "menus/options_pages.h"
#include "menus/page_items.h"

using namespace menus::items;

namespace {
constexpr const char* kBack = "\\0#-7\\back to previous menu#m350#";
}

// The Snapshot utility page fills this.
hud::CMenuBase* hud::snapshotPage[] = {Info("Snapshot utility#m350#"), Back(kBack), Last()};
// The Reality page fills this.
hud::CMenuBase* hud::realityPage[] = {Info("Reality#m350#"), Back(kBack), Last()};
// The Stereo 3D pages fill this.
hud::CMenuBase* hud::stereoPage[] = {Info("Stereo View - REAL 3D#m350#"), Back(kBack), Last()};
// The player tracking pages fill this.
hud::CMenuBase* hud::playerTrackingPage[] = {Info("Player Tracking Options#m350#"), Back(kBack), Last()};
// The Addons page fills this.
hud::CMenuBase* hud::addonsPage[] = {Info("Addons#m350#"), Back(kBack), Last()};
// The camera animation pages fill this.
hud::CMenuBase* hud::animSequencerPage[] = {Info("Anim Sequencer#m350#"), Back(kBack), Last()};
// The DEV options page fills this.
hud::CMenuBase* hud::devOptionsPage[] = {Info("DEV options#m350#"), Back(kBack), Last()};
// The Camera page fills this.
hud::CMenuBase* hud::cameraPage[] = {Info("Camera#m350#"), Back(kBack), Last()};

// The Shadow Maps page fills this.
hud::CMenuBase* hud::shadowMapsPage[] = {Info("Shadow Maps#m350#"), Back(kBack), Last()};

// The basic menu fills this.
int32_t menus::basicModeChoice = -1;
