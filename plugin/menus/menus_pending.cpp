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
    Placeholder(hud::miniPlayfieldPage, "DEV Mini-Playfield#m350#");
    Placeholder(hud::miniPlayfieldEasingPage, "DEV Mini-Playfield - Easing#m350#");
    Placeholder(hud::miniGravityPage, "DEV Mini-Gravity#m350#");
    Placeholder(hud::magneticFieldsPage, "DEV Magnetic Fields#m350#");
  }
} g_placeholders;

}  // namespace
}  // namespace menus
