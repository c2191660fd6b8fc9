// Configuration, the desktop list, Redefine keys, Plugins and the menu
// preferences, driven by keys.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "loader/plugin_menus.h"
#include "hud/hud_draw.h"
#include "menu_driver.h"
#include "menus/config_pages.h"
#include "tracking/config_files.h"
#include "core/config_path.h"

namespace {

class ConfigPages : public menutest::MenuDriver {};

std::string ReadFile(const std::string& path) {
  std::ifstream in(win::ToLinuxPath(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// In desktop mode the menu opens on the desktop list, its Lights link
// selected; it has no back line. Arcade mode or forcing it leaves it.
TEST_F(ConfigPages, DesktopModeOpensOnTheDesktopList) {
  struct Case {
    int hostArcade, forced;
    bool desktop;
  } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hostArcade << " " << c.forced);
    hud::hostLinks.hostArcadeMode = [] { return static_cast<int>(HostPlayerSettings.ArcadeMode); };
    HostPlayerSettings.ArcadeMode = c.hostArcade;
    LiveReality.forceArcadeMode = c.forced;
    LiveSettings.trackingMode = 2;
    hud::InitMenu();
    hud::menuOpen = true;
    ASSERT_EQ(hud::currentPage == hud::desktopMenuPage, c.desktop);
    if (!c.desktop) continue;
    Frame();
    EXPECT_EQ(hud::currentIndex, 0);
    EXPECT_EQ(hud::GetSelectedItem()->GetText(), std::string("#cfff#Lights#m350#"));
    EXPECT_FALSE(hud::PageHasBackItem(hud::desktopMenuPage));
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, hud::lightsPage);
    Select(1);
    Press(VK_RETURN);  // back
    EXPECT_EQ(hud::currentPage, hud::desktopMenuPage);
    Select(2);
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, hud::postPrePage);
  }
}

// Enter on a key line arms the capture, the next key becomes its binding
// and the key file is written; the reset line restores every default. The
// file is read back as at the next start.
TEST_F(ConfigPages, RedefineKeysCapturesAndResetsTheKeyFile) {
  Open(hud::redefineKeysPage);
  Frame();
  EXPECT_EQ(At(9), "#-Snapshot:#r225##+ #cfff#44#r85#");
  EXPECT_EQ(At(10), "#-3DSwitch:#r225##+ #cfff##c777#none#r85#");
  Select(10);
  Press(VK_RETURN);
  ASSERT_TRUE(KeyCaptureArmed());
  Press('K');
  EXPECT_FALSE(KeyCaptureArmed());
  EXPECT_EQ(KeyBindings.code[kKey3DSwitch], 'K');
  EXPECT_EQ(At(10), "#-3DSwitch:#r225##+ #cfff#\"K\"#r85#");
  const std::string path = KeyConfigPath();
  EXPECT_NE(ReadFile(path).find("3DSwitch"), std::string::npos);
  KeyBindings = kDefaultKeyBindings;
  ResetKeyConfigState();
  ASSERT_TRUE(LoadKeyConfig(false));
  EXPECT_EQ(KeyBindings.code[kKey3DSwitch], 'K') << "read back from " << path;

  Select(19);
  Press(VK_RETURN);
  EXPECT_EQ(KeyBindings.code[kKey3DSwitch], kKeyUnbound);
  EXPECT_EQ(hud::currentPage, hud::redefineKeysPage) << "the reset line stays";
  KeyBindings.code[kKey3DSwitch] = 'K';
  ResetKeyConfigState();
  ASSERT_TRUE(LoadKeyConfig(false));
  EXPECT_EQ(KeyBindings.code[kKey3DSwitch], kKeyUnbound) << "the reset was written";
  std::filesystem::remove(win::ToLinuxPath(path));
}

// The Plugins line: "No Plugins" and a back line while no add-on has a
// menu; the add-ons' names and lists once they publish; back again when the
// last one goes.
TEST_F(ConfigPages, PluginsPageShowsTheAddOnsLists) {
  ASSERT_EQ(hud::pluginsLineLink, hud::pluginsPage[2]);
  Open(hud::pluginsPage);
  Frame();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Plugins#m350#", "\\0#-7\\back to previous menu#m350#",
                                               "\\0#-7\\#-Plugin:#r165##+ #cfff#No Plugins",
                                               "\\-7\\back to previous menu#m350#"}));

  std::vector<plugins::Plugin>& all = plugins::All();
  ASSERT_TRUE(all.empty());
  const char* const names[] = {"Bloom", "Sound <3>"};
  for (int i = 0; i < 2; ++i) {
    all.emplace_back();
    plugins::Plugin& p = all.back();
    p.hasId = true;
    p.id = 0x4001 + i;
    p.title = names[i];
    p.menu.items.push_back(new hud::CMenuInfo(i == 0 ? "bloom line" : "sound line"));
    p.menu.finals.push_back(new hud::CMenuLast());
    p.menu.Rebuild();
  }
  plugins::PublishMenus();
  Frame();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Plugins#m350#", "\\0#-7\\back to previous menu#m350#",
                                               "\\0#-7\\#-Plugin:#r165##+ #cfff#Bloom", "bloom line"}))
      << "a name with '<' or '>' switches the arrows off";
  Select(2);
  Press(VK_RIGHT);
  EXPECT_EQ(menus::pluginChoice, 1);
  EXPECT_EQ(At(3), "sound line");

  for (plugins::Plugin& p : all) p.menu.Clear();
  all.clear();
  plugins::PublishMenus();
  Frame();
  EXPECT_EQ(menus::pluginChoice, 0);
  EXPECT_EQ(At(2), "\\0#-7\\#-Plugin:#r165##+ #cfff#No Plugins");
  EXPECT_EQ(At(3), "\\-7\\back to previous menu#m350#");
}

