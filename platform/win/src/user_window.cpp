// Window classes, windows, device contexts, activation and message queues.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detours.h"
#include "user_state.h"
#include "win/kernel.h"

namespace win::user {
namespace {

// Handles are plain numbers that are never reused, so a stale handle stays
// invalid; they fit in 32 bits because host memory stores them that way.
constexpr uintptr_t kFirstWindow = 0x00020000;
// Window handles start even and rise by 2, so they stay even. This last one is still given out,
// for 0x800000 handles in all, and it lies just below kFirstDC, so a window and a device context
// never share a number.
constexpr uintptr_t kLastWindow = 0x0101FFFE;
constexpr uintptr_t kScreenDC = 0x01020001;  // odd: never a window's context
// Contexts also rise by 2 from here and stay even, which is what keeps them apart from the odd
// kScreenDC.
constexpr uintptr_t kFirstDC = 0x01020000;
constexpr std::size_t kQueueLimit = 10000;  // posted messages per thread, as Windows
constexpr int kExtraLimit = 40 * 1024;      // class and window extra bytes
// Used when the width of a top-level window is CW_USEDEFAULT; a child window gets 0 by 0 in that
// case.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
constexpr DWORD kTopLevelWithChildStyle = 1406;  // ERROR_TLW_WITH_WSCHILD

// A registered class. CreateInternal copies the procedure, the name and the extra size into each
// window, so replacing a class later leaves the windows already made from it unchanged.
struct WndClass {
  std::string name;  // as registered
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  // Marks a predefined class: RegisterClassExA may replace it, but UnregisterClassA refuses to
  // remove it.
  bool system = false;
};

// One window, owned by State::windows. Links to other windows are handles and not pointers, so a
// link to a window that has gone is just a failed lookup. A Window pointer may be used only while
// the lock is held.
struct Window {
  HWND self = nullptr;
  std::string class_key;   // lower case
  std::string class_name;  // as registered
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  std::string title;  // ANSI bytes as given
  HWND parent = nullptr;  // WS_CHILD windows only
  // Set to the root of the window given as owner, so it never names a child at the time it is
  // stored. DestroyInternal destroys owned windows along with their owner.
  HWND owner = nullptr;   // top-level windows only
  HMENU menu = nullptr;
  // For a child this is the menu argument of the create call, which carries the control id there.
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  LONG_PTR user_data = 0;
  // Sized once at creation from the class and filled with zeros; non-negative indexes of the
  // Get/SetWindowLong calls are byte offsets into it.
  std::vector<uint8_t> extra;
  int x = 0, y = 0, w = 0, h = 0;  // in the parent's client area, or on the screen
  // Made by the first GetDC and kept until the window is destroyed.
  HDC dc = nullptr;
  // The creating thread. Posted messages go to its queue, whichever thread posts them.
  DWORD thread = 0;
  std::vector<HWND> children;  // creation order
  WindowHook hook = nullptr;
  void* hook_context = nullptr;
  // Set once, when DestroyInternal starts. It turns a nested destroy into a no-op and hides the
  // window from enumeration, FindWindowA and the choice of the next foreground window.
  bool destroying = false;
};

// Quit is a flag and not a queued message, so that WM_QUIT comes out only after the posted
// messages that match. A second PostQuitMessage before it is read just replaces the code.
struct Queue {
  std::deque<MSG> messages;
  bool quit = false;
  int quit_code = 0;
};

// Everything here is guarded by the one lock. Window procedures, hooks and enumeration callbacks
// must run with it released, because they call back into these functions and std::mutex cannot be
// locked twice by the same thread.
struct State {
  std::mutex lock;
  std::map<std::string, WndClass> classes;  // by lower-case name
  // The seven predefined classes take 0xC000 to 0xC006 at first use, so the first class a program
  // registers gets 0xC007.
  ATOM next_atom = 0xC000;
  std::map<uintptr_t, std::unique_ptr<Window>> windows;  // handles rise: creation order
  // The reverse of Window::dc, for WindowFromDC; the two are set together and dropped together.
  std::map<uintptr_t, HWND> dcs;
  uintptr_t next_window = kFirstWindow;
  uintptr_t next_dc = kFirstDC;
  std::map<DWORD, Queue> queues;  // by thread
  HWND foreground = nullptr;
  HWND focus = nullptr;
};

void AddSystemClasses(State& s);

// The static is initialised once even if several threads arrive together. AddSystemClasses takes
// the state as an argument because calling S() again during that initialisation would be
// undefined.
State& S() {
  static State* s = [] {
    auto* st = new State;  // outlives static teardown of every library using it
    AddSystemClasses(*st);
    return st;
  }();
  return *s;
}

// Folds ASCII letters only and ignores the locale; other bytes pass unchanged. Class keys and the
// title comparison in FindWindowA both rest on it.
std::string Lower(std::string_view v) {
  std::string out(v);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A null name also passes this test, so callers rule null out first.
bool IsAtom(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

// Gives one byte per wide unit: 0xE9 stays 0xE9, while 0x20AC becomes '?'. Null gives an empty
// string, so a caller that must tell null from empty has to look at the pointer itself.
std::string Narrow(LPCWSTR text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) out.push_back(*text < 256 ? static_cast<char>(*text) : '?');
  return out;
}

DWORD CurrentThread() { return static_cast<DWORD>(gettid()); }

// A message's time is the tick count, as GetTickCount gives it.
DWORD NowMs() { return GetTickCount(); }

HWND ToHwnd(uintptr_t v) { return reinterpret_cast<HWND>(v); }
uintptr_t Key(const void* h) { return reinterpret_cast<uintptr_t>(h); }

void AddSystemClasses(State& s) {
  // The predefined control and dialog classes; they answer with DefWindowProcA.
  for (const char* name : {"#32770", "Button", "Edit", "Static", "ListBox", "ComboBox", "ScrollBar"}) {
    WndClass c;
    c.name = name;
    c.atom = s.next_atom++;
    c.proc = &DefWindowProcA;
    c.system = true;
    s.classes[Lower(name)] = c;
  }
}

// ----- lookups; the caller holds the lock

Window* FindLocked(HWND h) {
  State& s = S();
  // A null or stale handle simply misses. The pointer returned is good only until the lock is
  // released or the window is erased.
  auto it = s.windows.find(Key(h));
  return it == s.windows.end() ? nullptr : it->second.get();
}

// The same, setting ERROR_INVALID_WINDOW_HANDLE when there is no such window.
Window* FindOrFailLocked(HWND h) {
  Window* w = FindLocked(h);
  if (!w) SetError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Whether `h` is a window (takes the lock); sets ERROR_INVALID_WINDOW_HANDLE when not.
bool WindowOrFail(HWND h) {
  // The answer can be out of date as soon as the lock drops, which is why Deliver and the other
  // helpers look the window up again.
  std::lock_guard g(S().lock);
  return FindOrFailLocked(h) != nullptr;
}

// Accepts a name in any letter case or an atom. Classes are keyed by name only, so an atom needs a
// scan of the whole table. The pointer refers into the map and dies with its entry.
WndClass* FindClassLocked(LPCSTR name) {
  State& s = S();
  if (!name) return nullptr;
  if (IsAtom(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& [key, c] : s.classes)
      if (c.atom == atom) return &c;
    return nullptr;
  }
  auto it = s.classes.find(Lower(name));
  return it == s.classes.end() ? nullptr : &it->second;
}

// Climbs the parent links while the window is a child; owner links are not followed, so an owned
// top-level window is its own root. An unknown handle gives null.
HWND RootLocked(HWND h) {
  Window* w = FindLocked(h);
  while (w && (w->style & WS_CHILD) && w->parent) {
    Window* p = FindLocked(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->self : nullptr;
}

// Strict: a window is not its own descendant, and callers that want to include it compare the
// handles themselves. Owned windows do not count.
bool IsDescendantLocked(HWND ancestor, HWND h) {
  Window* w = FindLocked(h);
  while (w && (w->style & WS_CHILD) && w->parent) {
    if (w->parent == ancestor) return true;
    w = FindLocked(w->parent);
  }
  return false;
}

// Every window up to and including the top-level one must have WS_VISIBLE: a button with the bit
// set inside a hidden dialog is not visible. A broken chain or an unknown handle counts as not
// visible.
bool VisibleLocked(HWND h) {
  for (Window* w = FindLocked(h); w; w = (w->style & WS_CHILD) ? FindLocked(w->parent) : nullptr) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!(w->style & WS_CHILD)) return true;
  }
  return false;
}

// Adds up the positions along the parent chain: a child at (10, 20) in a top-level window at (100,
// 50) starts at (110, 70). No frame or caption is added, since the client area covers the whole
// window here.
void ScreenOriginLocked(const Window* w, int* x, int* y) {
  *x = 0;
  *y = 0;
  for (; w; w = (w->style & WS_CHILD) ? FindLocked(w->parent) : nullptr) {
    *x += w->x;
    *y += w->y;
  }
}

// ----- delivery; the caller does NOT hold the lock

LRESULT Deliver(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The procedure is copied under the lock and called after it is released, so it may create,
  // destroy or subclass windows freely. A window that no longer exists yields 0.
  WNDPROC proc;
  {
    std::lock_guard g(S().lock);
    Window* w = FindLocked(h);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(h, msg, wp, lp) : DefWindowProcA(h, msg, wp, lp);
}

// Works like Deliver: hook and context are copied together under the lock, then the hook runs
// without it and may call back into this layer.
void Notify(HWND h, WindowEvent event) {
  WindowHook hook;
  void* context;
  {
    std::lock_guard g(S().lock);
    Window* w = FindLocked(h);
    if (!w || !w->hook) return;
    hook = w->hook;
    context = w->hook_context;
  }
  hook(h, event, context);
}

// The caller holds the lock. The thread's queue is created by its first message; with 10000
// messages waiting, the next one is refused with ERROR_NOT_ENOUGH_QUOTA.
bool PostLocked(DWORD thread, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Queue& q = S().queues[thread];
  if (q.messages.size() >= kQueueLimit) {
    SetError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  MSG m{};
  m.hwnd = h;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = NowMs();
  q.messages.push_back(m);
  return true;
}

bool Post(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  std::lock_guard g(S().lock);
  // Without a window the message goes to the calling thread's own queue and carries a null handle.
  if (!h) return PostLocked(CurrentThread(), nullptr, msg, wp, lp);
  Window* w = FindOrFailLocked(h);
  if (!w) return false;
  return PostLocked(w->thread, h, msg, wp, lp);
}

// Does not check the handle or activate its window; that is up to the caller. The new focus is
// stored before any message goes out, so a handler that calls GetFocus already sees it, and
// setting the same focus again sends nothing.
HWND SetFocusInternal(HWND h) {
  HWND old;
  {
    std::lock_guard g(S().lock);
    old = S().focus;
    if (old == h) return old;
    S().focus = h;
  }
  // The loser is told first, and each message names the other window in wParam.
  if (old) Deliver(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  if (h) Deliver(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

// Makes `top` (a top-level window, or null) the foreground window.
void Activate(HWND top) {
  HWND old;
  bool move_focus;
  {
    std::lock_guard g(S().lock);
    State& s = S();
    old = s.foreground;
    // Returning early here also ends the recursion when a WM_ACTIVATE handler activates the same
    // window again.
    if (old == top) return;
    s.foreground = top;
    // Focus already on the window or inside it is left alone, so a dialog keeps its focused
    // control. With no focus at all the descendant test fails and the window itself gets the
    // focus.
    move_focus = top && !(s.focus == top || IsDescendantLocked(top, s.focus));
  }
  if (old) Deliver(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
  if (top) Deliver(top, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  if (move_focus) SetFocusInternal(top);
  // With no foreground window, nothing may keep the focus either.
  if (!top) SetFocusInternal(nullptr);
}

// When the foreground window goes away, the latest visible top-level window
// created takes its place.
void ActivateNext(HWND leaving) {
  HWND next = nullptr;
  {
    std::lock_guard g(S().lock);
    State& s = S();
    // The leaving window was not in front, so the foreground stays. Only a focus on it or inside
    // it is dropped, and no WM_KILLFOCUS is sent for that.
    if (s.foreground != leaving) {
      if (s.focus && (s.focus == leaving || IsDescendantLocked(leaving, s.focus))) s.focus = nullptr;
      return;
    }
    // Handles rise with creation, so walking backwards meets the newest window first. The leaving
    // window must be skipped by name, since during a destroy it is still in the table and may
    // still have WS_VISIBLE.
    for (auto it = s.windows.rbegin(); it != s.windows.rend(); ++it) {
      Window* w = it->second.get();
      if (w->self == leaving || w->destroying || (w->style & WS_CHILD)) continue;
      if (w->style & WS_VISIBLE) {
        next = w->self;
        break;
      }
    }
  }
  // If no window qualifies this passes null, which clears both foreground and focus.
  Activate(next);
}

// Runs in a fixed order: owned windows, deactivation, WM_DESTROY, children, WM_NCDESTROY, the
// hook, then removal from the tables. The handle stays valid until that last step, so procedures
// can still query the window during the messages.
BOOL DestroyInternal(HWND h) {
  std::vector<HWND> children, owned;
  {
    std::lock_guard g(S().lock);
    Window* w = FindLocked(h);
    // A procedure that destroys its own window again from WM_DESTROY ends up here and gets FALSE.
    if (!w || w->destroying) return FALSE;
    w->destroying = true;
    // A copy is needed because each child removes itself from the parent's list while the loop
    // below runs.
    children = w->children;
    for (auto& [key, other] : S().windows)
      if (other->owner == h && !other->destroying) owned.push_back(other->self);
  }
  for (HWND o : owned) DestroyInternal(o);
  // Deactivated first, so nothing reaches the procedure after WM_NCDESTROY.
  ActivateNext(h);
  // The children still exist during WM_DESTROY and are gone by WM_NCDESTROY.
  Deliver(h, WM_DESTROY, 0, 0);
  for (HWND c : children) DestroyInternal(c);
  Deliver(h, WM_NCDESTROY, 0, 0);
  Notify(h, WindowEvent::Destroyed);
  std::lock_guard g(S().lock);
  State& s = S();
  // The lock was released while procedures ran, so the earlier pointer may no longer hold and the
  // window is looked up again.
  Window* w = FindLocked(h);
  if (!w) return TRUE;
  if (Window* p = w->parent ? FindLocked(w->parent) : nullptr)
    std::erase(p->children, h);
  if (w->dc) s.dcs.erase(Key(w->dc));
  // A top-level window takes its menu with it. The menu is checked first because the program may
  // have destroyed it already.
  if (!(w->style & WS_CHILD) && w->menu && MenuValidLocked(w->menu)) DestroyMenuLocked(w->menu);
  // Messages still waiting for the window are dropped from the queues of all threads, so none is
  // handed out for a dead handle.
  for (auto& [thread, q] : s.queues)
    std::erase_if(q.messages, [h](const MSG& m) { return m.hwnd == h; });
  // ActivateNext has normally cleared these already, but a procedure called since then may have
  // set them to this window again.
  if (s.foreground == h) s.foreground = nullptr;
  if (s.focus == h) s.focus = nullptr;
  s.windows.erase(Key(h));
  return TRUE;
}

// Shared by both create calls. `title` is the text to store, while `title_ptr` is what the
// procedure sees in CREATESTRUCT, so a null title is still null there. The window enters the table
// before its first message, since the procedure needs a working handle.
HWND CreateInternal(DWORD ex_style, LPCSTR class_name, std::string title, LPCSTR title_ptr,
                    DWORD style, int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance, LPVOID param) {
  HWND h;
  {
    std::lock_guard g(S().lock);
    State& s = S();
    WndClass* cls = FindClassLocked(class_name);
    if (!cls) {
      SetError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    const bool child = style & WS_CHILD;
    if (child && !parent) {
      SetError(kTopLevelWithChildStyle);
      return nullptr;
    }
    if (parent && !FindOrFailLocked(parent)) return nullptr;
    // Only a top-level window has a real menu here; for a child the argument is an id and must not
    // be checked as a menu.
    if (!child && menu && !MenuValidLocked(menu)) {
      SetError(ERROR_INVALID_MENU_HANDLE);
      return nullptr;
    }
    if (s.next_window > kLastWindow) {
      SetError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    auto w = std::make_unique<Window>();
    h = ToHwnd(s.next_window);
    s.next_window += 2;
    w->self = h;
    // Taken from the class and not from `class_name`, which may be an atom.
    w->class_key = Lower(cls->name);
    w->class_name = cls->name;
    w->proc = cls->proc;
    w->style = style;
    w->ex_style = ex_style;
    w->title = std::move(title);
    w->instance = instance;
    w->extra.assign(static_cast<std::size_t>(cls->wnd_extra), 0);
    w->thread = CurrentThread();
    // CW_USEDEFAULT in x alone decides both coordinates, and y is ignored then. The width does the
    // same for the size: a top-level window with width CW_USEDEFAULT and height 50 becomes 800 by
    // 600.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = child ? 0 : kDefaultWidth;
      height = child ? 0 : kDefaultHeight;
    }
    w->x = x;
    w->y = y;
    w->w = std::max(width, 0);
    w->h = std::max(height, 0);
    if (child) {
      w->parent = parent;
      w->id = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu));
      // The parent was found above under this same lock, so the lookup cannot fail.
      FindLocked(parent)->children.push_back(h);
    } else {
      // The owner is raised to a top-level window: giving a button as parent of a popup makes the
      // button's root the owner.
      w->owner = parent ? RootLocked(parent) : nullptr;
      w->menu = menu;
    }
    // Reads back the clamped size for the messages below; this has to come before `w` is moved
    // into the table.
    width = w->w;
    height = w->h;
    s.windows[Key(h)] = std::move(w);
  }

  // Lives on the stack, so the procedure may use it only during the two messages below. Position
  // and size are the resolved ones, while the parent is the handle exactly as passed in.
  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cy = height;
  cs.cx = width;
  cs.y = y;
  cs.x = x;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title_ptr;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  // Creation is refused by 0 from WM_NCCREATE, in which case WM_CREATE is never sent, or by -1
  // from WM_CREATE. Either way the window goes through the full destroy sequence.
  if (!Deliver(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      Deliver(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyInternal(h);
    return nullptr;
  }
  // The width goes in the low 16 bits and the height in the high 16: 800 by 600 is 0x02580320.
  Deliver(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  Deliver(h, WM_MOVE, 0, MAKELPARAM(x, y));
  // WS_VISIBLE has been in the stored style since the window was made, so this path only sends the
  // message and activates; it reports no Shown event as ShowInternal would.
  if (style & WS_VISIBLE) {
    Deliver(h, WM_SHOWWINDOW, TRUE, 0);
    if (!(style & WS_CHILD)) Activate(h);
  }
  // A handler may have destroyed the window during any of these messages, and then the caller must
  // not get its handle.
  return IsWindow(h) ? h : nullptr;
}

// ShowWindow asks this only for its three plain show commands, of which SW_SHOW alone activates.
bool IsActivatingShow(int cmd) {
  switch (cmd) {
    case SW_SHOWNORMAL:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMAXIMIZED:
    case SW_SHOW:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      return true;
    default:
      return false;
  }
}

// Shows or hides; `activate` for top-level windows that take the foreground.
BOOL ShowInternal(HWND h, bool show, bool activate, DWORD set_bits, DWORD clear_bits) {
  bool was_visible;
  bool top_level;
  {
    std::lock_guard g(S().lock);
    Window* w = FindOrFailLocked(h);
    if (!w) return FALSE;
    was_visible = w->style & WS_VISIBLE;
    top_level = !(w->style & WS_CHILD);
    // The minimise and maximise bits change even if the visibility does not: SW_MINIMIZE on a
    // visible maximised window swaps WS_MAXIMIZE for WS_MINIMIZE and sends no WM_SHOWWINDOW.
    w->style = (w->style & ~clear_bits) | set_bits;
  }
  if (show != was_visible) {
    // Sent before the bit changes, so the handler still sees the old visibility.
    Deliver(h, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    {
      std::lock_guard g(S().lock);
      // The handler may have destroyed the window, so the earlier pointer cannot be used.
      Window* w = FindLocked(h);
      if (!w) return was_visible ? TRUE : FALSE;
      if (show)
        w->style |= WS_VISIBLE;
      else
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    Notify(h, show ? WindowEvent::Shown : WindowEvent::Hidden);
  }
  // Applies to a window that was already visible too, so showing it again brings it to the front.
  if (show && activate && top_level) Activate(h);
  // Comes after the bit is cleared. If this was the foreground window, another one takes over;
  // otherwise only a focus inside it is dropped.
  if (!show) ActivateNext(h);
  // The result is the earlier visibility, not success.
  return was_visible ? TRUE : FALSE;
}

// Stores the new geometry under the lock, then reports it from copies once the lock is released. A
// position or size equal to the old one sends no message and raises no event.
BOOL PlaceInternal(HWND h, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, resized = false;
  int nx, ny, nw, nh;
  DWORD style;
  {
    std::lock_guard g(S().lock);
    Window* w = FindOrFailLocked(h);
    if (!w) return FALSE;
    if (!(flags & SWP_NOMOVE) && (w->x != x || w->y != y)) {
      w->x = x;
      w->y = y;
      moved = true;
    }
    if (!(flags & SWP_NOSIZE)) {
      // Clamped before the comparison, so asking for -5 on a window of width 0 counts as no
      // change.
      cx = std::max(cx, 0);
      cy = std::max(cy, 0);
      if (w->w != cx || w->h != cy) {
        w->w = cx;
        w->h = cy;
        resized = true;
      }
    }
    nx = w->x;
    ny = w->y;
    nw = w->w;
    nh = w->h;
    style = w->style;
  }
  if (resized) {
    // Maximised wins if both bits are set.
    WPARAM kind = (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : (style & WS_MINIMIZE) ? SIZE_MINIMIZED
                                                                                 : SIZE_RESTORED;
    Deliver(h, WM_SIZE, kind, MAKELPARAM(nw, nh));
    Notify(h, WindowEvent::Resized);
  }
  if (moved) {
    Deliver(h, WM_MOVE, 0, MAKELPARAM(nx, ny));
    Notify(h, WindowEvent::Moved);
  }
  // Showing comes before hiding if both flags are given. With neither, a visible top-level window
  // is still activated unless SWP_NOACTIVATE is set.
  const bool activate = !(flags & SWP_NOACTIVATE);
  if (flags & SWP_SHOWWINDOW)
    ShowInternal(h, true, activate, 0, 0);
  else if (flags & SWP_HIDEWINDOW)
    ShowInternal(h, false, false, 0, 0);
  else if (activate && !(style & WS_CHILD) && (style & WS_VISIBLE))
    Activate(h);
  // FALSE if a handler destroyed the window along the way.
  return IsWindow(h);
}

// Reads or writes one window value; `size` is 4 or 8 for the extra bytes.
bool WindowValue(HWND h, int index, bool write, LONG_PTR value, std::size_t size, LONG_PTR* old,
                 std::optional<WindowEvent>* event) {
  // Negative indexes name fixed fields and the rest are offsets into the extra bytes. The old
  // value is read before any write. A change of visibility is only noted in `event`, because the
  // hook must not run under this lock; AccessWindowValue calls it afterwards.
  std::lock_guard g(S().lock);
  Window* w = FindOrFailLocked(h);
  if (!w) return false;
  switch (index) {
    case GWLP_WNDPROC:
      *old = reinterpret_cast<LONG_PTR>(w->proc);
      if (write) w->proc = reinterpret_cast<WNDPROC>(value);
      return true;
    case GWLP_HINSTANCE:
      *old = reinterpret_cast<LONG_PTR>(w->instance);
      if (write) w->instance = reinterpret_cast<HINSTANCE>(value);
      return true;
    case GWLP_HWNDPARENT:
      *old = reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
      // The owner belongs to top-level windows, so a child keeps its parent whatever is written
      // here.
      if (write && !(w->style & WS_CHILD)) {
        HWND owner = reinterpret_cast<HWND>(value);
        if (owner && !FindOrFailLocked(owner)) return false;
        w->owner = owner ? RootLocked(owner) : nullptr;
      }
      return true;
    case GWLP_ID:
      *old = w->id;
      if (write) w->id = value;
      return true;
    case GWL_STYLE: {
      *old = static_cast<LONG>(w->style);
      if (write) {
        // Only a flip of WS_VISIBLE raises an event: Shown when the bit appears, Hidden when it
        // goes. No window message is sent.
        DWORD before = w->style;
        w->style = static_cast<DWORD>(value);
        if ((before ^ w->style) & WS_VISIBLE)
          *event = (w->style & WS_VISIBLE) ? WindowEvent::Shown : WindowEvent::Hidden;
      }
      return true;
    }
    case GWL_EXSTYLE:
      *old = static_cast<LONG>(w->ex_style);
      if (write) w->ex_style = static_cast<DWORD>(value);
      return true;
    case GWLP_USERDATA:
      *old = w->user_data;
      if (write) w->user_data = value;
      return true;
    default:
      break;
  }
  // The sign is tested first because a negative index would become huge in the cast. With 8 extra
  // bytes, an 8-byte access fits at offset 0 and fails at 4, where 4 + 8 exceeds 8; a 4-byte
  // access at 4 still fits.
  if (index < 0 || static_cast<std::size_t>(index) + size > w->extra.size()) {
    SetError(ERROR_INVALID_INDEX);
    return false;
  }
  uint8_t* p = w->extra.data() + index;
  // Copied with memcpy because the offset need not be aligned.
  if (size == 8) {
    int64_t v;
    std::memcpy(&v, p, 8);
    *old = v;
    v = value;
    if (write) std::memcpy(p, &v, 8);
  } else {
    // Signed, so a stored 0xFFFFFFFF reads back as -1 in the wider result.
    int32_t v;
    std::memcpy(&v, p, 4);
    *old = v;
    v = static_cast<int32_t>(value);
    if (write) std::memcpy(p, &v, 4);
  }
  return true;
}

LONG_PTR AccessWindowValue(HWND h, int index, bool write, LONG_PTR value, std::size_t size) {
  LONG_PTR old = 0;
  std::optional<WindowEvent> event;
  // Failure returns 0, the same as a stored zero.
  if (!WindowValue(h, index, write, value, size, &old, &event)) return 0;
  if (event) Notify(h, *event);
  return old;
}

// The caller holds the lock. A filter of -1 takes only messages without a window, null takes
// everything, and a window takes its own messages and those of its descendants.
bool MessageMatches(const MSG& m, HWND filter, UINT lo, UINT hi) {
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (filter && m.hwnd != filter && !IsDescendantLocked(filter, m.hwnd)) {
    return false;
  }
  // Zero for both ends means no limit; otherwise both ends are included.
  return (lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi);
}

BOOL PeekInternal(LPMSG out, HWND filter, UINT lo, UINT hi, bool remove) {
  std::lock_guard g(S().lock);
  // Each thread reads only its own queue. Looking it up with find avoids creating an empty queue
  // for a thread that merely polls.
  auto it = S().queues.find(CurrentThread());
  if (it == S().queues.end()) return FALSE;
  Queue& q = it->second;
  for (auto m = q.messages.begin(); m != q.messages.end(); ++m) {
    if (!MessageMatches(*m, filter, lo, hi)) continue;
    *out = *m;
    // Erasing invalidates the iterator, which is fine because the function returns at once.
    if (remove) q.messages.erase(m);
    return TRUE;
  }
  // Reached only when no posted message matches. The range applies to WM_QUIT but the window
  // filter does not, and a peek without removal leaves the flag set for the next call.
  if (q.quit && ((lo == 0 && hi == 0) || (WM_QUIT >= lo && WM_QUIT <= hi))) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(q.quit_code);
    out->time = NowMs();
    if (remove) q.quit = false;
    return TRUE;
  }
  return FALSE;
}

// Letters always come out in lower case: key 0x41 gives 'a', 0x61. A key that makes no character
// gives -1, and TranslateMessage then posts nothing.
int TranslatedChar(WPARAM vk) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<int>(vk - 'A' + 'a');  // no shift state here
  if ((vk >= '0' && vk <= '9') || vk == ' ') return static_cast<int>(vk);
  switch (vk) {
    case 0x08:  // backspace
    case 0x09:  // tab
    case 0x0D:  // return
    case 0x1B:  // escape
      return static_cast<int>(vk);
    default:
      return -1;
  }
}

void CopyText(const std::string& text, LPSTR out, int capacity, int* copied) {
  // Needs a capacity of at least 1, since one byte is kept for the terminator: "Hello" into 4
  // bytes gives "Hel" and a count of 3.
  int n = std::min(static_cast<int>(text.size()), capacity - 1);
  std::memcpy(out, text.data(), static_cast<std::size_t>(n));
  out[n] = '\0';
  *copied = n;
}

}  // namespace

// The same mutex that guards State, for code that calls the functions ending in Locked. Its holder
// must not call the functions here that lock it themselves, such as IsWindow, or the thread would
// block on itself.
std::mutex& Lock() { return S().lock; }

}  // namespace win::user

using namespace win::user;

// ---------------------------------------------------------------------------
// Classes

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  // The atom test comes before the name is read, because a value up to 0xFFFF is not a pointer
  // that can be followed.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName ||
      IsAtom(wc->lpszClassName) || !*wc->lpszClassName || wc->cbWndExtra < 0 ||
      wc->cbWndExtra > kExtraLimit || wc->cbClsExtra < 0 || wc->cbClsExtra > kExtraLimit) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard g(S().lock);
  State& s = S();
  std::string key = Lower(wc->lpszClassName);
  auto it = s.classes.find(key);
  // A predefined class does not count as taken: a program that registers "edit" replaces the entry
  // below under a new atom.
  if (it != s.classes.end() && !it->second.system) {
    SetError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // Stopping here keeps the increment below from wrapping to 0, which is the value that means
  // failure.
  if (s.next_atom == 0xFFFF) {
    SetError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  WndClass c;
  c.name = wc->lpszClassName;
  c.atom = s.next_atom++;
  c.style = wc->style;
  c.proc = wc->lpfnWndProc;
  c.wnd_extra = wc->cbWndExtra;
  c.instance = wc->hInstance;
  s.classes[key] = c;
  return c.atom;
}

// Widens the shorter structure and lets RegisterClassExA do the other checks. cbSize must be
// filled in, or that call refuses it.
ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassExA(&ex);
}

BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE) {
  std::lock_guard g(S().lock);
  State& s = S();
  WndClass* c = FindClassLocked(name);
  if (!c || c->system) {
    SetError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // A copy of the key, since `c` is gone once the entry is erased. Windows are matched by class
  // name, and one still being destroyed counts until it leaves the table.
  std::string key = Lower(c->name);
  for (auto& [k, w] : s.windows)
    if (w->class_key == key) {
      SetError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  s.classes.erase(key);
  return TRUE;
}

int WINAPI GetClassNameA(HWND h, LPSTR out, int capacity) {
  if (!out || capacity <= 0) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard g(S().lock);
  Window* w = FindOrFailLocked(h);
  if (!w) {
    out[0] = '\0';
    return 0;
  }
  int n;
  CopyText(w->class_name, out, capacity, &n);
  return n;
}

// ---------------------------------------------------------------------------
// Windows

HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  // A null title is stored as empty text but still reaches the procedure as null.
  return CreateInternal(ex_style, class_name, title ? std::string(title) : std::string(), title,
                        style, x, y, width, height, parent, menu, instance, param);
}

HWND WINAPI CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  std::string cls;
  LPCSTR cls_arg;
  // Null takes this branch as well and stays null, so the class lookup fails it.
  if (reinterpret_cast<uintptr_t>(class_name) <= 0xFFFF) {
    cls_arg = reinterpret_cast<LPCSTR>(class_name);  // an atom
  } else {
    cls = Narrow(class_name);
    cls_arg = cls.c_str();
  }
  // This and `cls` must live until CreateInternal returns, because the CREATESTRUCT points into
  // them.
  std::string text = Narrow(title);
  return CreateInternal(ex_style, cls_arg, text, title ? text.c_str() : nullptr, style, x, y,
                        width, height, parent, menu, instance, param);
}

BOOL WINAPI DestroyWindow(HWND h) {
  // Sets the error for an unknown handle, which DestroyInternal does not do itself.
  if (!WindowOrFail(h)) return FALSE;
  return DestroyInternal(h);
}

BOOL WINAPI IsWindow(HWND h) {
  std::lock_guard g(S().lock);
  return FindLocked(h) ? TRUE : FALSE;
}

DETOUR_HOOKABLE(BOOL, ShowWindow, (HWND h, int cmd), (h, cmd)) {
  switch (cmd) {
    case SW_HIDE:
      return ShowInternal(h, false, false, 0, 0);
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      // Of the four minimising commands only SW_SHOWMINIMIZED takes the foreground.
      return ShowInternal(h, true, cmd == SW_SHOWMINIMIZED, WS_MINIMIZE, WS_MAXIMIZE);
    case SW_SHOWMAXIMIZED:
      return ShowInternal(h, true, true, WS_MAXIMIZE, WS_MINIMIZE);
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      return ShowInternal(h, true, true, 0, WS_MINIMIZE | WS_MAXIMIZE);
    case SW_SHOW:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      return ShowInternal(h, true, IsActivatingShow(cmd), 0, 0);
    default:
      SetError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

BOOL WINAPI UpdateWindow(HWND h) { return IsWindow(h); }

BOOL WINAPI IsWindowVisible(HWND h) {
  std::lock_guard g(S().lock);
  return VisibleLocked(h) ? TRUE : FALSE;
}

BOOL WINAPI EnumWindows(WNDENUMPROC fn, LPARAM lp) {
  if (!fn) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The handles are collected first so that the callback runs without the lock and may create or
  // destroy windows. Windows that die meanwhile are skipped, and new ones are not visited.
  std::vector<HWND> list;
  {
    std::lock_guard g(S().lock);
    for (auto& [key, w] : S().windows)
      if (!(w->style & WS_CHILD) && !w->destroying) list.push_back(w->self);
  }
  for (HWND h : list)
    if (IsWindow(h) && !fn(h, lp)) return FALSE;
  return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lp) {
  if (!parent) return EnumWindows(fn, lp);
  if (!fn) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> list;
  {
    std::lock_guard g(S().lock);
    if (!FindOrFailLocked(parent)) return FALSE;
    // Depth first, each window before its own children.
    std::vector<HWND> stack(1, parent);
    while (!stack.empty()) {
      Window* w = FindLocked(stack.back());
      stack.pop_back();
      if (!w) continue;
      if (w->self != parent) list.push_back(w->self);
      // Pushed in reverse so that the oldest child is popped first: with children A and B, and A1
      // inside A, the list is A, A1, B.
      for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) stack.push_back(*c);
    }
  }
  for (HWND h : list)
    if (IsWindow(h) && !fn(h, lp)) return FALSE;
  return TRUE;
}

// Either test may be left out with null. An unregistered class ends the search at once; otherwise
// the oldest matching top-level window wins. Titles compare without regard to ASCII case, and the
// stored text is read directly, with no WM_GETTEXT sent.
HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR title) {
  std::lock_guard g(S().lock);
  std::string key;
  if (class_name) {
    WndClass* c = FindClassLocked(class_name);
    if (!c) return nullptr;
    key = Lower(c->name);
  }
  std::string want_title = title ? Lower(title) : std::string();
  for (auto& [k, w] : S().windows) {
    if ((w->style & WS_CHILD) || w->destroying) continue;
    if (class_name && w->class_key != key) continue;
    if (title && Lower(w->title) != want_title) continue;
    return w->self;
  }
  return nullptr;
}

BOOL WINAPI SetWindowTextA(HWND h, LPCSTR text) {
  if (!WindowOrFail(h)) return FALSE;
  // The text goes through the window's procedure, which may change or refuse it. The title is
  // stored only if the message gets to DefWindowProcA.
  return Deliver(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND h, LPSTR out, int capacity) {
  if (!out || capacity <= 0) return 0;
  // Leaves an empty string in case the window is unknown or the procedure writes nothing.
  out[0] = '\0';
  if (!WindowOrFail(h)) return 0;
  // Asked of the procedure, as Windows does for the process's own windows,
  // but never through the exported SendMessageA.
  LRESULT r = Deliver(h, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(out));
  // A procedure can return any number, so it is held to the buffer: with a capacity of 10 the
  // terminator lands at index 9 at most.
  int n = static_cast<int>(std::clamp<LRESULT>(r, 0, capacity - 1));
  out[n] = '\0';
  return n;
}

int WINAPI GetWindowTextLengthA(HWND h) {
  if (!WindowOrFail(h)) return 0;
  // A negative answer from the procedure counts as an empty title.
  return static_cast<int>(std::max<LRESULT>(Deliver(h, WM_GETTEXTLENGTH, 0, 0), 0));
}

int WINAPI GetWindowTextW(HWND h, LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return 0;
  std::string text(static_cast<std::size_t>(capacity), '\0');
  int n = GetWindowTextA(h, text.data(), capacity);
  // Going through unsigned char makes byte 0xE9 the character 0xE9; a signed char would turn it
  // into a negative number.
  for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
  out[n] = L'\0';
  return n;
}

BOOL WINAPI SetWindowTextW(HWND h, LPCWSTR text) {
  std::string narrow = Narrow(text);
  // Null is passed on as null, so the procedure can still tell it from an empty string.
  return SetWindowTextA(h, text ? narrow.c_str() : nullptr);
}

DWORD WINAPI GetWindowThreadProcessId(HWND h, LPDWORD pid) {
  std::lock_guard g(S().lock);
  Window* w = FindOrFailLocked(h);
  if (!w) return 0;
  if (pid) *pid = static_cast<DWORD>(getpid());
  return w->thread;
}

BOOL WINAPI GetClientRect(HWND h, LPRECT r) {
  std::lock_guard g(S().lock);
  Window* w = FindLocked(h);
  if (!w || !r) {
    SetError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *r = RECT{0, 0, w->w, w->h};
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND h, LPRECT r) {
  std::lock_guard g(S().lock);
  Window* w = FindLocked(h);
  if (!w || !r) {
    SetError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  int x, y;
  // The position is worked out on each call, so moving a parent moves the rectangles of its
  // children with it.
  ScreenOriginLocked(w, &x, &y);
  *r = RECT{x, y, x + w->w, y + w->h};
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND h, int x, int y, int width, int height, BOOL) {
  return PlaceInternal(h, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI SetWindowPos(HWND h, HWND, int x, int y, int cx, int cy, UINT flags) {
  return PlaceInternal(h, x, y, cx, cy, flags);
}

// The rectangle stays as it is because windows here have no frame: the client size equals the
// window size.
BOOL WINAPI AdjustWindowRect(LPRECT r, DWORD, BOOL) { return r ? TRUE : FALSE; }

HWND WINAPI GetParent(HWND h) {
  std::lock_guard g(S().lock);
  Window* w = FindOrFailLocked(h);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  // An owner is reported only for WS_POPUP windows; other top-level windows give null even when
  // they have one.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

BOOL WINAPI IsChild(HWND parent, HWND h) {
  std::lock_guard g(S().lock);
  return IsDescendantLocked(parent, h) ? TRUE : FALSE;
}

namespace {
// Searches direct children only, in creation order, so the first of two equal ids wins. The dialog
// text functions call this rather than the hookable GetDlgItem.
HWND FindDlgItem(HWND dlg, int id) {
  std::lock_guard g(S().lock);
  Window* w = FindOrFailLocked(dlg);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    Window* cw = FindLocked(c);
    if (cw && static_cast<int>(cw->id) == id) return c;
  }
  SetError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}
}  // namespace

DETOUR_HOOKABLE(HWND, GetDlgItem, (HWND dlg, int id), (dlg, id)) { return FindDlgItem(dlg, id); }

int WINAPI GetDlgCtrlID(HWND h) {
  std::lock_guard g(S().lock);
  Window* w = FindLocked(h);
  if (!w || !(w->style & WS_CHILD)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(w->id);
}

BOOL WINAPI SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
  HWND item = FindDlgItem(dlg, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dlg, int id, LPSTR out, int capacity) {
  HWND item = FindDlgItem(dlg, id);
  if (!item) {
    // Leaves an empty string when the control is missing, so the caller does not read old
    // contents.
    if (out && capacity > 0) out[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(item, out, capacity));
}

// The 8 matters only for extra bytes: offset 0 needs at least 8 of them here, while GetWindowLongA
// needs 4.
LONG_PTR WINAPI GetWindowLongPtrA(HWND h, int index) {
  return AccessWindowValue(h, index, false, 0, 8);
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND h, int index, LONG_PTR value) {
  return AccessWindowValue(h, index, true, value, 8);
}

LONG WINAPI GetWindowLongA(HWND h, int index) {
  if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT) {
    SetError(ERROR_INVALID_INDEX);  // pointers do not fit; use the Ptr form
    return 0;
  }
  return static_cast<LONG>(AccessWindowValue(h, index, false, 0, 4));
}

LONG WINAPI SetWindowLongA(HWND h, int index, LONG value) {
  if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT) {
    SetError(ERROR_INVALID_INDEX);
    return 0;
  }
  return static_cast<LONG>(AccessWindowValue(h, index, true, value, 4));
}

// ---------------------------------------------------------------------------
// Device contexts

HDC WINAPI GetDC(HWND h) {
  if (!h) return reinterpret_cast<HDC>(kScreenDC);
  std::lock_guard g(S().lock);
  State& s = S();
  Window* w = FindOrFailLocked(h);
  if (!w) return nullptr;
  // A window has a single context, so repeated calls return the same handle.
  if (!w->dc) {
    w->dc = reinterpret_cast<HDC>(s.next_dc);
    s.next_dc += 2;
    s.dcs[Key(w->dc)] = h;
  }
  return w->dc;
}

HDC WINAPI GetWindowDC(HWND h) { return GetDC(h); }

int WINAPI ReleaseDC(HWND h, HDC dc) {
  // Nothing is freed here; the result only says whether the context belongs to that window.
  if (Key(dc) == kScreenDC) return 1;
  std::lock_guard g(S().lock);
  Window* w = FindLocked(h);
  return (w && dc && w->dc == dc) ? 1 : 0;
}

HWND WINAPI WindowFromDC(HDC dc) {
  std::lock_guard g(S().lock);
  // The screen context is not in the table and gives null, as does the context of a destroyed
  // window.
  auto it = S().dcs.find(Key(dc));
  return it == S().dcs.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Activation and focus

BOOL WINAPI SetForegroundWindow(HWND h) {
  HWND root;
  {
    std::lock_guard g(S().lock);
    // A child cannot be in the foreground itself, so its top-level window is activated.
    root = RootLocked(h);
  }
  if (!root) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Activate(root);
  return TRUE;
}

HWND WINAPI GetForegroundWindow() {
  std::lock_guard g(S().lock);
  return S().foreground;
}

HWND WINAPI GetActiveWindow() { return GetForegroundWindow(); }

HWND WINAPI SetFocus(HWND h) {
  HWND previous, root = nullptr;
  {
    std::lock_guard g(S().lock);
    // Read before activation, because Activate may move the focus itself. Going from an edit in
    // window A to a button in window B, the focus passes through B first, yet the edit is
    // returned.
    previous = S().focus;
    if (h) {
      root = RootLocked(h);
      if (!root) {
        SetError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
  }
  // Activation comes first so that the focus ends on `h`. A null handle clears the focus and
  // leaves the foreground alone.
  if (root && GetForegroundWindow() != root) Activate(root);
  SetFocusInternal(h);
  return previous;
}

HWND WINAPI GetFocus() {
  std::lock_guard g(S().lock);
  return S().focus;
}

// ---------------------------------------------------------------------------
// Messages

DETOUR_HOOKABLE(LRESULT, SendMessageA, (HWND h, UINT msg, WPARAM wp, LPARAM lp), (h, msg, wp, lp)) {
  // The procedure runs directly on the calling thread, and no queue is involved.
  if (!WindowOrFail(h)) return 0;
  return Deliver(h, msg, wp, lp);
}

BOOL WINAPI PostMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return Post(h, msg, wp, lp) ? TRUE : FALSE;
}

void WINAPI PostQuitMessage(int code) {
  std::lock_guard g(S().lock);
  Queue& q = S().queues[CurrentThread()];
  q.quit = true;
  q.quit_code = code;
}

namespace {
// Null means no pump. The release store in SetInputPump pairs with the acquire load below, so a
// thread that sees the pump also sees what was written before it was set.
std::atomic<win::InputPump> g_input_pump{nullptr};

// Never under the window lock: the pump posts messages and sets key state.
void PumpInput() {
  if (win::InputPump pump = g_input_pump.load(std::memory_order_acquire)) pump();
}
}  // namespace

BOOL WINAPI PeekMessageA(LPMSG out, HWND filter, UINT lo, UINT hi, UINT remove) {
  // Runs before the search, so input the pump posts to this thread can be returned by this same
  // call.
  PumpInput();
  if (!out) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return PeekInternal(out, filter, lo, hi, remove & PM_REMOVE);
}

BOOL WINAPI GetMessageA(LPMSG out, HWND filter, UINT lo, UINT hi) {
  if (!out) {
    SetError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // -1 reports an error, which a loop testing only for nonzero takes as a message. A filter of -1
  // is not a window and skips the check.
  if (filter && filter != reinterpret_cast<HWND>(-1) && !WindowOrFail(filter)) return -1;
  PumpInput();
  if (PeekInternal(out, filter, lo, hi, true)) return out->message == WM_QUIT ? FALSE : TRUE;
  *out = MSG{};
  // The call does not wait: with no matching message it answers with WM_QUIT, which ends a loop
  // that runs while the result is nonzero.
  out->message = WM_QUIT;
  out->time = NowMs();
  return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG* m) {
  if (!m) return FALSE;
  const bool down = m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN;
  const bool up = m->message == WM_KEYUP || m->message == WM_SYSKEYUP;
  if (!down && !up) return FALSE;
  if (down) {
    // The character message goes to the back of the queue, after whatever is already waiting. A
    // key press of 'A' posts WM_CHAR with 0x61. Key releases return TRUE and post nothing.
    int c = TranslatedChar(m->wParam);
    if (c >= 0)
      Post(m->hwnd, m->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(c),
           m->lParam);
  }
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* m) {
  // Messages posted without a window have no procedure to go to.
  if (!m || !m->hwnd) return 0;
  return Deliver(m->hwnd, m->message, m->wParam, m->lParam);
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Calls the procedure it is given, not the window's current one; a replacement set with
  // GWLP_WNDPROC uses this to pass messages on to the one before it.
  return proc ? proc(h, msg, wp, lp) : 0;
}

LRESULT WINAPI DefWindowProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCREATE:
      // CreateInternal takes 0 here as a refusal, so without this a window that leaves the message
      // to the default could not be created.
      return TRUE;
    case WM_GETTEXT: {
      if (wp == 0 || !lp) return 0;
      std::lock_guard g(S().lock);
      Window* w = FindLocked(h);
      if (!w) return 0;
      int n;
      // The limit keeps a huge wParam from turning negative in the cast. Zero was turned away
      // above because CopyText needs room for the terminator.
      CopyText(w->title, reinterpret_cast<LPSTR>(lp),
               static_cast<int>(std::min<WPARAM>(wp, 0x7FFFFFFF)), &n);
      return n;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard g(S().lock);
      Window* w = FindLocked(h);
      // The full length without the terminator, so a buffer for the whole title needs one byte
      // more.
      return w ? static_cast<LRESULT>(w->title.size()) : 0;
    }
    case WM_SETTEXT: {
      {
        // The inner block releases the lock before Notify, which takes it again.
        std::lock_guard g(S().lock);
        Window* w = FindLocked(h);
        if (!w) return FALSE;
        w->title = lp ? reinterpret_cast<LPCSTR>(lp) : "";
      }
      Notify(h, win::WindowEvent::TitleChanged);
      return TRUE;
    }
    case WM_CLOSE:
      // Closing destroys by default; a procedure that handles WM_CLOSE itself can keep the window
      // open.
      DestroyWindow(h);
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Menus on windows

BOOL WINAPI SetMenu(HWND h, HMENU menu) {
  std::lock_guard g(S().lock);
  Window* w = FindLocked(h);
  if (!w || (w->style & WS_CHILD)) {
    SetError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (menu && !MenuValidLocked(menu)) {
    SetError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // The menu it replaces is not destroyed and stays with the caller; only the current one goes
  // with the window.
  w->menu = menu;
  return TRUE;
}

HMENU WINAPI GetMenu(HWND h) {
  std::lock_guard g(S().lock);
  Window* w = FindLocked(h);
  // Checked on every call, because the menu can be destroyed while the window still holds its
  // handle.
  if (!w || (w->style & WS_CHILD) || !w->menu || !MenuValidLocked(w->menu)) return nullptr;
  return w->menu;
}

BOOL WINAPI DrawMenuBar(HWND h) { return IsWindow(h); }

// ---------------------------------------------------------------------------
// Services of this layer

namespace win {

bool SetWindowHook(HWND h, WindowHook hook, void* context) {
  std::lock_guard g(S().lock);
  Window* w = FindLocked(h);
  if (!w) return false;
  // A window has one hook, so a new one replaces the old, and null removes it together with its
  // context.
  w->hook = hook;
  w->hook_context = hook ? context : nullptr;
  return true;
}

void SetInputPump(InputPump pump) { g_input_pump.store(pump, std::memory_order_release); }

bool PostKeyMessage(UINT vk, UINT scan_code, bool key_up, bool alt_down) {
  constexpr UINT kAlt = 0x12, kF10 = 0x79;
  // Alt and F10 themselves count as system keys, as does any key pressed while Alt is down.
  const bool sys = alt_down || vk == kAlt || vk == kF10;
  UINT msg = key_up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
  // Repeat count 1 sits in the low word and the scan code in bits 16 to 23. Bit 29 marks Alt held;
  // bits 30 and 31 mark a release. Scan code 0x1E gives 0x001E0001 when pressed and 0xC01E0001
  // when released.
  DWORD lp = 1 | ((scan_code & 0xFF) << 16);
  if (alt_down) lp |= 1u << 29;
  if (key_up) lp |= (1u << 30) | (1u << 31);
  std::lock_guard g(S().lock);
  State& s = S();
  Window* target = nullptr;
  // The focus counts only if it lies in the foreground window; otherwise the foreground window
  // itself gets the key. With neither, the key is dropped and false returned.
  if (s.focus && FindLocked(s.focus) && RootLocked(s.focus) == s.foreground)
    target = FindLocked(s.focus);
  else if (s.foreground)
    target = FindLocked(s.foreground);
  if (!target) return false;
  // Sent to the thread that created the target. The cast through LONG extends the sign, so a
  // release, with bit 31 set, has a negative lParam.
  return PostLocked(target->thread, target->self, msg, vk,
                    static_cast<LPARAM>(static_cast<LONG>(lp)));
}

// Puts windows, classes, queues, menus and dialogs back to their starting state. The counters for
// handles and atoms keep rising, so handles from before the reset stay invalid afterwards.
void ResetUserState() {
  std::vector<HWND> top;
  {
    std::lock_guard g(S().lock);
    for (auto& [key, w] : S().windows)
      if (!(w->style & WS_CHILD)) top.push_back(w->self);
  }
  // Windows go through the normal destroy sequence without the lock, so procedures get their last
  // messages. One already destroyed with its owner is simply not found.
  for (HWND h : top) DestroyInternal(h);
  {
    std::lock_guard g(S().lock);
    State& s = S();
    // Catches windows that a procedure created during the loop above; these are dropped without
    // messages.
    s.windows.clear();
    s.dcs.clear();
    s.queues.clear();
    s.foreground = nullptr;
    s.focus = nullptr;
    s.classes.clear();
    AddSystemClasses(s);
    ResetMenusLocked();
  }
  user::ResetDialogs();
}

}  // namespace win
