// The plug-in loader and the exported menu interface in this process: real
// plug-ins loaded from a "plugins" folder beside this test program, whose
// JIX calls bind to the JIX code linked into the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "JIX.h"
#include "files/fpt_file_reader/table_info.h"
#include "loader/highscore.h"
#include "loader/plugin_menus.h"
#include "loader/plugins.h"
#include "settings/settings.h"
#include "hud/menu.h"
#include "hud/navigation.h"
#include "tracking/reality_settings.h"

namespace {

namespace fs = std::filesystem;

fs::path PluginFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "plugins"; }

// Texts of a page up to its closing item (whose text is null).
std::vector<std::string> Texts(hud::CMenuBase** page) {
  std::vector<std::string> out;
  for (int k = 0; page && page[k] && page[k]->GetText(); ++k) out.emplace_back(page[k]->GetText());
  return out;
}

int CountItems(hud::CMenuBase** page) {
  int k = 0;
  while (page && page[k]) ++k;
  return k;
}

class PluginLoader : public testing::Test {
 protected:
  void SetUp() override {
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
    fs::create_directories(PluginFolder());
    savedMode_ = LiveSettings.trackingMode;
    LiveSettings.trackingMode = 0;
    unsetenv("HIGHSCORE_PLUGIN_THROW");
  }
  void TearDown() override {
    hud::currentPage = nullptr;
    hud::currentIndex = 0;
    hud::menuStack = nullptr;
    plugins::ResetForTests();
    highscore::KeyReleased = nullptr;
    highscore::DrawOverlay = nullptr;
    LiveSettings.trackingMode = savedMode_;
    fs::remove_all(PluginFolder());
    unsetenv("HIGHSCORE_PLUGIN_THROW");
  }

  void Install(const char* from, const char* as) { fs::copy_file(from, PluginFolder() / as); }

  int savedMode_ = 0;
};

// ---- an empty or missing folder ----

TEST_F(PluginLoader, EmptyOrMissingFolderLeavesEverythingEmpty) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "no folder" : "empty folder");
    if (remove) fs::remove_all(PluginFolder());
    plugins::Load();
    EXPECT_EQ(plugins::Count(), 0);
    EXPECT_TRUE(plugins::LoadProblems().empty());
    EXPECT_EQ(plugins::BuiltInModes(), settings::kBuiltInTrackingModes);
    EXPECT_EQ(int(hud::rootPages.size()), settings::kBuiltInTrackingModes);
    for (int mode = 0; mode < settings::kBuiltInTrackingModes + 2; ++mode) {
      LiveSettings.trackingMode = mode;
      EXPECT_EQ(plugins::GetActiveTrackerIndex(), -1) << mode;
    }
    EXPECT_TRUE(plugins::SwapBuffers(nullptr));
    EXPECT_EQ(plugins::GetCOM("anything.dll"), nullptr);
    EXPECT_TRUE(PluginEnterHighScore(1));
    EXPECT_EQ(highscore::KeyPressed, nullptr);
    // The "Plugins" item offers nothing.
    auto* item = dynamic_cast<hud::CMenuSwitchSubmenu*>(plugins::PluginsMenuItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->maxIndex, -1);
    plugins::Unload();
  }
}

// ---- the high-score plug-in ----

int LocalKeyReleased(int key) { return key == 'Q' ? 0 : key; }
void LocalDrawOverlay() {}

