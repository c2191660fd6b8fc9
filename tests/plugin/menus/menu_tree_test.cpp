// The menu tree: which root page opens, the mode line through the mode pages
// (and a real tracker plug-in's page after them), the re-choice of the root,
// every page reachable and ended, and the two readings of the new
// renderer's global state.
#include <filesystem>
#include <set>

#include "loader/plugins.h"
#include "menu_driver.h"
#include "menus/later_pages.h"
#include "menus/menu_pages.h"

namespace menutest {
namespace {

namespace fs = std::filesystem;

fs::path PluginFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "plugins"; }

// The camera test plug-in is a tracker (id 150) with a menu: its page is
// the sixth root page.
class MenuTree : public MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
  }
  void TearDown() override {
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
    MenuDriver::TearDown();
  }
  void LoadTracker() {
    fs::create_directories(PluginFolder());
    fs::copy_file(CAMERA_PLUGIN, PluginFolder() / "camera.dll");
    plugins::Load();
    ASSERT_EQ(plugins::Count(), 1) << (plugins::LoadProblems().empty() ? "" : plugins::LoadProblems()[0]);
    ASSERT_EQ(hud::rootPages.size(), 6u);
  }
};

TEST_F(MenuTree, RootPageFollowsModeArcadeAndMenuType) {
  const int32_t kTracker = 150;
  struct Case {
    const char* name;
    bool trackerLoaded;
    int32_t mode, trackerId, hostArcade, forceArcade, basicMenu;
    hud::CMenuBase** page;  // null: the tracker's page
    int32_t modeAfter;
  };
  const Case cases[] = {
      {"OFF", false, 0, -1, 1, 0, 0, hud::modeOffPage, 0},
      {"host camera", false, 1, -1, 1, 0, 0, hud::modeFuturePinballPage, 1},
      {"static cam", false, 2, -1, 1, 0, 0, hud::modeStaticCamPage, 2},
      {"WiiMote", false, 3, -1, 1, 0, 0, hud::modeWiiMotePage, 3},
      {"Tovrin", false, 4, -1, 1, 0, 0, hud::modeTovrinPage, 4},
      {"tracker loaded", true, 5, kTracker, 1, 0, 0, nullptr, 5},
      {"tracker mode stored past the list", true, 9, kTracker, 1, 0, 0, nullptr, 5},
      {"tracker not loaded", false, 5, kTracker, 1, 0, 0, hud::modeFuturePinballPage, 1},
      // The settings take the id from the mode each frame: an id not found
      // yet leaves the mode whose page is there.
      {"id not taken from the mode yet", true, 5, -1, 1, 0, 0, nullptr, 5},
      {"no page at the mode", true, 6, -1, 1, 0, 0, hud::modeFuturePinballPage, 1},
      {"desktop", false, 2, -1, 0, 0, 0, hud::desktopMenuPage, 2},
      {"desktop, arcade forced", false, 2, -1, 0, 1, 0, hud::modeStaticCamPage, 2},
      {"basic menu in arcade mode", false, 3, -1, 1, 0, 1, hud::basicMenuPage, 3},
      {"basic menu on the desktop", false, 0, -1, 0, 0, 1, hud::basicMenuPage, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
    if (c.trackerLoaded) LoadTracker();
    LiveSettings.trackingMode = c.mode;
    LiveSettings.activeTrackerId = c.trackerId;
    HostPlayerSettings.ArcadeMode = c.hostArcade;
    LiveReality.forceArcadeMode = c.forceArcade;
    LiveReality.basicMenu = c.basicMenu;
    hud::currentIndex = 5;
    hud::InitMenu();
    hud::CMenuBase** expected = c.page ? c.page : plugins::GetMenu(kTracker);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(hud::currentPage, expected);
    EXPECT_EQ(hud::currentIndex, 0);
    EXPECT_EQ(hud::menuStack, nullptr);
    EXPECT_EQ(LiveSettings.trackingMode, c.modeAfter);
  }
}

TEST_F(MenuTree, ModeLineStepsThroughTheRootPagesWithoutWrapping) {
  struct Step {
    int key;
    int32_t mode;
  };
  struct Case {
    const char* name;
    bool tracker;
    int32_t from;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"Left on OFF does nothing", false, 0, {{VK_LEFT, 0}, {VK_RIGHT, 1}}},
      {"up to Tovrin and no further", false, 2, {{VK_RIGHT, 3}, {VK_RIGHT, 4}, {VK_RIGHT, 4}, {VK_LEFT, 3}}},
      {"the tracker's page after Tovrin", true, 4, {{VK_RIGHT, 5}, {VK_RIGHT, 5}, {VK_LEFT, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
    if (c.tracker) LoadTracker();
    LiveSettings.trackingMode = c.from;
    Open();
    ASSERT_EQ(hud::currentPage, hud::rootPages[std::size_t(c.from)]);
    for (const Step& s : c.steps) {
      Press(s.key);
      EXPECT_EQ(LiveSettings.trackingMode, s.mode);
      EXPECT_EQ(hud::currentPage, hud::rootPages[std::size_t(s.mode)]);
      EXPECT_EQ(hud::currentIndex, 0) << "the mode line stays selected";
    }
    Press(kMenuKey);
  }
}

TEST_F(MenuTree, ForceArcadeModeOnTheDesktopMovesToTheModeRoot) {
  HostPlayerSettings.ArcadeMode = 0;
  LiveSettings.trackingMode = 2;
  Open();
  ASSERT_EQ(hud::currentPage, hud::desktopMenuPage);
  // Somewhere below the root.
  hud::PushMenu(hud::desktopMenuPage[0]);
  hud::currentPage = hud::calibrationBoardPage;
  hud::currentIndex = 3;
  hud::UpdateRootPage();
  EXPECT_EQ(hud::currentPage, hud::calibrationBoardPage) << "nothing changed: no re-choice";
  LiveReality.forceArcadeMode = 1;
  hud::UpdateRootPage();
  EXPECT_EQ(hud::currentPage, hud::modeStaticCamPage);
  EXPECT_EQ(hud::currentIndex, 0);
  EXPECT_EQ(hud::menuStack, nullptr);
  // The basic-menu setting then wins in any mode.
  LiveReality.basicMenu = 1;
  hud::UpdateRootPage();
  EXPECT_EQ(hud::currentPage, hud::basicMenuPage);
}

// The link exports of plug-ins and the hud's set-up views reach these pages.
TEST_F(MenuTree, LinksNameTheSetUpAndRootPages) {
  EXPECT_EQ(plugins::LinkPages[plugins::kLink3Points], hud::threePointsPage);
  EXPECT_EQ(plugins::LinkPages[plugins::kLinkTableLighting], hud::tableLightingPage);
  EXPECT_EQ(plugins::LinkPages[plugins::kLinkReality], hud::configurationPage);
  EXPECT_EQ(plugins::LinkPages[plugins::kLinkStartCalibration], hud::calibrationPage);
  EXPECT_EQ(plugins::LinkPages[plugins::kLinkBoard], hud::calibrationBoardPage);
  EXPECT_EQ(hud::calibrationPageLink, hud::calibrationPage);
  EXPECT_EQ(hud::calibrationBoardPageLink, hud::calibrationBoardPage);
  EXPECT_EQ(hud::threePointsPageLink, hud::threePointsPage);
  EXPECT_EQ(hud::newRendererPromptPageLink, hud::newRendererPromptPage);
  // The set-up pages' camera views, given on the first frame.
  hud::InitMenu();
  EXPECT_EQ(hud::calibrationBoardPage[0]->viewMode, 3);
  EXPECT_EQ(hud::calibrationPage[0]->viewMode, 2);
  EXPECT_EQ(hud::threePointsPage[0]->viewMode, 2);
  EXPECT_EQ(hud::modeWiiMotePage[0]->viewMode, 2);
}

// Every page and inline list reached from a root ends within bounds; every
// link and every inline list resolves; every page opened by a link (and every
// inline list) leads back; every page of the tree is reached.
TEST_F(MenuTree, EveryPageIsReachedEndsAndLeadsBack) {
  std::set<hud::CMenuBase**> reached;
  std::vector<std::pair<hud::CMenuBase**, bool>> todo;  // page, opened by a link
  for (int m = 0; m < 5; ++m) todo.push_back({hud::rootPages[std::size_t(m)], false});
  todo.push_back({hud::basicMenuPage, false});
  todo.push_back({hud::desktopMenuPage, false});
  todo.push_back({hud::newRendererPromptPage, false});
  while (!todo.empty()) {
    auto [page, linked] = todo.back();
    todo.pop_back();
    if (!reached.insert(page).second) continue;
    ASSERT_NE(hud::Terminator(page), nullptr) << "page without an end";
    bool back = false;
    for (int i = 0; i < hud::TerminatorIndex(page); ++i) {
      hud::CMenuBase* item = page[i];
      ASSERT_NE(item, nullptr);
      if (auto* b = dynamic_cast<hud::CMenuBack*>(item); b && !b->enterCallback) back = true;
      if (auto* link = dynamic_cast<hud::CMenuSubMenu*>(item)) {
        ASSERT_NE(link->childPage, nullptr) << link->GetText();
        todo.push_back({link->childPage, true});
      }
      // A switch's inline list is the rest of its page: it carries the
      // page's way back and its end.
      if (auto* sw = dynamic_cast<hud::CMenuSwitchSubmenu*>(item)) {
        ASSERT_NE(sw->inlineLists, nullptr) << sw->GetText();
        for (int c = 0; c <= sw->maxIndex; ++c) {
          ASSERT_NE(sw->inlineLists[c], nullptr) << sw->GetText() << " choice " << c;
          todo.push_back({sw->inlineLists[c], true});
        }
      }
    }
    if (linked) {
      EXPECT_TRUE(back) << page[0]->GetText() << ": no way back";
    }
  }
  const std::vector<std::pair<const char*, hud::CMenuBase**>> tree = {
      {"basic menu", hud::basicMenuPage},     {"options", hud::optionsPage},
      {"mode OFF", hud::modeOffPage},         {"mode host camera", hud::modeFuturePinballPage},
      {"mode static cam", hud::modeStaticCamPage}, {"mode WiiMote", hud::modeWiiMotePage},
      {"mode Tovrin", hud::modeTovrinPage},   {"calibration board", hud::calibrationBoardPage},
      {"calibration", hud::calibrationPage},  {"3 points", hud::threePointsPage},
      {"table lighting", hud::tableLightingPage}, {"table lighting (host camera)", hud::tableLightingFpPage},
      {"configuration", hud::configurationPage}, {"desktop list", hud::desktopMenuPage},
      {"postprocessing", hud::postprocessingPage}, {"new renderer prompt", hud::newRendererPromptPage},
      {"lights", hud::lightsPage},            {"post & pre processing", hud::postPrePage},
      {"redefine keys", hud::redefineKeysPage}, {"plugins", hud::pluginsPage},
      {"no plugins list", hud::noPluginsList}, {"menu preferences", hud::menuPreferencesPage},
  };
  for (const auto& [name, page] : tree) EXPECT_TRUE(reached.count(page)) << name;
}

TEST(NewRendererState, TwoChoiceLinesReadAndStoreTheGlobalState) {
  struct Case {
    int32_t stored;
    bool allowed;
    int32_t afterAllow, afterForbid;
  };
  // 2 ("Enabled") and values a stored file may hold stay as they are when
  // the line says allowed; forbidding writes 0; allowing from 0 writes 1.
  const Case cases[] = {{0, false, 1, 0}, {1, true, 1, 0}, {2, true, 2, 0}, {4, true, 4, 0}};
  for (const Case& c : cases) {
    RealitySettings r;
    r.rendererState = c.stored;
    EXPECT_EQ(NewRendererAllowed(r), c.allowed) << c.stored;
    AllowNewRenderer(r, true);
    EXPECT_EQ(r.rendererState, c.afterAllow) << c.stored;
    r.rendererState = c.stored;
    AllowNewRenderer(r, false);
    EXPECT_EQ(r.rendererState, c.afterForbid) << c.stored;
  }
}

}  // namespace
}  // namespace menutest
