// Menus: bars and popups holding items with text, a command id or a submenu,
// and state flags, read back as Windows reports them.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "user_state.h"

namespace win::user {
namespace {

// Keeps menus in one process-wide map whose keys are the handle values themselves, so a handle is
// looked up and never dereferenced. The exported calls take the shared lock, then resolve an item
// by position or command into a menu and index, and read or change it there. Items refer to
// submenus by handle, not by pointer, so a submenu destroyed separately simply stops resolving.
// Pointers and places found this way hold only while the lock is held and the item list is
// unchanged.
constexpr uintptr_t kFirstMenu = 0x02020000;
constexpr uintptr_t kLastMenu = 0x7FFFFFFE;
constexpr std::size_t kItemLimit = 0xFFFF;
// Submenus may (wrongly) contain their ancestors; searches stop this deep.
constexpr int kDepthLimit = 16;
// What an item keeps of the flags it was given.
constexpr UINT kStoredFlags = MF_GRAYED | MF_DISABLED | MF_BITMAP | MF_CHECKED | MF_POPUP |
                              MF_MENUBARBREAK | MF_MENUBREAK | MF_HILITE | MF_OWNERDRAW |
                              MF_SEPARATOR | MF_RIGHTJUSTIFY;
// What GetMenuState reports.
constexpr UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_BITMAP | MF_CHECKED | MF_POPUP |
                             MF_MENUBARBREAK | MF_MENUBREAK | MF_HILITE | MF_OWNERDRAW |
                             MF_SEPARATOR;
constexpr UINT kNotFound = static_cast<UINT>(-1);

struct Item {
  UINT flags = 0;
  UINT_PTR id = 0;
  HMENU submenu = nullptr;
  std::string text;
};

struct Menu {
  bool popup = false;
  std::vector<Item> items;
};

struct Menus {
  std::map<uintptr_t, Menu> all;
  uintptr_t next = kFirstMenu;
};

Menus& M() {
  static Menus* m = new Menus;  // outlives static teardown
  return *m;
}

uintptr_t Key(HMENU h) { return reinterpret_cast<uintptr_t>(h); }

Menu* Get(HMENU h) {
  auto it = M().all.find(Key(h));
  return it == M().all.end() ? nullptr : &it->second;
}

// For the other kinds the text argument may be a bitmap handle or caller data, so it must not be
// read as a string.
bool IsText(UINT flags) { return !(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)); }

// Where an item lives: its menu and index.
struct Place {
  Menu* menu = nullptr;
  std::size_t index = 0;
  Item& item() const { return menu->items[index]; }
};

// Searches depth first in item order, entering a submenu before looking at the items after it. The
// starting menu is depth 0, so depth 16 is still searched and depth 17 is not.
bool FindByCommand(Menu* m, UINT id, int depth, Place* out) {
  if (depth > kDepthLimit) return false;
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    if (it.flags & MF_POPUP) {
      // A popup item has no command id and answers to its submenu's handle instead. Handles stay
      // below 0x80000000, so the cast to UINT loses nothing.
      if (static_cast<UINT>(reinterpret_cast<uintptr_t>(it.submenu)) == id) {
        *out = Place{m, i};
        return true;
      }
      // Get returns null for a submenu already destroyed, and the search then moves on to the next
      // item.
      if (Menu* sub = Get(it.submenu); sub && FindByCommand(sub, id, depth + 1, out)) return true;
    } else if (static_cast<UINT>(it.id) == id && !(it.flags & MF_SEPARATOR)) {
      *out = Place{m, i};
      return true;
    }
  }
  return false;
}

// The item named by position or command, as `flags` says; sets the error when absent.
bool Find(HMENU h, UINT id_or_pos, UINT flags, Place* out) {
  Menu* m = Get(h);
  if (!m) {
    SetError(ERROR_INVALID_MENU_HANDLE);
    return false;
  }
  // A position counts only the direct items of h, while a command id is also sought in its
  // submenus, so the resulting menu may not be h.
  if (flags & MF_BYPOSITION) {
    if (id_or_pos >= m->items.size()) {
      SetError(ERROR_MENU_ITEM_NOT_FOUND);
      return false;
    }
    *out = Place{m, id_or_pos};
    return true;
  }
  if (FindByCommand(m, id_or_pos, 0, out)) return true;
  SetError(ERROR_MENU_ITEM_NOT_FOUND);
  return false;
}

