// The menu tree: which root page opens, the mode line through the mode pages
// (and a real tracker plug-in's page after them), the re-choice of the root,
// every page reachable and ended, and the two readings of the new
// renderer's global state.
#include <filesystem>
#include <set>

#include "loader/plugins.h"
#include "tracking/calibration_files.h"
#include "tracking/samples.h"
#include "tracking/wiimote_cams.h"
#include "menu_driver.h"
#include "menus/dev_pages.h"
#include "menus/later_pages.h"
#include "menus/menu_pages.h"
#include "settings/field_ranges.h"

namespace menutest {
namespace {

namespace fs = std::filesystem;

// The folder is found from the running test program, not from the working directory, so the tests
// work wherever they are started. It relies on /proc, and read_symlink throws if the link cannot
// be read.
fs::path PluginFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "plugins"; }

// The camera test plug-in is a tracker (id 150) with a menu: its page is
// the sixth root page.
class MenuTree : public MenuDriver {
 protected:
  // The base set-up comes first because it saves the live records before anything here can touch
  // them. The plug-in state and folder are then cleared too, so a run that stopped before its
  // tear-down leaves no plug-in for this one. remove_all on a folder that is not there does
  // nothing.
  void SetUp() override {
    MenuDriver::SetUp();
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
  }
  // Undoes SetUp in reverse: plug-in state first, then the folder its file was copied to, and last
  // the base, which puts the saved live records back over whatever a test or plug-in wrote.
  void TearDown() override {
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
    MenuDriver::TearDown();
  }
  // Installs and loads the camera plug-in. Call it with the plug-in state reset and the folder
  // removed, as its checks expect exactly one plug-in and one added page. It returns void because
  // ASSERT macros need that; a failed one leaves this helper only, not the calling test.
  void LoadTracker() {
    fs::create_directories(PluginFolder());
    // Without copy options copy_file throws when the target exists, so a second call needs the
    // folder emptied in between.
    fs::copy_file(CAMERA_PLUGIN, PluginFolder() / "camera.dll");
    plugins::Load();
    // The first load problem, if there is one, goes into the failure text, so a plug-in that did
    // not load says why.
    ASSERT_EQ(plugins::Count(), 1) << (plugins::LoadProblems().empty() ? "" : plugins::LoadProblems()[0]);
    // The built-in modes hold indices 0 to 4 of rootPages, so the tracker's page lands at index 5.
    // The tests below count on its mode number being that index.
    ASSERT_EQ(hud::rootPages.size(), 6u);
  }
};

// Runs InitMenu once for each mix of settings and checks both results: the page opened and the
// tracking mode left behind. The second matters because choosing a root can rewrite a stored mode
// that has no page of its own.
TEST_F(MenuTree, RootPageFollowsModeArcadeAndMenuType) {
  // The id the camera plug-in registers under. It is a different number from the tracker's mode,
  // which is its place in rootPages (5).
  const int32_t kTracker = 150;
  struct Case {
    const char* name;
    // Whether the plug-in is installed before the menu is set up; trackerId is set apart from it,
    // so a row can name a tracker that is not there.
    bool trackerLoaded;
    int32_t mode, trackerId, hostArcade, forceArcade, basicMenu;
    hud::CMenuBase** page;  // null: the tracker's page
    // The mode expected after InitMenu. Desktop and basic menu rows leave it as stored, while a
    // tracker mode is moved to the page really opened.
    int32_t modeAfter;
  };
  // Two rows traced: mode 9 with id 150 loaded finds the tracker by its id, opens its page and
  // stores mode 5. Mode 6 with id -1 has neither a tracker to look for nor a page, since six root
  // pages end at index 5, so it falls back to the host camera page and stores 1.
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
    // An earlier row may have loaded the tracker. Starting each row clean keeps a "not loaded" row
    // honest and lets LoadTracker copy its file and count one plug-in again.
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
    if (c.trackerLoaded) LoadTracker();
    LiveSettings.trackingMode = c.mode;
    LiveSettings.activeTrackerId = c.trackerId;
    HostPlayerSettings.ArcadeMode = c.hostArcade;
    LiveReality.forceArcadeMode = c.forceArcade;
    LiveReality.basicMenu = c.basicMenu;
    // A selection other than 0, so that the check for 0 below shows InitMenu reset it and did not
    // merely find it so.
    hud::currentIndex = 5;
    // Called directly and not through the menu key, so only the choice of the root is under test
    // and no frame runs that could change the mode.
    hud::InitMenu();
    // The tracker's page can be asked for only now, after the load in this row; the table above is
    // built before any plug-in is there.
    hud::CMenuBase** expected = c.page ? c.page : plugins::GetMenu(kTracker);
    // Stops the test if the plug-in gave no page. Otherwise a null here could match a null
    // currentPage and the comparison would prove nothing.
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(hud::currentPage, expected);
    EXPECT_EQ(hud::currentIndex, 0);
    EXPECT_EQ(hud::menuStack, nullptr);
    EXPECT_EQ(LiveSettings.trackingMode, c.modeAfter);
  }
}

