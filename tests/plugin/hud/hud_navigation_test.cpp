// A page made of every item class, driven by key presses through the key
// poll: open, move, edit, typed numbers, sub-pages and back, root choice.
#include <gtest/gtest.h>
#include <windows.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "hud/host_links.h"
#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "hud/navigation.h"
#include "settings/reality_settings.h"

namespace {

// Set as hiddenLine_'s hook0; its false answer makes the cursor pass that line by.
bool Hidden() { return false; }
int g_pageKeys = 0;
int g_lastPageIndex = -1;
// Callback of both terminators. It counts its calls and keeps the last index, and its 7 comes back
// out of DispatchMenuKey, which proves the key got here.
int PageKey(int32_t index) {
  ++g_pageKeys;
  g_lastPageIndex = index;
  return 7;
}
double Twice(double v) { return 2 * v; }

// The fixture owns the pages, items and edited values and lends their addresses to the hud
// globals. Those globals outlive a test, so SetUp resets them and TearDown drops the pointers
// before the members are destroyed.
class MenuPage : public ::testing::Test {
 protected:
  void SetUp() override {
    win::SetClock(&clock_);
    win::ResetKeyState();
    ResetKeyInputState();
    hud::ResetNavigationState();
    hud::animScroll = 0;
    hud::selectedColumn4F = 0;
    hud::selectedColumnRGBA = 0;
    hud::ClearMessages();
    CameraPresetMessageDelay = -1;
    KeyBindings = kDefaultKeyBindings;
    CleanKeyBindings(KeyBindings);
    // The process id keeps test programs running side by side from sharing, and then deleting, one
    // key configuration folder.
    dir_ = testing::TempDir() + "hud_nav_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir_);
    SetKeyConfigFolder(dir_.c_str());
    reality_.forceArcadeMode = 0;
    reality_.basicMenu = 0;
    hud::hostLinks = hud::HostLinks{};
    hud::hostLinks.settings = &settings_;
    hud::hostLinks.reality = &reality_;
    hud::hostLinks.hostArcadeMode = [] { return 1; };
    hud::rootPages = {page_, other_};
    hud::basicMenuPageLink = basic_;
    hud::desktopMenuPageLink = nullptr;
    // Makes sw_ mark the sides where more choices wait: the first of three reads "a >", the middle
    // one "< b >".
    sw_.arrowFlag = true;
    // Comes after the links and root pages are filled, since the tests expect page_ to be current
    // from here on.
    hud::InitMenu();
  }
  void TearDown() override {
    hud::rootPages.clear();
    hud::basicMenuPageLink = nullptr;
    hud::currentPage = nullptr;
    hud::menuStack = nullptr;
    hud::hostLinks = hud::HostLinks{};
    win::ResetKeyState();
    win::SetClock(nullptr);
    SetKeyConfigFolder(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // One press and release through the key poll.
  void Press(int vk) {
    // The key is polled once down and once up, so the same key pressed again counts as a new
    // press; typing '1' six times relies on this.
    win::SetKeyDown(vk, true);
    clock_.AdvanceMilliseconds(16);
    ProcessKeyInput();
    win::SetKeyDown(vk, false);
    clock_.AdvanceMilliseconds(16);
    ProcessKeyInput();
  }
  // The modifier stays down through both polls of Press. Its own release is not polled here; the
  // next Press picks it up.
  void PressWith(int modifier, int vk) {
    win::SetKeyDown(modifier, true);
    Press(vk);
    win::SetKeyDown(modifier, false);
  }
  // A missing item or a null text gives "", because a std::string must not be built from a null
  // pointer.
  std::string Selected() {
    hud::CMenuBase* item = hud::GetSelectedItem();
    const char* text = item ? item->GetText() : nullptr;
    return text ? text : "";
  }

  std::string dir_;
  win::FakeClock clock_;
  Settings settings_{};
  RealitySettings reality_;

  float speed_ = 1.0f;
  int32_t hiddenValue_ = 3;
  double px_ = 1, py_ = 2, pz_ = 3;
  // Starts outside the choices 0 to 2, to try a value that names none of them.
  int32_t mode_ = -1;
  int32_t extra_ = 0;
  float fourF_[2] = {0.25f, 0.5f};
  uint8_t rgba_[4] = {10, 20, 30, 40};
  double unitValue_ = 4;
  double table_[3] = {0, 0, 0};
  double real_[3] = {0, 0, 0};
  // The tenth number of a frame is its time in milliseconds: a lone frame with 1000 there makes
  // the end row read 1.000 s.
  std::vector<AnimKeyframe> frames_{{{1, 2, 3, 1, 1, 1, 0, 0, 0, 500}}};
  int32_t adv_ = 0;
  float multi_[6] = {1, 2, 3, 4, 5, 6};
  int32_t keyCode_ = 'K';
  double gain_ = 1.5;

  const char* modes_[3] = {"a", "b", "c"};
  const char* extras_[2] = {"off", "on"};
  const char* advChoices_[2] = {"x", "y"};

  hud::CMenuInfo childTitle_{"Child"};
  hud::CMenuBack back_{"Back", nullptr, nullptr};
  hud::CMenuKey key_{"Key: %s", &keyCode_, 0, 0};
  hud::CMenuLast childLast_;
  hud::CMenuBase* child_[4] = {&childTitle_, &back_, &key_, &childLast_};

  hud::CMenuValue gain_line_{0, "Gain %.1f", &gain_, nullptr, nullptr, 0.5, 1};
  hud::CMenuChange inlineEnd_{PageKey};
  hud::CMenuBase* inline_[2] = {&gain_line_, &inlineEnd_};
  // Indexed by extra_: "off" has no list, "on" brings in inline_.
  hud::MenuPage inlineLists_[2] = {nullptr, inline_};

  hud::CMenuInfo title_{"Test page"};
  // 0.5 is the plain step, 5 the step with Shift held.
  hud::CMenuValue speedLine_{1, "Speed %.2f", &speed_, nullptr, nullptr, 0.5, 5};
  hud::CMenuPoint point_{"P %.0f %.0f %.0f", &px_, &py_, &pz_, nullptr, nullptr};
  hud::CMenuValue hiddenLine_{2, "Hidden %d", &hiddenValue_, nullptr, nullptr, 1, 1};
  hud::CMenuSubMenu sub_{"Child >", child_, nullptr, nullptr, nullptr, 9};
  hud::CMenuSwitchMenu sw_{"Mode: %s", &mode_, modes_, 3, 0, nullptr, nullptr, true, nullptr};
  hud::CMenu4F fourLine_{"%.2f#r80# %.2f#r80#", fourF_, 0.0, 10.0};
  hud::CMenuRGBA rgbaLine_{"%d#r40# %d#r40# %d#r40# %d#r40#", rgba_, "", nullptr};
  // Twice changes only what is shown: a stored 4 reads 8.0, and Right steps the stored value to 5.
  hud::CMenuValueUnit unit_{"U %.1f%s", &unitValue_, 'd', 1, 1, Twice};
  hud::CMenuValueReal realLine_{"R %.1f%s", &table_, &real_, 0, 2, 1, 1};
  hud::CMenuAnim anim_{&frames_, 0, 1};
  hud::CMenuSwitchAdvMenu advLine_{"Pick:", advChoices_, 2, "[", "]", &adv_, nullptr, 0};
  hud::CMenuMultiCamPrec multiLine_{"Row", multi_, nullptr};
  hud::CMenuRoot root_{"Root", &settings_.trackingMode, nullptr};
  hud::CMenuSwitchSubmenu extraLine_{"Extra: %s", &extra_, extras_, 2, inlineLists_, false};
  hud::CMenuChange end_{PageKey};
  // This order fixes the indexes the tests use: sub_ is 4, anim_ 10, root_ 13, extraLine_ 14. An
  // item inserted above them shifts those numbers.
  hud::CMenuBase* page_[17] = {&title_,   &speedLine_, &point_, &hiddenLine_, &sub_,     &sw_,
                               &fourLine_, &rgbaLine_,  &unit_,  &realLine_,   &anim_,    &advLine_,
                               &multiLine_, &root_,     &extraLine_, &end_,      nullptr};

  hud::CMenuInfo otherTitle_{"Other root"};
  hud::CMenuLast otherLast_;
  hud::CMenuBase* other_[2] = {&otherTitle_, &otherLast_};
  hud::CMenuInfo basicTitle_{"Basic"};
  hud::CMenuLast basicLast_;
  hud::CMenuBase* basic_[2] = {&basicTitle_, &basicLast_};
};

// One long walk in which each step starts from the line, column and values the step before left,
// so adding or dropping a key press changes later expectations.
TEST_F(MenuPage, KeysOpenMoveEditTypeAndGoBack) {
  hiddenLine_.hook0 = Hidden;
  // The kinds go with the values behind the pointers: 'i' with the int32_t hiddenValue_, 'd' with
  // the double gain_.
  hiddenLine_.kind = 'i';
  gain_line_.kind = 'd';
  end_.pageKeyFlag = true;
  inlineEnd_.pageKeyFlag = true;
  advLine_.BuildLabels();
  ASSERT_EQ(hud::currentPage, page_);
  ASSERT_FALSE(hud::menuOpen);

  Press(192);  // Menu
  ASSERT_TRUE(hud::menuOpen);
  EXPECT_EQ(hud::currentIndex, 0);
  Press(VK_DOWN);
  EXPECT_EQ(hud::currentIndex, 1);
  Press(VK_UP);
  EXPECT_EQ(hud::currentIndex, 1) << "Up on the first selectable line stays";

  Press(VK_RIGHT);
  EXPECT_FLOAT_EQ(speed_, 1.5f);
  EXPECT_EQ(Selected(), "Speed 1.50");
  // Shift takes the large step: 1.5 - 5 = -3.5.
  PressWith(VK_LSHIFT, VK_LEFT);
  EXPECT_FLOAT_EQ(speed_, -3.5f);

  // Typed numbers: the line follows every digit.
  struct Typed {
    int key;
    float value;
    const char* text;
  };
  // The minus key flips the value's sign but adds no character, so the text stays "12.5" while the
  // value becomes -12.5.
  const Typed typed[] = {{'1', 1, "1"},       {VK_NUMPAD2, 12, "12"},  {VK_DECIMAL, 12, "12."},
                         {'5', 12.5f, "12.5"}, {VK_SUBTRACT, -12.5f, "12.5"}};
  for (const Typed& t : typed) {
    Press(t.key);
    EXPECT_FLOAT_EQ(speed_, t.value) << t.text;
    EXPECT_STREQ(hud::TypedText(), t.text);
  }
  EXPECT_TRUE(hud::TypedNegative());
  // "12.5" already has four characters, so five of the six ones fit and the last is dropped.
  for (int i = 0; i < 6; ++i) Press('1');
  EXPECT_STREQ(hud::TypedText(), "12.511111") << "at most nine characters";
  EXPECT_FLOAT_EQ(speed_, -12.511111f);
  Press(VK_BACK);
  EXPECT_FLOAT_EQ(speed_, -12.51111f);
  Press(VK_LEFT);
  EXPECT_STREQ(hud::TypedText(), "") << "navigation clears the typed text first";
  EXPECT_FLOAT_EQ(speed_, -12.51111f - 0.5f);

  // Down skips the point (not selectable) and the hidden line, which still count.
  Press(VK_DOWN);
  EXPECT_EQ(hud::currentIndex, 4);
  EXPECT_EQ(Selected(), "Child >");
  Press(VK_RETURN);
  EXPECT_EQ(hud::currentPage, child_);
  EXPECT_EQ(hud::currentIndex, 1);
  // The stack holds the item that opened the sub-page; the back line uses up this entry and lands
  // on index 4 again.
  EXPECT_EQ(hud::menuStack, &sub_);
  Press(VK_DOWN);
  EXPECT_EQ(Selected(), "Key: \"K\"");
  Press(VK_DOWN);
  EXPECT_EQ(hud::currentIndex, 2) << "Down on the last line stays";
  Press(VK_UP);
  Press(VK_RETURN);  // the back line
  EXPECT_EQ(hud::currentPage, page_);
  EXPECT_EQ(hud::currentIndex, 4);
  EXPECT_EQ(hud::menuStack, nullptr);

  // A switch holding -1 shows its first choice; Right makes it 0.
  Press(VK_DOWN);
  EXPECT_EQ(hud::currentIndex, 5);
  EXPECT_EQ(Selected(), "Mode: a >");
  Press(VK_RIGHT);
  EXPECT_EQ(mode_, 0);
  Press(VK_RIGHT);
  EXPECT_EQ(Selected(), "Mode: < b >");

  // Column editor: Right picks the column, Ctrl+Right steps, typed sets.
  Press(VK_DOWN);
  // The brackets mark the selected column, here the first; Right moves them to the second without
  // changing either number.
  EXPECT_EQ(Selected(), "#+[0.25]#r80##- 0.50#r80#");
  Press(VK_RIGHT);
  EXPECT_EQ(Selected(), "0.25#r80# #+[0.50]#r80##-");
  Press(VK_LEFT);
  // The Ctrl step on this line is 0.01: 0.25 becomes 0.26. On the colour line below it is 1.
  PressWith(VK_LCONTROL, VK_RIGHT);
  EXPECT_FLOAT_EQ(fourF_[0], 0.26f);
  Press('3');
  EXPECT_FLOAT_EQ(fourF_[0], 3.0f);

  Press(VK_DOWN);
  PressWith(VK_LCONTROL, VK_RIGHT);
  EXPECT_EQ(rgba_[0], 11);
  Press(VK_DOWN);
  EXPECT_EQ(Selected(), "U 8.0#r65##-inch");
  Press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(unitValue_, 5);
  Press(VK_DOWN);
  Press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(real_[0], 1);
  Press(VK_DOWN);
  EXPECT_EQ(hud::currentIndex, 10);
  Press(VK_DELETE);
  EXPECT_TRUE(frames_.empty());
  // Inserting works on an empty table too, and the new frame gets 1000 ms.
  Press(VK_INSERT);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_DOUBLE_EQ(frames_[0].v[9], 1000);
  Press(VK_DOWN);  // the table's last row scrolls first
  // One frame plus the end row make two rows, so the first Down moves animScroll from 0 to 1 and
  // only the next one leaves for index 11.
  EXPECT_EQ(hud::currentIndex, 10);
  EXPECT_EQ(hud::animScroll, 1);
  EXPECT_EQ(Selected(), "#-#---- End --- Total Time: 1.000 s ---#m350#");
  Press(VK_DOWN);
  Press(VK_RIGHT);
  EXPECT_EQ(adv_, 1);
  EXPECT_EQ(Selected(), "Pick:x [y]");
  Press(VK_DOWN);
  Press('4');
  EXPECT_FLOAT_EQ(multi_[0], 4);

  // The terminator hears every key of the page.
  const int before = g_pageKeys;
  // F5 means nothing to the selected line, yet end_ at index 15 gets it; the callback is told the
  // selected index, 12, not its own.
  EXPECT_EQ(hud::DispatchMenuKey(VK_F5), 7);
  EXPECT_EQ(g_pageKeys, before + 1);
  EXPECT_EQ(g_lastPageIndex, 12);

  // The switch with inline lists: "on" walks into the list, whose terminator
  // then takes the page keys.
  Press(VK_DOWN);
  Press(VK_DOWN);
  EXPECT_EQ(hud::currentIndex, 14);
  Press(VK_RIGHT);
  EXPECT_EQ(extra_, 1);
  Press(VK_DOWN);
  // The inline line takes index 15, directly behind extraLine_, and that is the index its own
  // terminator reports.
  EXPECT_EQ(Selected(), "Gain 1.5");
  Press('2');
  EXPECT_DOUBLE_EQ(gain_, 2);
  EXPECT_EQ(g_lastPageIndex, 15);

  // Root item: Right changes the tracking mode and the page.
  hud::currentIndex = 13;
  Press(VK_RIGHT);
  EXPECT_EQ(settings_.trackingMode, 1);
  EXPECT_EQ(hud::currentPage, other_);

  // Closing the menu saves pending calibration.
  static int saves = 0;
  // Installed just before the menu closes, so the count of 1 can only come from closing. The
  // counter is static so that the lambda needs no capture.
  hud::hostLinks.saveCalibrationFiles = [] { ++saves; };
  Press(192);
  EXPECT_FALSE(hud::menuOpen);
  EXPECT_EQ(saves, 1);
}

// Checks which root page the settings lead to, and that a changed setting leaves an open sub-page.
TEST_F(MenuPage, RootFollowsTheBasicMenuAndForceArcadeSettings) {
  EXPECT_EQ(hud::ChooseRootPage(), page_);
  // The first look after start never counts as a change.
  hud::ResetNavigationState();
  hud::UpdateRootPage();
  EXPECT_EQ(hud::currentPage, page_);
  // A sub-page is open when Force Arcade Mode changes by its hot key.
  hud::currentIndex = 4;
  hud::DispatchMenuKey(VK_RETURN);
  ASSERT_EQ(hud::currentPage, child_);
  // Binds the hot key to F for this test; SetUp restores the default bindings.
  KeyBindings.code[kKeyForceArcadeMode] = 'F';
  hud::HandleKey('F');
  EXPECT_EQ(reality_.forceArcadeMode, 1);
  // The root is still page_, so leaving child_, emptying the stack and going to index 0 come from
  // the changed setting, not from a different root.
  hud::UpdateRootPage();
  EXPECT_EQ(hud::currentPage, page_);
  EXPECT_EQ(hud::menuStack, nullptr);
  EXPECT_EQ(hud::currentIndex, 0);
  reality_.basicMenu = 1;
  hud::UpdateRootPage();
  EXPECT_EQ(hud::currentPage, basic_);
  // Modes from a file outside the root list stay inside it.
  reality_.basicMenu = 0;
  settings_.trackingMode = -4;
  EXPECT_EQ(hud::ChooseRootPage(), page_);
  settings_.trackingMode = 3;
  EXPECT_EQ(hud::ChooseRootPage(), page_);
  settings_.trackingMode = 7;  // a tracker plug-in that is not loaded
  EXPECT_EQ(hud::ChooseRootPage(), other_);
  // The host's desktop play without forced arcade mode shows the desktop root.
  hud::desktopMenuPageLink = basic_;
  hud::hostLinks.hostArcadeMode = [] { return 0; };
  // The hot key above left this at 1, which would keep the desktop root from being chosen.
  reality_.forceArcadeMode = 0;
  EXPECT_EQ(hud::ChooseRootPage(), basic_);
  // basic_ belongs to the fixture and TearDown does not clear this link, so it is dropped here.
  hud::desktopMenuPageLink = nullptr;
}

}  // namespace