// Menu preferences: the small-menu scale is kept within [0.5, 1.5] whatever
// the position and shown only for a small menu; Fonts has two decorated
// choices; a change is written to Reality.dat and read back at the next
// start.
TEST_F(ConfigPages, MenuPreferencesClampShowAndSave) {
  struct Case {
    int position;
    float scale, clamped;
    bool shown;
  } cases[] = {{0, 2.0f, 1.5f, false}, {1, 0.2f, 0.5f, true}, {2, 1.2f, 1.2f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    LiveReality.menuPosition = c.position;
    LiveReality.smallMenuScale = c.scale;
    Open(hud::menuPreferencesPage);
    Frame();
    EXPECT_FLOAT_EQ(LiveReality.smallMenuScale, c.clamped);
    EXPECT_EQ(At(5).empty(), !c.shown);
  }
  LiveReality.menuFonts = 0;
  Frame();
  EXPECT_EQ(At(6), "#-Fonts:#r165##+ #cfff#Future Pinball >");
  Select(6);
  Press(VK_RIGHT);
  EXPECT_EQ(At(6), "#-Fonts:#r165##+ #cfff#< JIX");
  Select(3);
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.flipMenu, 2);
  EXPECT_EQ(At(3), "#-Flip JIX menu:#r165##+ #cfff#< -90 deg.");

  const RealitySettings edited = LiveReality;
  LiveReality = RealitySettings();
  LoadConfigFiles();
  EXPECT_EQ(LiveReality.flipMenu, 2);
  EXPECT_EQ(LiveReality.menuFonts, 1);
  EXPECT_EQ(LiveReality.menuPosition, edited.menuPosition);
  std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
}

// Configuration's settings commands stay on the page; its links open their
// pages and the back line returns.
TEST_F(ConfigPages, ConfigurationLinksOpenTheirPages) {
  struct Case {
    int row;
    hud::CMenuBase** page;
  } cases[] = {{7, hud::redefineKeysPage}, {8, hud::pluginsPage}, {21, hud::menuPreferencesPage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Open(hud::configurationPage);
    Frame();
    Select(c.row);
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, c.page);
    Select(1);
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, hud::configurationPage);
    EXPECT_EQ(hud::currentIndex, c.row);
  }
}

// The settings section of Configuration, the desktop list and Options:
// "Save as default" writes default.cfg beside the library and stays on the
// page.
TEST_F(ConfigPages, SaveAsDefaultLinesWriteDefaultCfg) {
  struct Case {
    hud::CMenuBase** page;
    int row;
  } cases[] = {{hud::configurationPage, 18}, {hud::desktopMenuPage, 14}, {hud::optionsPage, 19}};
  const std::string path = win::ToLinuxPath(GetConfigPath("default", "cfg"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    std::filesystem::remove(path);
    Open(c.page);
    Frame();
    Select(c.row);
    ASSERT_EQ(At(c.row), "Save as default#m350#");
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, c.page);
    EXPECT_EQ(std::filesystem::file_size(path), kSettingsFileSize);
  }
  std::filesystem::remove(path);
}

// Every page of these groups ends in a terminator, every link leads to a
// page that does, and every page opened from another has a back line that
// returns (the desktop root and the prompt have none by design).
TEST_F(ConfigPages, PagesEndLinkAndLeadBack) {
  struct Page {
    const char* name;
    hud::CMenuBase** page;
    bool back;
  } pages[] = {{"options", hud::optionsPage, true},           {"postprocessing", hud::postprocessingPage, true},
               {"prompt", hud::newRendererPromptPage, false}, {"lights", hud::lightsPage, true},
               {"post & pre", hud::postPrePage, true},        {"configuration", hud::configurationPage, true},
               {"desktop", hud::desktopMenuPage, false},      {"keys", hud::redefineKeysPage, true},
               {"plugins", hud::pluginsPage, true},           {"preferences", hud::menuPreferencesPage, true}};
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    ASSERT_NE(hud::Terminator(p.page), nullptr);
    bool back = false;
    hud::WalkPage(p.page, [&](int, hud::CMenuBase* item) {
      if (auto* link = dynamic_cast<hud::CMenuSubMenu*>(item)) {
        EXPECT_NE(link->childPage, nullptr) << item->GetText();
        if (link->childPage) {
          EXPECT_NE(hud::Terminator(link->childPage), nullptr) << item->GetText();
        }
      }
      if (auto* b = dynamic_cast<hud::CMenuBack*>(item); b && !b->enterCallback) back = true;
      return true;
    });
    EXPECT_EQ(back, p.back);
  }
}

}  // namespace