TEST_F(PluginLoader, HighScorePluginBindsWhatItExportsAndKeepsTheRest) {
  // Bindings from before: those the plug-in lacks stay.
  highscore::KeyReleased = &LocalKeyReleased;
  highscore::DrawOverlay = &LocalDrawOverlay;
  // No high-score plug-in yet: binding finds nothing.
  JIX_HighScoreBind(0x4853);
  EXPECT_EQ(highscore::KeyPressed, nullptr);

  Install(HIGHSCORE_PLUGIN, "hiscore.dll");
  plugins::Load();
  ASSERT_EQ(plugins::Count(), 1) << (plugins::LoadProblems().empty() ? "" : plugins::LoadProblems()[0]);
  EXPECT_EQ(plugins::IdAt(0), 0x4853);
  HMODULE module = GetModuleHandleA((PluginFolder() / "hiscore.dll").c_str());
  ASSERT_NE(module, nullptr);
  auto entry = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };

  struct Binding {
    const char* name;
    void* bound;
    void* expected;
  };
  const Binding table[] = {
      {"JIX_IsHighScoreEnabled", reinterpret_cast<void*>(highscore::IsEnabled), entry("JIX_IsHighScoreEnabled")},
      {"JIX_DrawPause", reinterpret_cast<void*>(highscore::DrawPause), entry("JIX_DrawPause")},
      {"JIX_KeyPressed", reinterpret_cast<void*>(highscore::KeyPressed), entry("JIX_KeyPressed")},
      {"JIX_EnterHighScore", reinterpret_cast<void*>(highscore::EnterHighScore), entry("JIX_EnterHighScore")},
      // Not exported: the earlier binding stays, or nothing.
      {"JIX_KeyReleased", reinterpret_cast<void*>(highscore::KeyReleased), reinterpret_cast<void*>(&LocalKeyReleased)},
      {"JIX_DrawOverlay", reinterpret_cast<void*>(highscore::DrawOverlay), reinterpret_cast<void*>(&LocalDrawOverlay)},
      {"JIX_DrawEnterInitials", reinterpret_cast<void*>(highscore::DrawEnterInitials), nullptr},
  };
  for (const Binding& b : table) EXPECT_EQ(b.bound, b.expected) << b.name;
  EXPECT_NE(entry("JIX_KeyPressed"), nullptr);

  // The bound functions work through JIX's pointers.
  EXPECT_EQ(highscore::KeyPressed('Z'), 0);
  EXPECT_NE(highscore::KeyPressed('A'), 0);
  EXPECT_EQ(highscore::IsEnabled(), 1);
  highscore::DrawPause();
  auto pauses = reinterpret_cast<int (*)()>(entry("HighScorePauses"));
  ASSERT_NE(pauses, nullptr);
  EXPECT_EQ(pauses(), 1);
  // The plug-in takes over player 2's entry; player 1's runs in the host too.
  EXPECT_FALSE(PluginEnterHighScore(2));
  EXPECT_TRUE(PluginEnterHighScore(1));

  // Another id binds nothing, even with the plug-in loaded.
  highscore::KeyPressed = nullptr;
  JIX_HighScoreBind(20000);
  EXPECT_EQ(highscore::KeyPressed, nullptr);
  JIX_HighScoreBind(0x4853);
  EXPECT_EQ(reinterpret_cast<void*>(highscore::KeyPressed), entry("JIX_KeyPressed"));

  // Unloading drops what led into the library, and only that.
  plugins::Unload();
  EXPECT_EQ(highscore::KeyPressed, nullptr);
  EXPECT_EQ(highscore::IsEnabled, nullptr);
  EXPECT_EQ(highscore::DrawPause, nullptr);
  EXPECT_EQ(highscore::EnterHighScore, nullptr);
  EXPECT_EQ(highscore::KeyReleased, &LocalKeyReleased);
  EXPECT_TRUE(PluginEnterHighScore(2));
}

TEST_F(PluginLoader, HighScorePluginThatFailsAfterBindingLeavesNoBinding) {
  setenv("HIGHSCORE_PLUGIN_THROW", "1", 1);
  Install(HIGHSCORE_PLUGIN, "hiscore.dll");
  plugins::Load();
  EXPECT_EQ(plugins::Count(), 0);
  ASSERT_EQ(plugins::LoadProblems().size(), 1u);
  EXPECT_NE(plugins::LoadProblems()[0].find("hiscore.dll"), std::string::npos);
  EXPECT_EQ(highscore::KeyPressed, nullptr);
  EXPECT_EQ(highscore::EnterHighScore, nullptr);
  EXPECT_EQ(highscore::IsEnabled, nullptr);
  EXPECT_TRUE(PluginEnterHighScore(2));
}

// ---- menus: submenus, view modes, the cursor ----

