// Pages of the menu tree that are not built yet: each a title line and a
// back line, so that the links to it open something and lead back. The
// comment on each names what replaces it.
#include "hud/menu.h"
#include "menus/basic_menu.h"
#include "menus/later_pages.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"

namespace hud {
// Pages of later groups.
CMenuBase* tableLightingPage[3];  // the Table & Lighting page fills this
CMenuBase* tableLightingFpPage[3];  // the Table & Lighting page of the host camera mode fills this
CMenuBase* backboxPage[3];  // the Backbox page fills this
CMenuBase* realityPage[3];  // the Reality page fills this
CMenuBase* realityCabList[3];  // the Reality page's cabinet list fills this
CMenuBase* realityDesktopList[3];  // the Reality page's desktop list fills this
CMenuBase* snapshotPage[3];  // the Snapshot utility page fills this
CMenuBase* addonsPage[3];  // the Addons page fills this
CMenuBase* configBallPage[3];  // the Config Ball page fills this
CMenuBase* kickPage[3];  // the Kick page fills this
CMenuBase* trailsPage[3];  // the Trails page fills this
CMenuBase* shadowMapsPage[3];  // the shadow maps page fills this
CMenuBase* customModelsPage[3];  // the custom models page fills this
CMenuBase* physicsTweaksPage[3];  // the physics tweaks page fills this
CMenuBase* flippersTweaksPage[3];  // the flipper tweak page fills this
CMenuBase* flippersTestingPage[3];  // the flipper testing page fills this
CMenuBase* miniPlayfieldPage[3];  // the mini-playfield pages fill this
CMenuBase* miniPlayfieldEasingPage[3];  // the mini-playfield pages fill this
CMenuBase* miniGravityPage[3];  // the mini-playfield pages fill this
CMenuBase* magneticFieldsPage[3];  // the magnetic-field page fills this
}  // namespace hud

namespace menus {

namespace {

void Placeholder(hud::CMenuBase** page, const char* title) {
  page[0] = items::Info(title);
  page[1] = items::Back("back to previous menu#m350#");
  page[2] = items::Last();
}

struct Placeholders {
  Placeholders() {
    Placeholder(hud::tableLightingPage, "Table & Lighting#m350#");
    Placeholder(hud::tableLightingFpPage, "Table & Lighting#m350#");
    Placeholder(hud::backboxPage, "Backbox#m350#");
    Placeholder(hud::realityPage, "Reality#m350#");
    Placeholder(hud::realityCabList, "Reality#m350#");
    Placeholder(hud::realityDesktopList, "Reality#m350#");
    Placeholder(hud::snapshotPage, "Snapshot utility#m350#");
    Placeholder(hud::addonsPage, "Addons#m350#");
    Placeholder(hud::configBallPage, "Config Ball#m350#");
    Placeholder(hud::kickPage, "Kick#m350#");
    Placeholder(hud::trailsPage, "Trails#m350#");
    Placeholder(hud::shadowMapsPage, "Shadow Maps#m350#");
    Placeholder(hud::customModelsPage, "Custom Models#m350#");
    Placeholder(hud::physicsTweaksPage, "Physics Tweaks#m350#");
    Placeholder(hud::flippersTweaksPage, "Flippers Tweaks#m350#");
    Placeholder(hud::flippersTestingPage, "Flippers Testing Tool#m350#");
    Placeholder(hud::miniPlayfieldPage, "DEV Mini-Playfield#m350#");
    Placeholder(hud::miniPlayfieldEasingPage, "DEV Mini-Playfield - Easing#m350#");
    Placeholder(hud::miniGravityPage, "DEV Mini-Gravity#m350#");
    Placeholder(hud::magneticFieldsPage, "DEV Magnetic Fields#m350#");
  }
} g_placeholders;

}  // namespace
}  // namespace menus