// Builds an item from AppendMenu-style arguments; false for a bad submenu.
bool MakeItem(HMENU owner, UINT flags, UINT_PTR id, LPCSTR text, Item* out) {
  Item it;
  // The mask drops bits that only steer the call, such as MF_BYPOSITION, so they never show up in
  // a later state query.
  it.flags = flags & kStoredFlags;
  if (flags & MF_POPUP) {
    it.submenu = reinterpret_cast<HMENU>(id);
    if (!Get(it.submenu) || it.submenu == owner) {
      SetError(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
    Get(it.submenu)->popup = true;
  } else {
    it.id = id;
  }
  if (IsText(flags) && text) it.text = text;
  *out = std::move(it);
  return true;
}

}  // namespace

// Takes no lock itself: std::mutex is not recursive, and callers such as DestroyMenu already hold
// it.
bool MenuValidLocked(HMENU menu) { return Get(menu) != nullptr; }

void DestroyMenuLocked(HMENU menu) {
  auto it = M().all.find(Key(menu));
  if (it == M().all.end()) return;
  // The items are moved out because erasing the entry would destroy them before their submenus are
  // visited. If A holds B and B holds A, destroying A erases A, then B, and the second visit to A
  // finds nothing and returns.
  std::vector<Item> items = std::move(it->second.items);
  M().all.erase(it);  // first, so a menu that contains itself ends here
  for (const Item& item : items)
    if (item.flags & MF_POPUP) DestroyMenuLocked(item.submenu);
}

// The handle counter is left alone, so a handle from before the reset cannot come to name a new
// menu.
void ResetMenusLocked() { M().all.clear(); }

namespace {

HMENU NewMenu(bool popup) {
  std::lock_guard g(Lock());
  Menus& m = M();
  if (m.next > kLastMenu) {
    SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HMENU h = reinterpret_cast<HMENU>(m.next);
  // Handles are even numbers and are not reused after a menu is destroyed; once the range runs
  // out, creation fails.
  m.next += 2;
  m.all[Key(h)].popup = popup;
  return h;
}

BOOL Insert(HMENU h, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  std::lock_guard g(Lock());
  Menu* m = Get(h);
  if (!m) {
    SetError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  Item item;
  if (!MakeItem(h, flags, id, text, &item)) return FALSE;
  Menu* target = m;
  // The end is the default, so a position at or past the item count appends instead of failing.
  std::size_t index = m->items.size();
  if (flags & MF_BYPOSITION) {
    if (position < m->items.size()) index = position;
  } else {
    Place p;
    // By command, the new item goes in front of the match, in whichever menu holds it. If id 7
    // sits at index 2 of a submenu, the new item takes index 2 there and id 7 moves to 3.
    if (!Find(h, position, flags, &p)) return FALSE;
    target = p.menu;
    index = p.index;
  }
  if (target->items.size() >= kItemLimit) {
    SetError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return TRUE;
}

BOOL Remove(HMENU h, UINT position, UINT flags, bool destroy_submenu) {
  std::lock_guard g(Lock());
  Place p;
  if (!Find(h, position, flags, &p)) return FALSE;
  // The item is taken out and erased before its submenu is destroyed, since with menus that
  // contain each other the destruction could also erase the menu p points to.
  Item item = std::move(p.item());
  p.menu->items.erase(p.menu->items.begin() + static_cast<std::ptrdiff_t>(p.index));
  if (destroy_submenu && (item.flags & MF_POPUP)) DestroyMenuLocked(item.submenu);
  return TRUE;
}

}  // namespace
}  // namespace win::user

using namespace win::user;

HMENU WINAPI CreateMenu() { return NewMenu(false); }

HMENU WINAPI CreatePopupMenu() { return NewMenu(true); }

BOOL WINAPI DestroyMenu(HMENU h) {
  std::lock_guard g(Lock());
  if (!MenuValidLocked(h)) {
    SetError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  DestroyMenuLocked(h);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU h) {
  std::lock_guard g(Lock());
  return MenuValidLocked(h) ? TRUE : FALSE;
}

// The position passed is the largest UINT, beyond any possible index, so Insert keeps its default
// of the end.
BOOL WINAPI AppendMenuA(HMENU h, UINT flags, UINT_PTR id, LPCSTR text) {
  // Appending has no position: MF_BYPOSITION means nothing here.
  return Insert(h, static_cast<UINT>(-1), (flags & ~static_cast<UINT>(MF_BYPOSITION)) | MF_BYPOSITION,
                id, text);
}

BOOL WINAPI InsertMenuA(HMENU h, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  return Insert(h, position, flags, id, text);
}

BOOL WINAPI ModifyMenuA(HMENU h, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  std::lock_guard g(Lock());
  Place p;
  if (!Find(h, position, flags, &p)) return FALSE;
  Item item;
  if (!MakeItem(p.menu == Get(h) ? h : nullptr, flags, id, text, &item)) return FALSE;
  Item& old = p.item();
  // A replaced submenu goes with its item, as on Windows.
  HMENU dropped = (old.flags & MF_POPUP) && old.submenu != item.submenu ? old.submenu : nullptr;
  // The new item is stored before the old submenu is destroyed, because that destruction could
  // reach the menu holding this item. A submenu given again is not dropped.
  old = std::move(item);
  if (dropped) DestroyMenuLocked(dropped);
  return TRUE;
}

BOOL WINAPI DeleteMenu(HMENU h, UINT position, UINT flags) {
  return Remove(h, position, flags, true);
}

// The submenu of a removed item stays alive and its handle remains valid; DeleteMenu destroys it.
BOOL WINAPI RemoveMenu(HMENU h, UINT position, UINT flags) {
  return Remove(h, position, flags, false);
}

int WINAPI GetMenuItemCount(HMENU h) {
  std::lock_guard g(Lock());
  Menu* m = Get(h);
  if (!m) {
    SetError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return static_cast<int>(m->items.size());
}

UINT WINAPI GetMenuItemID(HMENU h, int pos) {
  std::lock_guard g(Lock());
  Place p;
  // A negative position returns here without setting an error; one past the end sets it in Find.
  if (pos < 0 || !Find(h, static_cast<UINT>(pos), MF_BYPOSITION, &p)) return kNotFound;
  const Item& it = p.item();
  return (it.flags & MF_POPUP) ? kNotFound : static_cast<UINT>(it.id);
}

HMENU WINAPI GetSubMenu(HMENU h, int pos) {
  std::lock_guard g(Lock());
  Place p;
  if (pos < 0 || !Find(h, static_cast<UINT>(pos), MF_BYPOSITION, &p)) return nullptr;
  const Item& it = p.item();
  // The submenu may have been destroyed on its own while the item still carries its handle, hence
  // the validity check.
  return (it.flags & MF_POPUP) && MenuValidLocked(it.submenu) ? it.submenu : nullptr;
}

UINT WINAPI GetMenuState(HMENU h, UINT id, UINT flags) {
  std::lock_guard g(Lock());
  Place p;
  if (!Find(h, id, flags, &p)) return kNotFound;
  const Item& it = p.item();
  if (it.flags & MF_POPUP) {
    Menu* sub = Get(it.submenu);
    UINT count = sub ? static_cast<UINT>(std::min<std::size_t>(sub->items.size(), 0xFF)) : 0;
    // The item count fills the second byte, capped at 255, and the flags are cut to the low byte
    // so they cannot run into it. A checked popup with 3 items gives 0x0318: 3 shifted up,
    // MF_POPUP 0x10 and MF_CHECKED 0x08.
    return (count << 8) | (it.flags & kStateFlags & 0xFF);
  }
  return it.flags & kStateFlags;
}

int WINAPI GetMenuStringA(HMENU h, UINT id, LPSTR out, int capacity, UINT flags) {
  std::lock_guard g(Lock());
  // Terminated before the lookup, so a failed call leaves an empty string and not stale text.
  if (out && capacity > 0) out[0] = '\0';
  Place p;
  if (!Find(h, id, flags, &p)) return 0;
  const Item& it = p.item();
  if (!IsText(it.flags)) return 0;
  const int length = static_cast<int>(it.text.size());
  // Without a usable buffer the full length is returned, letting a caller size one. Otherwise the
  // text is cut: "Open" with capacity 3 gives "Op" and returns 2.
  if (!out || capacity <= 0) return length;
  const int n = std::min(length, capacity - 1);
  std::memcpy(out, it.text.data(), static_cast<std::size_t>(n));
  out[n] = '\0';
  return n;
}

DWORD WINAPI CheckMenuItem(HMENU h, UINT id, UINT check) {
  std::lock_guard g(Lock());
  Place p;
  // The same argument carries both the lookup mode and the new check state. A missing item gives
  // -1, distinct from the previous state, which is 0 or MF_CHECKED.
  if (!Find(h, id, check, &p)) return static_cast<DWORD>(-1);
  Item& it = p.item();
  DWORD previous = it.flags & MF_CHECKED;
  if (check & MF_CHECKED)
    it.flags |= MF_CHECKED;
  else
    it.flags &= ~static_cast<UINT>(MF_CHECKED);
  return previous;
}

BOOL WINAPI EnableMenuItem(HMENU h, UINT id, UINT enable) {
  std::lock_guard g(Lock());
  Place p;
  if (!Find(h, id, enable, &p)) return -1;
  Item& it = p.item();
  const UINT mask = MF_GRAYED | MF_DISABLED;
  BOOL previous = static_cast<BOOL>(it.flags & mask);
  // MF_ENABLED is zero, so passing neither bit clears both. A greyed item that is enabled returns
  // MF_GRAYED, its former state, though the return type is BOOL.
  it.flags = (it.flags & ~mask) | (enable & mask);
  return previous;
}