// Steps the mode line with Left and Right and checks after each press that mode and page moved
// together. The last page depends on the plug-ins: index 4 without a tracker, 5 with one.
TEST_F(MenuTree, ModeLineStepsThroughTheRootPagesWithoutWrapping) {
  // One key press and the mode expected after it. A step that repeats the mode before it checks
  // that an end of the list holds, as {VK_RIGHT, 4} after mode 4 does.
  struct Step {
    int key;
    int32_t mode;
  };
  struct Case {
    const char* name;
    bool tracker;
    // The mode stored before the menu opens, which decides the root page the steps start from.
    int32_t from;
    std::vector<Step> steps;
  };
  // The second row goes 2, 3, 4, then stays at 4 on a third Right, and Left gives 3. That Left
  // shows that the extra Right was not counted somewhere and has no need of undoing.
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
    // Must be set before Open, which chooses the root page from it.
    LiveSettings.trackingMode = c.from;
    Open();
    // The steps mean nothing from a wrong start, so this one is fatal. It also pins the rule the
    // steps use: in arcade mode the mode number is the index into rootPages.
    ASSERT_EQ(hud::currentPage, hud::rootPages[std::size_t(c.from)]);
    for (const Step& s : c.steps) {
      // Press runs two frames, key down and key up, so the checks below also show that the release
      // does not step a second time.
      Press(s.key);
      EXPECT_EQ(LiveSettings.trackingMode, s.mode);
      EXPECT_EQ(hud::currentPage, hud::rootPages[std::size_t(s.mode)]);
      EXPECT_EQ(hud::currentIndex, 0) << "the mode line stays selected";
    }
    // Closes the menu again. The next row's Open presses the same key and then expects the menu to
    // be open, so it has to start from a closed one.
    Press(kMenuKey);
  }
}

// Checks that UpdateRootPage chooses a new root only when a setting that decides it has changed,
// and that it then drops the player's place in the old tree altogether.
TEST_F(MenuTree, ForceArcadeModeOnTheDesktopMovesToTheModeRoot) {
  // The base set-up chooses arcade mode, so the desktop has to be asked for before Open. Mode 2 is
  // stored now but shows its page only once arcade mode is forced.
  HostPlayerSettings.ArcadeMode = 0;
  LiveSettings.trackingMode = 2;
  Open();
  ASSERT_EQ(hud::currentPage, hud::desktopMenuPage);
  // Somewhere below the root.
  hud::PushMenu(hud::desktopMenuPage[0]);
  // The page and line are set by hand on top of the pushed menu. Page, selection and stack thus
  // all differ from a fresh root, and each reset checked below has something to clear.
  hud::currentPage = hud::calibrationBoardPage;
  hud::currentIndex = 3;
  // A call with unchanged settings must leave the open page alone; if it chose again every time, a
  // player could not stay on a page below the root.
  hud::UpdateRootPage();
  EXPECT_EQ(hud::currentPage, hud::calibrationBoardPage) << "nothing changed: no re-choice";
  LiveReality.forceArcadeMode = 1;
  // Forcing arcade mode makes the stored mode 2 count, hence the static camera page. The stack
  // must be emptied with it, or going back from the new root would lead into the desktop list.
  hud::UpdateRootPage();
  EXPECT_EQ(hud::currentPage, hud::modeStaticCamPage);
  EXPECT_EQ(hud::currentIndex, 0);
  EXPECT_EQ(hud::menuStack, nullptr);
  // The basic-menu setting then wins in any mode.
  LiveReality.basicMenu = 1;
  // Forced arcade mode is still on here, so this shows that the basic menu is decided before the
  // mode, as in the basic menu rows of the first test.
  hud::UpdateRootPage();
  EXPECT_EQ(hud::currentPage, hud::basicMenuPage);
}

