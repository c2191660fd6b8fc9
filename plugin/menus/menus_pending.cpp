// Pages of the menu tree that are not built yet: each a title line and a
// back line, so that the links to it open something and lead back. The
// comment on each names what replaces it.
#include "hud/menu.h"
#include "menus/basic_menu.h"
#include "menus/camera_pages.h"
#include "menus/dev_pages.h"
#include "menus/lights_pages.h"  // OnOpenShadowMaps
#include "menus/later_pages.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"

namespace hud {
// Pages of later groups.
CMenuBase* texturesPage[3];  // the texture material page fills this
CMenuBase* physicsTweaksPage[3];  // the physics tweaks page fills this
CMenuBase* flippersTweaksPage[3];  // the flipper tweak page fills this
CMenuBase* flippersTestingPage[3];  // the flipper testing page fills this
CMenuBase* miniPlayfieldPage[3];  // the mini-playfield pages fill this
CMenuBase* miniPlayfieldEasingPage[3];  // the mini-playfield pages fill this
CMenuBase* miniGravityPage[3];  // the mini-playfield pages fill this
CMenuBase* magneticFieldsPage[3];  // the magnetic-field page fills this
// The DEV options page fills this; until then it leads to the small
// developer pages and the camera animation editors (which that page should
// link in turn).
CMenuBase* devOptionsPage[11];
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
    Placeholder(hud::texturesPage, "JIX Textures#m350#");
    Placeholder(hud::physicsTweaksPage, "Physics Tweaks#m350#");
    Placeholder(hud::flippersTweaksPage, "Flippers Tweaks#m350#");
    Placeholder(hud::flippersTestingPage, "Flippers Testing Tool#m350#");
    Placeholder(hud::miniPlayfieldPage, "DEV Mini-Playfield#m350#");
    Placeholder(hud::miniPlayfieldEasingPage, "DEV Mini-Playfield - Easing#m350#");
    Placeholder(hud::miniGravityPage, "DEV Mini-Gravity#m350#");
    Placeholder(hud::magneticFieldsPage, "DEV Magnetic Fields#m350#");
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
    dev[7] = items::Link("Shadow Maps#m350#", hud::shadowMapsPage, nullptr, nullptr, OnOpenShadowMaps);
    dev[8] = items::Link("Custom Models#m350#", hud::customModelsPage);
    dev[9] = items::Back("back to previous menu#m350#");
    dev[10] = items::Last();
  }
} g_placeholders;

}  // namespace
}  // namespace menus
