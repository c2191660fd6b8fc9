#include "menus/menu_tree.h"

#include "hud/menu.h"
#include "hud/navigation.h"
#include "menus/menu_pages.h"

namespace menus {

void InstallRootPages() {
  hud::CMenuBase** const modes[kModePageCount] = {hud::modeOffPage, hud::modeFuturePinballPage,
                                                  hud::modeStaticCamPage, hud::modeWiiMotePage,
                                                  hud::modeTovrinPage};
  for (int i = 0; i < kModePageCount; ++i) {
    if (static_cast<int>(hud::rootPages.size()) > i)
      hud::rootPages[static_cast<std::size_t>(i)] = modes[i];
    else
      hud::rootPages.push_back(modes[i]);
  }
  hud::basicMenuPageLink = hud::basicMenuPage;
  hud::desktopMenuPageLink = hud::desktopMenuPage;
  hud::newRendererPromptPageLink = hud::newRendererPromptPage;
  hud::calibrationPageLink = hud::calibrationPage;
  hud::calibrationBoardPageLink = hud::calibrationBoardPage;
  hud::threePointsPageLink = hud::threePointsPage;
}

namespace {
// The pages' items are made by their files' own initialisers; only the
// arrays' addresses are taken here, which are known whatever the order.
struct Install {
  Install() { InstallRootPages(); }
} g_install;
}  // namespace

}  // namespace menus
