// Menus: the host's main menu read the way the frame hub reads it, item states,
// texts, insertion, modification and destruction.
#include <gtest/gtest.h>

#include <string>

#include "win/user.h"

namespace {

// Builds menus through the Win32 calls and reads them back by position and by command id. The user
// state is reset before and after each test, so menus that a test leaves behind do not reach the
// next one. HostMenu rebuilds the layout that the first test attaches to a window, and the other
// tests make small menus of their own. Much of the checking concerns who owns a submenu: whether
// replacing, removing, deleting or destroying something takes the submenu along.
class UserMenu : public ::testing::Test {
 protected:
  void SetUp() override { win::ResetUserState(); }
  void TearDown() override { win::ResetUserState(); }
};

// Item is a position or a command id, depending on the flags. A result of zero or less becomes an
// empty string, so a missing item and one without text look alike here.
std::string Text(HMENU m, UINT item, UINT flags) {
  char buf[300];
  int n = GetMenuStringA(m, item, buf, sizeof buf, flags);
  return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

// The host's play-mode menu bar: six popups, "&Window" fourth from zero,
// holding Cascade, Tile and one item per open table.
struct HostMenu {
  // Plain handles with no destructor: the menus go with the window that takes the bar, or with the
  // reset in TearDown.
  HMENU bar, window;
  HostMenu() {
    bar = CreateMenu();
    window = CreatePopupMenu();
    // These four fill positions 0 to 3, which puts "&Window" at 4 and "&Help" at 5.
    for (const char* name : {"&File", "&Edit", "&View", "&Table"}) {
      HMENU sub = CreatePopupMenu();
      AppendMenuA(sub, MF_STRING, 100, "Item");
      // With MF_POPUP the id argument carries the submenu's handle, so such an item has no command
      // id of its own.
      AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), name);
    }
    AppendMenuA(window, MF_STRING, 200, "&Cascade");
    AppendMenuA(window, MF_STRING, 201, "&Tile");
    AppendMenuA(window, MF_STRING, 202, "1 Demo (C:\\Tables\\Demo Table.fpt)");
    AppendMenuA(window, MF_STRING | MF_CHECKED, 203, "2 Other (C:\\Tables\\Other (v2).FPT)");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(window), "&Window");
    HMENU help = CreatePopupMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
  }
};