// The link exports of plug-ins and the hud's set-up views reach these pages.
TEST_F(MenuTree, LinksNameTheSetUpAndRootPages) {
  // LinkPages is a table indexed by the kLink constants, so an entry out of order would open the
  // wrong page without any error. Each constant is therefore checked against its page by address.
  EXPECT_EQ(plugins::LinkPages[plugins::kLink3Points], hud::threePointsPage);
  EXPECT_EQ(plugins::LinkPages[plugins::kLinkTableLighting], hud::tableLightingPage);
  EXPECT_EQ(plugins::LinkPages[plugins::kLinkReality], hud::configurationPage);
  EXPECT_EQ(plugins::LinkPages[plugins::kLinkStartCalibration], hud::calibrationPage);
  EXPECT_EQ(plugins::LinkPages[plugins::kLinkBoard], hud::calibrationBoardPage);
  // These are the hud's own pointers to the same pages, kept apart from the plug-in table. They
  // need their own checks, because one set can be right while the other is not.
  EXPECT_EQ(hud::calibrationPageLink, hud::calibrationPage);
  EXPECT_EQ(hud::calibrationBoardPageLink, hud::calibrationBoardPage);
  EXPECT_EQ(hud::threePointsPageLink, hud::threePointsPage);
  EXPECT_EQ(hud::newRendererPromptPageLink, hud::newRendererPromptPage);
  // The set-up pages' camera views, given on the first frame.
  hud::InitMenu();
  // The view is held by a menu item, and these checks read it from the first one. If another line
  // is put ahead of a page's title, the view has to be on that line for them to pass.
  EXPECT_EQ(hud::calibrationBoardPage[0]->viewMode, 3);
  EXPECT_EQ(hud::calibrationPage[0]->viewMode, 2);
  EXPECT_EQ(hud::threePointsPage[0]->viewMode, 2);
  EXPECT_EQ(hud::modeWiiMotePage[0]->viewMode, 2);
}

// Every page and inline list reached from a root ends within bounds; every
// link and every inline list resolves; every page opened by a link (and every
// inline list) leads back; every page of the tree is reached.
TEST_F(MenuTree, EveryPageIsReachedEndsAndLeadsBack) {
  // Pages seen so far, known by the address of their item array. Pages link to each other in
  // circles, and this set is what ends the walk.
  std::set<hud::CMenuBase**> reached;
  std::vector<std::pair<hud::CMenuBase**, bool>> todo;  // page, opened by a link
  // Only the five built-in modes are taken; no plug-in is loaded in this test. Root pages carry
  // false because they have no page to go back to.
  for (int m = 0; m < 5; ++m) todo.push_back({hud::rootPages[std::size_t(m)], false});
  todo.push_back({hud::basicMenuPage, false});
  todo.push_back({hud::desktopMenuPage, false});
  todo.push_back({hud::newRendererPromptPage, false});
  while (!todo.empty()) {
    // The entry is copied out, not bound by reference, as pop_back destroys it on the next line.
    auto [page, linked] = todo.back();
    todo.pop_back();
    // A page is examined once, with the flag of whichever entry for it is popped first; later
    // entries for the same page are dropped here.
    if (!reached.insert(page).second) continue;
    // Asked before the loop below, which reads the array item by item and depends on the end mark
    // to stop inside it.
    ASSERT_NE(hud::Terminator(page), nullptr) << "page without an end";
    bool back = false;
    // The array's own items, up to its own end: a walk of the page (and
    // TerminatorIndex) goes on into an inline list and numbers its rows on.
    for (int i = 0; page[i] && page[i]->GetText(); ++i) {
      // A second bound, on the raw array: it stops the test rather than reading on if the page's
      // own items do not end within 200.
      ASSERT_LT(i, 200) << "page without an end";
      hud::CMenuBase* item = page[i];
      // Only a back item without an enterCallback counts as the way back. One that carries a
      // callback has an action of its own, so a page that had nothing else would be reported.
      if (auto* b = dynamic_cast<hud::CMenuBack*>(item); b && !b->enterCallback) back = true;
      // Following links is how the walk finds new pages, so a link without a page is fatal here,
      // before a null can be queued and read.
      if (auto* link = dynamic_cast<hud::CMenuSubMenu*>(item)) {
        ASSERT_NE(link->childPage, nullptr) << link->GetText();
        todo.push_back({link->childPage, true});
      }
      // A switch's inline list is the rest of its page: it carries the
      // page's way back and its end.
      if (auto* sw = dynamic_cast<hud::CMenuSwitchSubmenu*>(item)) {
        // Past a switch the way back is in its lists, checked in turn.
        back = true;
        ASSERT_NE(sw->inlineLists, nullptr) << sw->GetText();
        // maxIndex is the last choice, not the number of choices: a switch with maxIndex 2 has
        // lists 0, 1 and 2, and each of them must be there.
        for (int c = 0; c <= sw->maxIndex; ++c) {
          ASSERT_NE(sw->inlineLists[c], nullptr) << sw->GetText() << " choice " << c;
          // Queued as linked, so every list must itself hold a back item or end in a further
          // switch whose lists are checked the same way.
          todo.push_back({sw->inlineLists[c], true});
        }
      }
    }
    if (linked) {
      EXPECT_TRUE(back) << page[0]->GetText() << ": no way back";
    }
  }
  // The pages expected in the tree, by name. The walk alone cannot notice a page whose only link
  // was removed, since it would simply never visit it; this list can. A new page belongs here as
  // well.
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
      {"addons", hud::addonsPage}, {"config ball", hud::configBallPage}, {"kick", hud::kickPage}, {"trails", hud::trailsPage},
      {"DEV options", hud::devOptionsPage}, {"stats", hud::statsPage}, {"reflections", hud::reflectionsPage},
      {"DEV draw mode", hud::devDrawModePage}, {"fonts", hud::fontsPage},
  };
  // Not fatal, so one run names every page that was lost.
  for (const auto& [name, page] : tree) EXPECT_TRUE(reached.count(page)) << name;
}