TEST_F(PluginLoader, SubmenuHandlesCountDownAndAddToTheirOwnList) {
  plugins::Load();
  EXPECT_EQ(JIX_create_submenu(), -1);
  EXPECT_EQ(JIX_create_submenu(), -2);
  JIX_menu_add_info(-2, "second");
  JIX_menu_add_info(-1, "first");
  JIX_menu_add_info(-2, "second again");
  // Handle 0 is a plug-in id (a tracker may take 0), never the first submenu;
  // unknown handles add nothing.
  for (int unknown : {0, -3, -1000, 12345}) JIX_menu_add_info(unknown, "lost");
  EXPECT_EQ(Texts(plugins::SubmenuPage(-1)), (std::vector<std::string>{"first"}));
  EXPECT_EQ(Texts(plugins::SubmenuPage(-2)), (std::vector<std::string>{"second", "second again"}));
  // Each list ends with its closing item.
  EXPECT_EQ(CountItems(plugins::SubmenuPage(-2)), 3);
  EXPECT_EQ(plugins::SubmenuPage(-3), nullptr);
  EXPECT_EQ(plugins::SubmenuPage(0), nullptr);

  // A link made before the submenu got its items opens all of them.
  JIX_menu_add_submenu(-1, "to second", -2, "help");
  JIX_menu_add_info(-2, "added after the link");
  auto* link = dynamic_cast<hud::CMenuSubMenu*>(plugins::SubmenuPage(-1)[1]);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->childPage, plugins::SubmenuPage(-2));
  EXPECT_EQ(Texts(link->childPage), (std::vector<std::string>{"second", "second again", "added after the link"}));
}

TEST_F(PluginLoader, SubmenuCamInfoSetsTheFirstItemsViewMode) {
  plugins::Load();
  struct Case {
    int type;
    int mode;
  };
  const Case cases[] = {{1, 4}, {2, 2}, {7, 3}, {0, 3}, {-1, 3}, {3, 3}};
  const int sub = JIX_create_submenu();
  JIX_menu_add_info(sub, "line");
  for (const Case& c : cases) {
    JIX_set_submenu_cam_info(sub, c.type);
    EXPECT_EQ(plugins::SubmenuPage(sub)[0]->viewMode, c.mode) << "type " << c.type;
  }
  // Set before the first item: the item takes it when added.
  const int empty = JIX_create_submenu();
  JIX_set_submenu_cam_info(empty, 1);
  JIX_menu_add_info(empty, "later");
  EXPECT_EQ(plugins::SubmenuPage(empty)[0]->viewMode, 4);
  // Plug-in ids and unknown handles are left alone.
  JIX_set_submenu_cam_info(5, 1);
  JIX_set_submenu_cam_info(-50, 1);
  EXPECT_EQ(plugins::SubmenuPage(sub)[0]->viewMode, 3);
}

TEST_F(PluginLoader, MenuPositionNamesThePluginOrSubmenuUnderTheCursor) {
  Install(HIGHSCORE_PLUGIN, "hiscore.dll");
  plugins::Load();
  ASSERT_EQ(plugins::Count(), 1);
  JIX_menu_add_info(0x4853, "score line");
  const int first = JIX_create_submenu();
  const int second = JIX_create_submenu();
  JIX_menu_add_info(second, "a");
  JIX_menu_add_info(second, "b");
  ASSERT_EQ(first, -1);

  struct Case {
    const char* name;
    hud::CMenuBase** page;
    int index;
    int menu, item;
  };
  const Case cases[] = {
      {"plug-in list", plugins::GetMenu(0x4853), 1, 0x4853, 1},
      {"first submenu", plugins::SubmenuPage(first), 0, -1, 0},
      {"second submenu", plugins::SubmenuPage(second), 1, -2, 1},
      {"a mode page", hud::rootPages[0], 0, -1, -1},
      {"no page", nullptr, 3, -1, -1},
  };
  for (const Case& c : cases) {
    hud::currentPage = c.page;
    hud::currentIndex = c.index;
    int menu = 77, item = 77;
    JIX_get_menu_position(&menu, &item);
    EXPECT_EQ(menu, c.menu) << c.name;
    EXPECT_EQ(item, c.item) << c.name;
    // Either output may be left out.
    JIX_get_menu_position(nullptr, &item);
    JIX_get_menu_position(&menu, nullptr);
    EXPECT_EQ(menu, c.menu) << c.name;
  }
  // A list that grew still answers: the HUD follows it to its new storage.
  hud::currentPage = plugins::SubmenuPage(second);
  hud::currentIndex = 2;
  JIX_menu_add_info(second, "c");
  int menu = 0, item = 0;
  JIX_get_menu_position(&menu, &item);
  EXPECT_EQ(menu, -2);
  EXPECT_EQ(item, 2);
}