TEST_F(UserMenu, TheHostMenuReadsAsTheHubExpects) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "futurepinball";
  RegisterClassA(&wc);
  HostMenu host;
  // For a top-level window the menu argument is a real menu, and the window owns it from here on.
  HWND main = CreateWindowExA(0, "futurepinball", "Future Pinball", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                              600, nullptr, host.bar, nullptr, nullptr);
  ASSERT_NE(main, nullptr);

  HMENU bar = GetMenu(main);
  ASSERT_EQ(bar, host.bar);
  ASSERT_EQ(GetMenuItemCount(bar), 6);
  EXPECT_EQ(Text(bar, 4, MF_BYPOSITION), "&Window");
  HMENU window = GetSubMenu(bar, 4);
  ASSERT_EQ(window, host.window);
  ASSERT_EQ(GetMenuItemCount(window), 4);
  EXPECT_EQ(Text(window, 0, MF_BYPOSITION), "&Cascade");
  EXPECT_EQ(Text(window, 1, MF_BYPOSITION), "&Tile");
  EXPECT_EQ(GetMenuState(window, 2, MF_BYPOSITION), 0u);
  EXPECT_EQ(GetMenuState(window, 3, MF_BYPOSITION), static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(Text(window, 3, MF_BYPOSITION), "2 Other (C:\\Tables\\Other (v2).FPT)");
  // A submenu item reports its count in the second byte.
  EXPECT_EQ(GetMenuState(bar, 4, MF_BYPOSITION), (4u << 8) | MF_POPUP);
  // An item that opens a submenu answers -1 in place of an id.
  EXPECT_EQ(GetMenuItemID(bar, 4), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuItemID(window, 1), 201u);
  EXPECT_EQ(GetSubMenu(window, 0), nullptr);
  // The bar has positions 0 to 5, so 6 is the first one past the end.
  EXPECT_EQ(GetSubMenu(bar, 6), nullptr);

  // The active table changes: the check moves, found by command through the bar.
  EXPECT_EQ(CheckMenuItem(bar, 203, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  // The return value is the state before the change, hence unchecked here, while the item ends up
  // checked.
  EXPECT_EQ(CheckMenuItem(window, 2, MF_BYPOSITION | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(GetMenuState(bar, 202, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(window, 3, MF_BYPOSITION), 0u);
  // MF_BYCOMMAND is zero, so leaving it out still means a search by id. No item has 999, and -1
  // says so.
  EXPECT_EQ(CheckMenuItem(bar, 999, MF_CHECKED), static_cast<DWORD>(-1));

  // The window takes its menu with it.
  DestroyWindow(main);
  EXPECT_FALSE(IsMenu(bar));
  EXPECT_FALSE(IsMenu(window));
  // A menu that no longer exists gives -1, which keeps it apart from an empty one with 0 items.
  EXPECT_EQ(GetMenuItemCount(bar), -1);
}

TEST_F(UserMenu, StatesAreTheFlagsGiven) {
  struct Case {
    UINT flags;
    UINT state;
  };
  const Case cases[] = {
      {MF_STRING, 0},
      {MF_STRING | MF_CHECKED, MF_CHECKED},
      {MF_STRING | MF_GRAYED, MF_GRAYED},
      {MF_STRING | MF_DISABLED | MF_CHECKED, MF_DISABLED | MF_CHECKED},
      {MF_SEPARATOR, MF_SEPARATOR},
      {MF_STRING | MF_BYPOSITION | MF_CHECKED, MF_CHECKED},  // no position kept
      {MF_STRING | MF_MENUBARBREAK, MF_MENUBARBREAK},
  };
  HMENU m = CreatePopupMenu();
  // All the items get id 0, so they can be told apart by position alone.
  for (const Case& c : cases) AppendMenuA(m, c.flags, 0, "x");
  for (UINT i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(GetMenuState(m, i, MF_BYPOSITION), cases[i].state) << i;
  EXPECT_EQ(GetMenuState(m, 99, MF_BYPOSITION), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuState(reinterpret_cast<HMENU>(0x31), 0, MF_BYPOSITION), static_cast<UINT>(-1));
  // The previous state is returned: item 0 was added with no state flags, which is MF_ENABLED. The
  // new one shows in the next read.
  EXPECT_EQ(EnableMenuItem(m, 0, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(GetMenuState(m, 0, MF_BYPOSITION), static_cast<UINT>(MF_GRAYED));
}

TEST_F(UserMenu, MenuStrings) {
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING, 10, "&Window");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(m, MF_STRING, 11, nullptr);
  char buf[5];
  // Five bytes hold four characters and the NUL, so "&Window" is cut to "&Win" and the count is
  // that of the characters copied.
  EXPECT_EQ(GetMenuStringA(m, 10, buf, sizeof buf, MF_BYCOMMAND), 4);  // cut to fit
  EXPECT_STREQ(buf, "&Win");
  EXPECT_EQ(GetMenuStringA(m, 0, nullptr, 0, MF_BYPOSITION), 7);  // the length asked for
  EXPECT_EQ(GetMenuStringA(m, 1, buf, sizeof buf, MF_BYPOSITION), 0);  // a separator
  // The buffer still held "&Win", so reading a separator must empty it and not merely return 0.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GetMenuStringA(m, 2, buf, sizeof buf, MF_BYPOSITION), 0);  // no text
  EXPECT_EQ(GetMenuStringA(m, 77, buf, sizeof buf, MF_BYCOMMAND), 0);
}

TEST_F(UserMenu, InsertByPositionAndByCommand) {
  HMENU bar = CreateMenu();
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 1, "one");
  // The ids 1 and 3 leave a gap, so that the item inserted before id 3 can take 2.
  AppendMenuA(sub, MF_STRING, 3, "three");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Sub");
  // By command, through the bar, before the item with that id.
  EXPECT_TRUE(InsertMenuA(bar, 3, MF_BYCOMMAND | MF_STRING, 2, "two"));
  EXPECT_EQ(Text(sub, 1, MF_BYPOSITION), "two");
  // An unknown id makes the insertion fail, whereas a position past the end appends.
  EXPECT_FALSE(InsertMenuA(bar, 42, MF_BYCOMMAND | MF_STRING, 5, "none"));
  // By position: before the given one; past the end (or -1) appends.
  EXPECT_TRUE(InsertMenuA(sub, 0, MF_BYPOSITION | MF_STRING, 0, "zero"));
  EXPECT_TRUE(InsertMenuA(sub, 100, MF_BYPOSITION | MF_STRING, 4, "four"));
  EXPECT_TRUE(InsertMenuA(sub, static_cast<UINT>(-1), MF_BYPOSITION | MF_STRING, 5, "five"));
  const char* want[] = {"zero", "one", "two", "three", "four", "five"};
  ASSERT_EQ(GetMenuItemCount(sub), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Text(sub, static_cast<UINT>(i), MF_BYPOSITION), want[i]);
  // A submenu must be a menu, and not the menu itself.
  EXPECT_FALSE(AppendMenuA(bar, MF_POPUP, 0x5151, "bad"));
  // The bar is a valid menu, so this refusal must come from the check against a menu holding
  // itself directly.
  EXPECT_FALSE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(bar), "self"));
  EXPECT_FALSE(AppendMenuA(reinterpret_cast<HMENU>(0x5151), MF_STRING, 1, "x"));
}

TEST_F(UserMenu, ModifyDeleteRemoveAndDestroy) {
  HMENU bar = CreateMenu();
  HMENU a = CreatePopupMenu();
  HMENU b = CreatePopupMenu();
  HMENU c = CreatePopupMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(a), "A");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(b), "B");
  AppendMenuA(bar, MF_STRING, 7, "Seven");

  // The item is found by its old id 7 and takes the new id 8, which is why the state is then asked
  // for under 8.
  EXPECT_TRUE(ModifyMenuA(bar, 7, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 8, "Eight"));
  EXPECT_EQ(Text(bar, 2, MF_BYPOSITION), "Eight");
  EXPECT_EQ(GetMenuState(bar, 8, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  // Replacing a submenu item destroys the old submenu.
  EXPECT_TRUE(ModifyMenuA(bar, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(c), "C"));
  EXPECT_FALSE(IsMenu(a));
  EXPECT_EQ(GetSubMenu(bar, 0), c);
  // RemoveMenu keeps the submenu, DeleteMenu destroys it.
  EXPECT_TRUE(RemoveMenu(bar, 1, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(b));
  // Removing position 1 moved "Eight" up to it; position 0 still holds the submenu c.
  EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(c));
  EXPECT_EQ(GetMenuItemCount(bar), 1);
  EXPECT_FALSE(DeleteMenu(bar, 5, MF_BYPOSITION));

  // Menus that contain each other are still searched and destroyed in bounded time.
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(b), "B");
  // The refusal of self-reference covers just the direct case: b already hangs under the bar, and
  // adding the bar to b closes a loop.
  AppendMenuA(b, MF_POPUP, reinterpret_cast<UINT_PTR>(bar), "loop");
  // No item has this id, so the search has to go through everything, loop included, before it can
  // answer.
  EXPECT_EQ(GetMenuState(bar, 12345, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_TRUE(DestroyMenu(bar));
  // Destroying the bar takes b along even though b leads back to the bar.
  EXPECT_FALSE(IsMenu(b));
  EXPECT_FALSE(DestroyMenu(bar));
}

TEST_F(UserMenu, SetMenuOnWindows) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "MenuHolder";
  RegisterClassA(&wc);
  HWND top = CreateWindowExA(0, "MenuHolder", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
  // For a child window the same argument is the control id, here 4, and not a menu handle.
  HWND child = CreateWindowExA(0, "Static", "c", WS_CHILD, 0, 0, 10, 10, top,
                               reinterpret_cast<HMENU>(4), nullptr, nullptr);
  HMENU m = CreateMenu();
  EXPECT_EQ(GetMenu(top), nullptr);
  EXPECT_TRUE(SetMenu(top, m));
  EXPECT_EQ(GetMenu(top), m);
  EXPECT_FALSE(SetMenu(child, m));  // a child's "menu" is its id
  EXPECT_EQ(GetMenu(child), nullptr);
  // An invalid handle is refused, unlike null, which is a valid way to detach the menu.
  EXPECT_FALSE(SetMenu(top, reinterpret_cast<HMENU>(0x777)));
  EXPECT_TRUE(SetMenu(top, nullptr));  // detached, not destroyed
  // Once detached, the menu no longer belongs to the window and stays valid until something
  // destroys it.
  EXPECT_TRUE(IsMenu(m));
  EXPECT_TRUE(DrawMenuBar(top));
}

}  // namespace