// Every choice and colour row of every page bound to a value of the live
// records offers exactly the range the loader holds that value to: a value
// the page lets the player choose is never replaced at the next start, and
// none the loader takes is out of the page's reach.
TEST_F(MenuTree, EveryBoundLineOffersTheRangeItsValueIsLoadedWith) {
  // The same kind of walk as in the test before, here to find the lines bound to stored values.
  // Each bound value is identified by its address: the record it lies in, then its byte offset
  // there, which the loader's range tables are asked for.
  std::set<hud::CMenuBase**> reached;
  std::vector<hud::CMenuBase**> todo;
  for (int m = 0; m < 5; ++m) todo.push_back(hud::rootPages[std::size_t(m)]);
  todo.insert(todo.end(), {hud::basicMenuPage, hud::desktopMenuPage, hud::newRendererPromptPage});
  // Byte pointers to the four live records, so that subtracting one from a value's address gives
  // the offset directly. A value 16 bytes into LiveReality is looked up as offset 16.
  const auto* reality = reinterpret_cast<const unsigned char*>(&LiveReality);
  const auto* live = reinterpret_cast<const unsigned char*>(&LiveSettings);
  const auto* board = reinterpret_cast<const unsigned char*>(&calib::BoardData);
  const auto* cams = reinterpret_cast<const unsigned char*>(&WiiMoteCams::Data);
  // The range of a bound value, or null when it is no value of the live records.
  auto rangeOf = [&](const void* value) -> const settings::FieldRange* {
    const auto* a = static_cast<const unsigned char*>(value);
    // Only fills the third argument of FindRange; its result is not used.
    int element = 0;
    // Each record is taken from its first byte up to, but not including, its end, so a variable
    // that happens to follow directly in memory is not counted as part of it.
    if (a >= reality && a < reality + sizeof(RealitySettings)) return settings::RealityRangeAt(std::size_t(a - reality));
    if (a >= live && a < live + sizeof(Settings)) return settings::SettingsRangeAt(std::size_t(a - live));
    if (a >= board && a < board + sizeof(CalibrationBoardData))
      return settings::FindRange(calib::BoardRanges(), std::size_t(a - board), &element);
    if (a >= cams && a < cams + sizeof(WiiMoteCamsData))
      return settings::FindRange(WiiMoteCams::Ranges(), std::size_t(a - cams), &element);
    return nullptr;
  };
  // Needed beside rangeOf, whose null has two meanings: not in a live record, or in one but
  // without a range. The first is fine, as for the pages' own choice variables, and is skipped;
  // the second must fail.
  auto isLive = [&](const void* value) {
    const auto* a = static_cast<const unsigned char*>(value);
    return (a >= reality && a < reality + sizeof(RealitySettings)) || (a >= live && a < live + sizeof(Settings)) ||
           (a >= board && a < board + sizeof(CalibrationBoardData)) || (a >= cams && a < cams + sizeof(WiiMoteCamsData));
  };
  int checked = 0;
  while (!todo.empty()) {
    hud::CMenuBase** page = todo.back();
    todo.pop_back();
    // A null page is only skipped here; the test above is the one that fails on an unset link or
    // list.
    if (!page || !reached.insert(page).second) continue;
    for (int i = 0; page[i] && page[i]->GetText() && i < 200; ++i) {
      hud::CMenuBase* item = page[i];
      SCOPED_TRACE(item->GetText());
      if (auto* link = dynamic_cast<hud::CMenuSubMenu*>(item)) todo.push_back(link->childPage);
      // Both kinds of switch line fill these two, so one check further down serves them both. A
      // null choice means the line is no switch.
      const int32_t* choice = nullptr;
      int maxIndex = -1;
      if (auto* sw = dynamic_cast<hud::CMenuSwitchMenu*>(item)) {
        choice = sw->value;
        maxIndex = sw->maxIndex;
      }
      if (auto* sw = dynamic_cast<hud::CMenuSwitchSubmenu*>(item)) {
        choice = sw->value;
        maxIndex = sw->maxIndex;
        // Lines inside the lists of a switch are bound to values too, so the lists of all choices
        // are walked, not just the one now chosen.
        for (int c = 0; c <= sw->maxIndex; ++c) todo.push_back(sw->inlineLists[c]);
      }
      if (choice && isLive(choice)) {
        const settings::FieldRange* r = rangeOf(choice);
        ASSERT_NE(r, nullptr) << "a choice of the live records without a range";
        // A choice is stored as its index, so its range must run from 0 to maxIndex. With three
        // choices that is 0 to 2: a range ending at 1 would refuse the third when loading, and one
        // ending at 3 would accept a choice the line does not have.
        EXPECT_EQ(r->low, 0.0) << r->name;
        EXPECT_EQ(r->high, double(maxIndex)) << r->name;
        ++checked;
      }
      if (auto* row = dynamic_cast<hud::CMenu4F*>(item); row && isLive(row->values)) {
        // Looked up by the address of the row's first value, as the row holds one min and one max
        // for all its values.
        const settings::FieldRange* r = rangeOf(row->values);
        ASSERT_NE(r, nullptr) << "a row of the live records without a range";
        // Compared exactly, with no tolerance, so the page and the range table must give the very
        // same limits.
        EXPECT_EQ(row->min, r->low) << r->name;
        EXPECT_EQ(row->max, r->high) << r->name;
        ++checked;
      }
      if (auto* number = dynamic_cast<hud::CMenuValue*>(item); number && isLive(number->value)) {
        // For a plain number only the presence of a range is checked; its limits are not compared
        // with the line.
        EXPECT_NE(rangeOf(number->value), nullptr) << "a number of the live records without a range";
        ++checked;
      }
    }
  }
  // Guards against passing on nothing: if no line matched the casts or the record addresses, the
  // loop would end without a single check.
  EXPECT_GT(checked, 0);
}

