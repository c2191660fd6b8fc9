// Pages of the menu tree that are not built yet: each a title line and a
// back line, so that the links to it open something and lead back. The
// comment on each names what replaces it.
#include "hud/menu.h"
#include "menus/basic_menu.h"
#include "menus/camera_pages.h"
#include "menus/dev_pages.h"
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
CMenuBase* texturesPage[3];  // the texture material page fills this
CMenuBase* shadowMapsPage[3];  // the shadow maps page fills this
CMenuBase* customModelsPage[3];  // the custom models page fills this
CMenuBase* physicsTweaksPage[3];  // the physics tweaks page fills this
CMenuBase* flippersTweaksPage[3];  // the flipper tweak page fills this
CMenuBase* flippersTestingPage[3];  // the flipper testing page fills this
// The DEV options page fills this; until then it leads to the small
// developer pages and the camera animation editors (which that page should
// link in turn).
CMenuBase* devOptionsPage[9];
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
    Placeholder(hud::texturesPage, "JIX Textures#m350#");
    Placeholder(hud::shadowMapsPage, "Shadow Maps#m350#");
    Placeholder(hud::customModelsPage, "Custom Models#m350#");
    Placeholder(hud::physicsTweaksPage, "Physics Tweaks#m350#");
    Placeholder(hud::flippersTweaksPage, "Flippers Tweaks#m350#");
    Placeholder(hud::flippersTestingPage, "Flippers Testing Tool#m350#");
    hud::CMenuBase** dev = hud::devOptionsPage;
    dev[0] = items::Info("DEV options#m350#");
    dev[1] = items::Link("STATS#m350#", hud::statsPage, "Frame statistics of the renderer.");
    dev[2] = items::Link("Reflections#m350#", hud::reflectionsPage, "Reflection rotation of the New Renderer.");
    dev[3] = items::Link("Draw mode#m350#", hud::devDrawModePage, "Works only with New Renderer");
    dev[4] = items::Link("Fonts#m350#", hud::fontsPage, "Look of the menu font.");
    dev[5] = items::Link("Desktop Camera Animation#m350#", hud::desktopCameraAnimPage, nullptr, nullptr,
                         OnDesktopAnimOpen);
    dev[6] = items::Link("Cabinet Camera Animation#m350#", hud::cabinetCameraAnimPage, nullptr, nullptr,
                         OnCabinetAnimOpen);
    dev[7] = items::Back("back to previous menu#m350#");
    dev[8] = items::Last();
  }
} g_placeholders;

}  // namespace
}  // namespace menus