// ---- copied texts ----

TEST_F(PluginLoader, CopiedTextsBeyondTheFirstThousandStayPut) {
  plugins::Load();
  const int sub = JIX_create_submenu();
  constexpr int kLines = 1500;
  char buffer[32];
  for (int k = 0; k < kLines; ++k) {
    std::snprintf(buffer, sizeof buffer, "line %d", k);
    JIX_menu_add_info(sub, buffer);
    // The plug-in reuses its buffer: JIX kept its own copy.
    std::snprintf(buffer, sizeof buffer, "overwritten");
  }
  hud::CMenuBase** page = plugins::SubmenuPage(sub);
  ASSERT_EQ(CountItems(page), kLines + 1);
  const char* firstText = page[0]->GetText();
  for (int k = 0; k < kLines; ++k) {
    std::snprintf(buffer, sizeof buffer, "line %d", k);
    ASSERT_STREQ(page[k]->GetText(), buffer) << k;
  }
  // More texts still leave the earlier ones where they were.
  for (int k = 0; k < 600; ++k) plugins::CopyText("more");
  EXPECT_EQ(plugins::SubmenuPage(sub)[0]->GetText(), firstText);
  EXPECT_STREQ(firstText, "line 0");
  EXPECT_EQ(plugins::CopyText(nullptr), nullptr);
}

// ---- JIX values handed out as indexes ----

TEST_F(PluginLoader, AdditionalDataIndexesLeadToJixValues) {
  int index[10];
  JIX_menu_additional_data(&index[0], &index[1], &index[2], &index[3], &index[4], &index[5], &index[6], &index[7],
                           &index[8], &index[9]);
  const void* const expected[10] = {&LiveReality.screenDiagonalIn, &LiveReality.displayUnits,
                                    &LiveReality.latencyMs,         &LiveReality.latencyMinDist,
                                    &LiveSettings.tableTranslate[1], &LiveSettings.tableTranslate[2],
                                    &LiveSettings.tableAngle,        &TableInfo::Slope,
                                    &LiveReality.latencyMs,          &LiveReality.latencyMinDist};
  for (int k = 0; k < 10; ++k) {
    EXPECT_GT(index[k], 0) << k;
    EXPECT_EQ(JIX_menu_data_pointer(index[k]), expected[k]) << k;
  }
  // The same value has one index.
  EXPECT_EQ(index[2], index[8]);
  EXPECT_EQ(index[3], index[9]);

  int x = 0, y = 0, z = 0;
  JIX_menu_additional_data2(&x, &y, &z);
  EXPECT_EQ(JIX_menu_data_pointer(x), &LiveSettings.staticCam[0]);
  EXPECT_EQ(JIX_menu_data_pointer(y), &LiveSettings.staticCam[1]);
  EXPECT_EQ(JIX_menu_data_pointer(z), &LiveSettings.staticCam[2]);

  // Asking again hands out the same indexes; null outputs are skipped.
  int again = 0;
  JIX_menu_additional_data(nullptr, nullptr, &again, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
  EXPECT_EQ(again, index[2]);

  // A plug-in writes through the address it got back.
  const double saved = LiveReality.latencyMs;
  *static_cast<double*>(JIX_menu_data_pointer(index[2])) = 12.5;
  EXPECT_EQ(LiveReality.latencyMs, 12.5);
  LiveReality.latencyMs = saved;

  // Anything else is no address.
  int largest = 0;
  for (int v : index) largest = std::max(largest, v);
  for (int v : {x, y, z}) largest = std::max(largest, v);
  for (int bad : {0, -1, largest + 1, 1 << 30}) EXPECT_EQ(JIX_menu_data_pointer(bad), nullptr) << bad;
}

}  // namespace