// Each page of these groups as it is first drawn, line for line: in arcade
// mode, the new renderer allowed and running but not drawing this frame, the
// host's lights, no backbox, no plug-in, default keys, the static camera,
// sway, board and head at zero and the WiiMote sensitivity at its default.
TEST_F(MenuTree, EveryPageDrawsItsLinesWhenOpened) {
  // The driver's set-up does not reset these three, and the WiiMote and calibration board pages
  // draw from them, so they are given known values here. Level 3 is the one drawn as the default
  // sensitivity.
  WiiMoteCams::Data.level = 3;
  tracking::RawMid.Store({});
  calib::BoardData = CalibrationBoardData{};
  // A page and the lines it must show, top to bottom. Hidden lines have no entry, so a line that
  // wrongly appears fails as surely as one that is missing.
  struct Case {
    const char* name;
    hud::CMenuBase** page;
    std::vector<std::string> lines;
  };
  // Many values come from the driver's set-up: lightDiffuse 1.0 is drawn as 1.000, specularFactor
  // 0.75 as 0.750, forceArcadeMode 0 as "No >" and basicMenu 0 as "< Advanced". Changing a default
  // there means changing these lines.
  const Case cases[] = {
      {"basicMenuPage", hud::basicMenuPage, {
        "\\0#-2\\#cbbf##+JIX basic menu#m350#",
        "\\-7#2\\#caaa##-Light#m350#",
        "#-Brightness:#r165##+ #cfff#0.00",
        "#-Day/Night balance:#r165##+ #cfff#0.00",
        "#-Lights reflections:#r165##+ #cfff#0.00",
        "#-Mode:#r100##+ #cfff#< FP 2 >",
        "\\-7#2\\#caaa##-Table#m350#",
        "#-Scale:#r165##+ #cfff#1.000",
        "#-Screen Aspect Dist.:#r165##+ #cfff#1.000",
        "#-Translate Y:#r165##+ #cfff#0.0",
        "#-Translate Z:#r165##+ #cfff#0.0",
        "#-Angle:#r165##+ #cfff#0.00#r55# #-deg.",
        "\\-7#2\\#caaa##-Camera/Player#m350#",
        "#@04#-Cam Y:#r165##+ #cfff#0.00 #r65##-inch",
        "#@03#-Cam Z:#r165##+ #cfff#0.00 #r65##-inch",
        "\\-7#\\#cfff#Options#m350#",
      }},
      {"optionsPage", hud::optionsPage, {
        "Options#m350#",
        "\\0#-7\\back to previous menu#m350#",
        "#-Menu type:#r165##+ #cfff#< Advanced",
        "#-New Renderer state:#r165##+ #cfff##c2f2#< allowed",
        "#-Force Arcade Mode:#r165##+ #cfff##cf22#No >",
        "#cfff#Redefine keys#m350#",
        "#cfff#Postprocess#m350#",
        "#cfff#Snapshot utility#m350#",
        "\\-7#2\\#caaa##-in Arcade Mode#m350#",
        "#cfff#Reality#m350#",
        "#cfff#Stereo 3D#m350#",
        "\\-7#0\\Head Tracking is available#m350#",
        "only in ADVANCED menu#m350#",
        "\\-7#-7\\back to previous menu#m350#",
        "\\0#2\\#caaa##-Settings#m350#",
        "\\0#2\\#-*Note: #r45#Current table changes are saved #cccc#automatically",
        "\\2#0\\#r45##-and loaded each time you start session",
        "Reset Session#m350#",
        "Reset to default#m350#",
        "Save as default#m350#",
        "Copy settings to Advanced menu#m350#",
      }},
      {"postprocessingPage", hud::postprocessingPage, {
        "Postprocessing#m350#",
        "\\0#-7\\back to previous menu#m350#",
        "#-Prostprocess:#r165##+ #cfff##cf22#off >",
        "#-Contrast:#r165##+ #cfff#1.000",
        "#-Brightness:#r165##+ #cfff#0.000",
        "#-Gamma:#r165##+ #cfff#1.000",
        "#-Saturation:#r165##+ #cfff#1.000",
        "\\-7#-7\\back to previous menu#m350#",
        "reset to DEFAULT#m350#",
      }},
      {"newRendererPromptPage", hud::newRendererPromptPage, {
        "#m350#",
        "\\-7#2\\#caaa##-To use #c777#New Renderer#caaa# you have to #c2f2#allow#caaa# JIX to use it",
        "\\0#2\\#caaa##-Right now New Renderer state is: #cf22#forbidden",
        "\\0#-25\\#caaa##-Do you want to #c2f2#allow#caaa# JIX to use #c777#New Renderer#caaa#?",
        "\\0#-10\\#-#cfff#Yes, I want #r100##c2f2#allow#cfff# JIX to use #c777#New Renderer",
        "#-#cfff#No, I want #r100##cf22#forbid#cfff# JIX to use #c777#New Renderer",
      }},
      {"lightsPage", hud::lightsPage, {
        "Lights#m350#",
        "back to previous menu#m350#",
        "\\-7#2\\#-Light System:#r165##+ #cfff#< FP Original >",
        "#-Lock light position:#r165##+ #cfff##cf22#off >",
        "\\-7#2\\#caaa##-Light source position#m350#",
        "#-X:#r165##+ #cfff#0.0",
        "#-Y:#r165##+ #cfff#0.0",
        "#-Z:#r165##+ #cfff#0.0",
        "\\-7#2\\#-Preset:#r165##+ #cfff#default >",
        "\\-7#2\\#caaa##-Light source params#m350#",
        "#-Size:#r165##+ #cfff#1.000",
        "#-Diffuse:#r165##+ #cfff#1.000",
        "#-Specular:#r165##+ #cfff#0.750",
        "#-Ambient:#r165##+ #cfff#0.125",
        "\\-7#2\\#caaa##-Attenuation of main light#m350#",
        "#-constant:#r165##+ #cfff#1.000",
        "#-linear:#r165##+ #cfff#0.000",
        "#-quadratic:#r165##+ #cfff#0.000",
        "\\-7#2\\#caaa##-Attenuation of table lights#m350#",
        "#-constant:#r165##+ #cfff#1.000",
        "#-linear:#r165##+ #cfff#0.000",
        "#-quadratic:#r165##+ #cfff#0.000",
        "\\-7#-7\\back to previous menu#m350#",
        "reset to DEFAULT#m350#",
      }},
      {"postPrePage", hud::postPrePage, {
        "Post & Pre processing#m350#",
        "\\0#-7\\back to previous menu#m350#",
        "\\-7#2\\#-Light System:#r165##+ #cfff#< FP Original >",
        "\\-7#2\\#-Prostprocess:#r165##+ #cfff##cf22#off >",
        "#-Contrast:#r165##+ #cfff#1.000",
        "#-Brightness:#r165##+ #cfff#0.000",
        "#-Gamma:#r165##+ #cfff#1.000",
        "#-Saturation:#r165##+ #cfff#1.000",
        "\\-7#-7\\back to previous menu#m350#",
        "reset to DEFAULT#m350#",
      }},
      {"modeOffPage", hud::modeOffPage, {
        "#caaa#Mode:#r160# #cfff#OFF",
      }},
      {"modeFuturePinballPage", hud::modeFuturePinballPage, {
        "#caaa#Mode:#r160# #cfff#Future Pinball",
        "\\-7#2\\#caaa##-Camera position#m350#",
        "#-Cam X:#r165##+ #cfff#0.0",
        "#-Cam Y:#r165##+ #cfff#0.0",
        "#-Cam Z:#r165##+ #cfff#0.0",
        "\\-7#2\\#caaa##-Standard options#m350#",
        "Table & Lighting#m350#",
        "Config#m350#",
      }},
      {"modeStaticCamPage", hud::modeStaticCamPage, {
        "#caaa#Mode:#r160# #cfff#Static Cam",
        "\\-7#2\\#caaa##-Camera position#m350#",
        "#@25#-Cam X:#r165##+ #cfff#0.0",
        "#@04#-Cam Y:#r165##+ #cfff#0.0",
        "#@03#-Cam Z:#r165##+ #cfff#0.0",
        "\\-7#2\\#caaa##-Camera real world position#m350#",
        "#-Cam Y:#r165##+ #cfff#0.0 #r65##-inch",
        "#-Cam Z:#r165##+ #cfff#0.0 #r65##-inch",
        "\\-7#2\\#caaa##-NEW Camera real world position#m350#",
        "#@25#-Cam X:#r165##+ #cfff#0.00 #r65##-inch",
        "#@04#-Cam Y:#r165##+ #cfff#0.00 #r65##-inch",
        "#@03#-Cam Z:#r165##+ #cfff#0.00 #r65##-inch",
        "\\-7#2\\#caaa##-Standard options#m350#",
        "Table & Lighting#m350#",
        "Config#m350#",
      }},
      {"modeWiiMotePage", hud::modeWiiMotePage, {
        "#caaa#Mode:#r160# #cfff#WiiMote Cam",
        "\\-7#2\\#caaa##-Tracked cam position#m350#",
        "#-Cam:#r160##+ #cfff#0.0#r70#,#l5# 0.0#r70#,#l5# 0.0#r70#",
        "\\-7#2\\#caaa##-WiiMote params#m350#",
        "#-Sesitivity:#r165##+ #cfff#< defalut >",
        "Swap Cams#m350#",
        "\\-7#2\\#caaa##-Head treacking params & commands#m350#",
        "Calibration Board#m350#",
        "Start calibration of WiiMotes#m350#",
        "\"3 Points\"#m350#",
        "\\-7#2\\#caaa##-Standard options#m350#",
        "Table & Lighting#m350#",
        "Config#m350#",
      }},
      {"modeTovrinPage", hud::modeTovrinPage, {
        "#caaa#Mode:#r160# #cfff#Tovrin",
        "\\-7#2\\#caaa##-Camera position#m350#",
        "#-Cam X:#r165##+ #cfff#0.0",
        "#-Cam Y:#r165##+ #cfff#0.0",
        "#-Cam Z:#r165##+ #cfff#0.0",
        "\\-7#2\\#caaa##-Sway movement ranges#m350#",
        "#-X:#r165##+ #cfff#0.000",
        "#-Y:#r165##+ #cfff#0.000",
        "#-Z:#r165##+ #cfff#0.000",
        "\\-7#2\\#caaa##-Sway movement intervals#m350#",
        "#-X:#r165##+ #cfff#0.0#r50##-s",
        "#-Y:#r165##+ #cfff#0.0#r50##-s",
        "#-Z:#r165##+ #cfff#0.0#r50##-s",
        "\\-7#2\\#caaa##-Sway movement delays#m350#",
        "#-X:#r165##+ #cfff#0.00#r50##-s",
        "#-Y:#r165##+ #cfff#0.00#r50##-s",
        "#-Z:#r165##+ #cfff#0.00#r50##-s",
        "\\-7#2\\#caaa##-Standard options#m350#",
        "Table & Lighting#m350#",
        "Config#m350#",
      }},
      {"calibrationBoardPage", hud::calibrationBoardPage, {
        "Calibration board#m350#",
        "back to previous menu#m350#",
        "#-p2 X:#r165##+ #cfff#0.0",
        "#-p2 Y:#r165##+ #cfff#0.0",
        "#-p3 X:#r165##+ #cfff#0.0",
        "#-p3 Y:#r165##+ #cfff#0.0",
        "#-p4 X:#r165##+ #cfff#0.0",
        "#-p4 Y:#r165##+ #cfff#0.0",
        "back to previous menu#m350#",
      }},
      {"calibrationPage", hud::calibrationPage, {
        "Calibration#m350#",
        "back to previous menu#m350#",
      }},
      {"threePointsPage", hud::threePointsPage, {
        "\"3 points\"#m350#",
        "Set Point#m350#",
        "back to previous menu#m350#",
      }},
      {"configurationPage", hud::configurationPage, {
        "Configuration#m350#",
        "\\0#-7\\back to previous menu#m350#",
        "#-Menu type:#r165##+ #cfff#< Advanced",
        "#cfff#Reality#m350#",
        "#cfff#Stereo 3D#m350#",
        "#cfff#Snapshot utility#m350#",
        "#cfff#Player Tracking#m350#",
        "#cfff#Redefine keys#m350#",
        "#cfff#Plugins#m350#",
        "#cfff#Addons#m350#",
        "#cfff#Animation Sequencer#m350#",
        "#cfff#DEV options#m350#",
        "\\-7#-7\\back to previous menu#m350#",
        "\\-7#2\\#caaa##-Settings#m350#",
        "\\0#2\\#-*Note: #r45#Current table changes are saved #cccc#automatically",
        "\\2#0\\#r45##-and loaded each time you start session",
        "Reset Session#m350#",
        "Reset to default#m350#",
        "Save as default#m350#",
        "Copy settings to Basic menu#m350#",
        "\\-7#-7\\Save tableName.xml#m350#",
        "JIX menu preferences#m350#",
      }},
      {"desktopMenuPage", hud::desktopMenuPage, {
        "#cfff#Lights#m350#",
        "#cfff#Camera#m350#",
        "#cfff#Postprocess#m350#",
        "\\-7#2\\#caaa##-Global options#m350#",
        "#cfff#Redefine keys#m350#",
        "#cfff#Plugins#m350#",
        "#cfff#Addons#m350#",
        "#cfff#Snapshot utility#m350#",
        "#cfff#DEV options#m350#",
        "\\-7#2\\#caaa##-Settings#m350#",
        "\\0#2\\#-*Note: #r45#Current table changes are saved #cccc#automatically",
        "\\2#0\\#r45##-and loaded each time you start session",
        "Reset Session#m350#",
        "Reset to default#m350#",
        "Save as default#m350#",
        "Copy settings to Basic menu#m350#",
        "\\-7#-7\\Save tableName.xml#m350#",
        "JIX menu preferences#m350#",
      }},
      {"redefineKeysPage", hud::redefineKeysPage, {
        "Redefine keys#m350#",
        "\\0#-7\\back to previous menu#m350#",
        "#-Menu:#r225##+ #cfff#192#r85#",
        "#-Menu2:#r225##+ #cfff#\"Q\"#r85#",
        "#-Left:#r225##+ #cfff##c777#none#r85#",
        "#-Right:#r225##+ #cfff##c777#none#r85#",
        "#-Up:#r225##+ #cfff##c777#none#r85#",
        "#-Down:#r225##+ #cfff##c777#none#r85#",
        "#-Enter:#r225##+ #cfff##c777#none#r85#",
        "#-Snapshot:#r225##+ #cfff#44#r85#",
        "#-3DSwitch:#r225##+ #cfff##c777#none#r85#",
        "#-Save TableName.xml:#r225##+ #cfff##c777#none#r85#",
        "#-Head Tracking On/Off:#r225##+ #cfff##c777#none#r85#",
        "#-Force Arcade Mode On/Off:#r225##+ #cfff##c777#none#r85#",
        "#-Switch to next ball:#r225##+ #cfff#\"N\"#r85#",
        "#-Switch to prev ball:#r225##+ #cfff#\"P\"#r85#",
        "#-Game Room On/Off switch:#r225##+ #cfff##c777#none#r85#",
        "#-Camera switch:#r225##+ #cfff#\"C\"#r85#",
        "#-Hide overlay key:#r225##+ #cfff##c777#none#r85#",
        "\\-7\\reset to DEFAULT#m350#",
        "\\-7\\back to previous menu#m350#",
      }},
      {"pluginsPage", hud::pluginsPage, {
        "Plugins#m350#",
        "\\0#-7\\back to previous menu#m350#",
        "\\0#-7\\#-Plugin:#r165##+ #cfff#No Plugins",
        "\\-7\\back to previous menu#m350#",
      }},
      {"menuPreferencesPage", hud::menuPreferencesPage, {
        "JIX menu preferences#m350#",
        "back to previous menu#m350#",
        "#-Menu type:#r165##+ #cfff#< Advanced",
        "#-Flip JIX menu:#r165##+ #cfff#0 deg. >",
        "#-JIX menu position:#r165##+ #cfff#Default >",
        "#-Fonts:#r165##+ #cfff#Future Pinball >",
        "#cfff#JIX font look#m350#",
        "back to previous menu#m350#",
      }},
  };
  // The set-up runs once for the test and not for each row, so whatever a page's hooks write while
  // it is drawn is still in place for the rows after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shows the page directly with an empty stack, without InitMenu or a key press, so pages deep
    // in the tree need no path to them.
    Open(c.page);
    // No key is down, so this only draws. It must come before Texts, which returns the lines
    // collected by the last frame.
    Frame();
    EXPECT_EQ(Texts(), c.lines);
  }
}

// Works on a record of its own and not on LiveReality, so it needs no fixture to save and restore
// anything.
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
    // Stored afresh because the allowing call may have changed it: in the first row the 0 has
    // become 1 by now, and forbidding is to be tested from the row's own value.
    r.rendererState = c.stored;
    AllowNewRenderer(r, false);
    EXPECT_EQ(r.rendererState, c.afterForbid) << c.stored;
  }
}

}  // namespace
}  // namespace menutest
