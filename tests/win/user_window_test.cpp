// Window classes and windows: creation and destruction messages, enumeration,
// titles, sizes, device contexts, window values, activation and the GL hook.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "win/user.h"

namespace {

// What a window's procedure saw; reached through GWLP_USERDATA.
struct Log {
  // Kept in order of arrival. It begins with WM_NCCREATE, because LogProc attaches the log before
  // it looks the log up.
  std::vector<UINT> messages;
  // A plain copy of the structure, so its string pointers still refer to the creator's memory. The
  // title is copied into create_title for use after creation.
  CREATESTRUCTA create{};
  std::string create_title;
  // The lParam of the latest WM_SIZE, with the width in the low word and the height in the high
  // word.
  LPARAM last_size = 0;
  std::vector<std::pair<UINT, WPARAM>> activation;  // WM_ACTIVATE/SETFOCUS/KILLFOCUS
  // A nonzero value becomes the answer to WM_CREATE, and -1 refuses the window. It must be set
  // before the window is made.
  LRESULT create_result = 0;
};

class UserWindow : public ::testing::Test {
 protected:
  void SetUp() override { win::ResetUserState(); }
  // Windows still open get their last messages here, while their logs live.
  void TearDown() override { win::ResetUserState(); }
  // Windows keep a raw pointer to their log. Adding to the end of a deque leaves references to
  // earlier elements valid, whereas a growing vector would move them.
  Log& NewLog() { return logs_.emplace_back(); }

 private:
  std::deque<Log> logs_;
};

LRESULT CALLBACK LogProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    // This must come before the lookup below, or WM_NCCREATE itself would not be logged. A window
    // made without a log stores null here and just gets default handling.
    SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* log = reinterpret_cast<Log*>(GetWindowLongPtrA(h, GWLP_USERDATA));
  if (log) {
    log->messages.push_back(m);
    switch (m) {
      case WM_CREATE: {
        log->create = *reinterpret_cast<CREATESTRUCTA*>(lp);
        log->create_title = log->create.lpszName ? log->create.lpszName : "";
        // Returning here skips DefWindowProcA, so its result cannot replace the refusal.
        if (log->create_result) return log->create_result;
        break;
      }
      case WM_SIZE:
        log->last_size = lp;
        break;
      case WM_ACTIVATE:
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        log->activation.emplace_back(m, wp);
        break;
      default:
        break;
    }
  }
  return DefWindowProcA(h, m, wp, lp);
}

ATOM Register(const char* name, WNDPROC proc = LogProc, int extra = 0) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.cbWndExtra = extra;
  return RegisterClassA(&wc);
}

// The log travels as the creation parameter, which LogProc picks up in WM_NCCREATE. The id goes in
// the menu argument and matters for child windows.
HWND Make(const char* cls, const char* title, DWORD style, Log* log = nullptr, HWND parent = nullptr,
          int id = 0, int w = 320, int h = 200) {
  return CreateWindowExA(0, cls, title, style, 0, 0, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, log);
}

std::string Title(HWND h) {
  char buf[300];
  int n = GetWindowTextA(h, buf, sizeof buf);
  // The string is built from the returned length, so a dead handle, which gives 0, yields an empty
  // string and the unset buffer is not read.
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string ClassOf(HWND h) {
  char buf[64];
  int n = GetClassNameA(h, buf, sizeof buf);
  return std::string(buf, static_cast<std::size_t>(n));
}

const char kGameTitle[] = "Future Pinball - \xA9 2008 BSP Software Design Solutions";

TEST_F(UserWindow, RegisteringAClassTwiceFailsWhateverTheCase) {
  EXPECT_NE(Register("futurepinball"), 0);
  // Class names are compared without regard to case, so this clashes with the class above. The
  // longer name in the next check is a class of its own.
  EXPECT_EQ(Register("FuturePinball"), 0);
  EXPECT_NE(Register("FuturePinballOpenGL"), 0);
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof ex - 1;  // a wrong size is refused
  ex.lpszClassName = "Other";
  EXPECT_EQ(RegisterClassExA(&ex), 0);
  ex.cbSize = sizeof ex;
  ATOM atom = RegisterClassExA(&ex);
  ASSERT_NE(atom, 0);
  // A class named by its atom works as by its name.
  HWND w = CreateWindowExA(0, MAKEINTATOM(atom), "x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ClassOf(w), "Other");
  EXPECT_FALSE(UnregisterClassA("other", nullptr));  // still has a window
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClassA("other", nullptr));
  // Once unregistered, the name is unknown again and creation fails.
  EXPECT_EQ(CreateWindowExA(0, "Other", "x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(UserWindow, CreationSendsTheProcedureItsMessagesInOrder) {
  Register("futurepinball");
  Log& log = NewLog();
  HWND w = CreateWindowExA(0, "FUTUREPINBALL", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 20,
                           1024, 768, nullptr, nullptr, nullptr, &log);
  ASSERT_NE(w, nullptr);
  // The first four messages belong to creation itself. The last three follow because WS_VISIBLE
  // shows the window and a newly shown top-level window takes the foreground and the focus.
  EXPECT_EQ(log.messages, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE,
                                             WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}));
  EXPECT_EQ(log.create.cx, 1024);
  EXPECT_EQ(log.create.cy, 768);
  EXPECT_EQ(log.create.x, 10);
  EXPECT_EQ(log.create.lpCreateParams, &log);
  EXPECT_EQ(log.create_title, "Main");
  // The size reported is the full 1024 by 768 asked for: nothing is taken off for a frame, even
  // with WS_OVERLAPPEDWINDOW.
  EXPECT_EQ(LOWORD(log.last_size), 1024);
  EXPECT_EQ(HIWORD(log.last_size), 768);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(ClassOf(w), "futurepinball");  // the registered spelling

  // Emptied so that the next comparison covers destruction alone.
  log.messages.clear();
  EXPECT_TRUE(DestroyWindow(w));
  // Deactivation first, then WM_DESTROY, and WM_NCDESTROY last of all.
  EXPECT_EQ(log.messages, (std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY,
                                             WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_EQ(Title(w), "");
}

TEST_F(UserWindow, ARefusedCreationLeavesNoWindow) {
  Register("Refuser");
  Log& log = NewLog();
  log.create_result = -1;
  EXPECT_EQ(Make("Refuser", "no", WS_VISIBLE, &log), nullptr);
  // The window already exists when WM_CREATE is refused, so it is still taken down through the
  // procedure, with WM_NCDESTROY as its last message.
  EXPECT_EQ(log.messages.back(), static_cast<UINT>(WM_NCDESTROY));
  int count = 0;
  // The callback is a plain function pointer, so the lambda can capture nothing and gets the
  // counter's address through the LPARAM.
  EnumWindows([](HWND, LPARAM c) -> BOOL { ++*reinterpret_cast<int*>(c); return TRUE; },
              reinterpret_cast<LPARAM>(&count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  // Bad arguments: unknown class, child without parent, unknown parent or menu.
  EXPECT_EQ(Make("NoSuchClass", "x", 0), nullptr);
  EXPECT_EQ(Make("Refuser", "x", WS_CHILD), nullptr);
  // "Static" exists without being registered here, so it is the parent handle that makes this
  // creation fail.
  EXPECT_EQ(Make("Static", "x", WS_CHILD, nullptr, reinterpret_cast<HWND>(0x1234), 1), nullptr);
  EXPECT_EQ(CreateWindowExA(0, "Static", "x", 0, 0, 0, 1, 1, nullptr,
                            reinterpret_cast<HMENU>(0x4444), nullptr, nullptr),
            nullptr);
}

TEST_F(UserWindow, EnumWindowsListsTopLevelWindowsInCreationOrder) {
  Register("futurepinball");
  Register("FuturePinballEditor");
  Register("FuturePinballOpenGL");
  HWND main = Make("futurepinball", "Future Pinball", WS_VISIBLE);
  HWND editor = Make("FuturePinballEditor", "Editor", WS_VISIBLE);
  HWND child = Make("Static", "label", WS_CHILD | WS_VISIBLE, nullptr, main, 7);
  HWND game = Make("FuturePinballOpenGL", kGameTitle, WS_VISIBLE);
  ASSERT_TRUE(main && editor && child && game);

  std::vector<HWND> seen;
  EXPECT_TRUE(EnumWindows([](HWND h, LPARAM l) -> BOOL {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&seen)));
  // The label is missing although it was made between editor and game, because a child is not a
  // top-level window.
  EXPECT_EQ(seen, (std::vector<HWND>{main, editor, game}));
  std::vector<std::string> classes;
  for (HWND h : seen) classes.push_back(ClassOf(h));
  EXPECT_EQ(classes, (std::vector<std::string>{"futurepinball", "FuturePinballEditor",
                                               "FuturePinballOpenGL"}));

  // A callback returning FALSE ends the walk, and EnumWindows says so.
  seen.clear();
  EXPECT_FALSE(EnumWindows([](HWND h, LPARAM l) -> BOOL {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return FALSE;
  }, reinterpret_cast<LPARAM>(&seen)));
  // The first window was recorded before the callback returned FALSE, and no second call followed.
  EXPECT_EQ(seen.size(), 1u);

  // The play-mode walk: hide every "future..." window except the GL one, from
  // inside the callback.
  EnumWindows([](HWND h, LPARAM) -> BOOL {
    char cls[64];
    GetClassNameA(h, cls, sizeof cls);
    // The prefix test ignores case and so matches both "futurepinball" and "FuturePinballEditor".
    // The exact strcmp is enough for the exception because GetClassNameA returns the registered
    // spelling.
    if (strncasecmp(cls, "future", 6) == 0 && strcmp(cls, "FuturePinballOpenGL") != 0)
      ShowWindow(h, SW_HIDE);
    return TRUE;
  }, 0);
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_FALSE(IsWindowVisible(editor));
  EXPECT_FALSE(IsWindowVisible(child));  // hidden with its parent
  EXPECT_TRUE(IsWindowVisible(game));

  // Children are listed through their parent.
  seen.clear();
  EnumChildWindows(main, [](HWND h, LPARAM l) -> BOOL {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen, std::vector<HWND>{child});
  // A null title matches any title, and a null class any class. Both names are compared without
  // regard to case.
  EXPECT_EQ(FindWindowA("FUTUREPINBALLOPENGL", nullptr), game);
  EXPECT_EQ(FindWindowA(nullptr, "editor"), editor);
}

TEST_F(UserWindow, TitlesKeepTheirAnsiBytes) {
  Register("FuturePinballOpenGL");
  HWND game = Make("FuturePinballOpenGL", kGameTitle, WS_VISIBLE);
  EXPECT_EQ(Title(game), kGameTitle);
  EXPECT_EQ(GetWindowTextLengthA(game), static_cast<int>(strlen(kGameTitle)));
  // Where char is signed, the byte would read as -87 and not equal 0xA9, hence the cast.
  EXPECT_EQ(static_cast<unsigned char>(Title(game)[17]), 0xA9);

  // Wide titles narrow to the same single byte.
  HWND wide = CreateWindowExW(0, L"FuturePinballOpenGL",
                              L"Future Pinball - \u00A9 2008 BSP Software Design Solutions", 0, 0,
                              0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Title(wide), kGameTitle);
  wchar_t back[80];
  GetWindowTextW(wide, back, 80);
  // The single byte widens back to U+00A9, so the text survives the trip in both directions.
  EXPECT_EQ(back[17], L'\u00A9');

  // A short buffer gets a cut, terminated text; bad buffers get nothing.
  char small[7];
  // Seven bytes hold six characters and the terminator, and the result counts just the characters.
  EXPECT_EQ(GetWindowTextA(game, small, sizeof small), 6);
  EXPECT_STREQ(small, "Future");
  EXPECT_EQ(GetWindowTextA(game, nullptr, 10), 0);
  EXPECT_EQ(GetWindowTextA(game, small, 0), 0);

  EXPECT_TRUE(SetWindowTextA(game, "Table \xA9 *"));
  EXPECT_EQ(Title(game), "Table \xA9 *");
  // Null text is accepted and empties the title.
  EXPECT_TRUE(SetWindowTextA(game, nullptr));
  EXPECT_EQ(Title(game), "");
}

TEST_F(UserWindow, TitleReadsGoThroughTheProcedureAndStayBounded) {
  // A control that answers WM_GETTEXT with a colour instead of copying text.
  Register("ColourControl", [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    // RGB puts red in the lowest byte, so this is 0x4080FF, or 4227327. Taken as a text length it
    // is far beyond the caller's 8 bytes.
    if (m == WM_GETTEXT) return RGB(255, 128, 64);
    return DefWindowProcA(h, m, wp, lp);
  });
  HWND ctrl = Make("ColourControl", "abc", 0);
  char buf[8];
  // Filled with 'x' so that a zero in the last byte can only have been put there by the call.
  std::memset(buf, 'x', sizeof buf);
  int n = GetWindowTextA(ctrl, buf, sizeof buf);
  // The claimed length is cut to the buffer size less the terminator, 8 - 1 = 7, so a caller that
  // builds a string from it stays inside the buffer.
  EXPECT_EQ(n, 7);
  EXPECT_EQ(buf[7], '\0');
}

TEST_F(UserWindow, OwnerThreadAndProcess) {
  Register("Plain");
  HWND here = Make("Plain", "here", 0);
  HWND there = nullptr;
  DWORD there_thread = 0;
  std::thread t([&] {
    there = Make("Plain", "there", 0);
    // The id must be taken inside the thread that makes the window, since that thread is the
    // owner. The join below makes both values ready to read.
    there_thread = static_cast<DWORD>(gettid());
  });
  t.join();
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(here, &pid), static_cast<DWORD>(gettid()));
  EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
  // The window still exists and still names its creator, although that thread has ended. The
  // process pointer may be null.
  EXPECT_EQ(GetWindowThreadProcessId(there, nullptr), there_thread);
  EXPECT_NE(there_thread, static_cast<DWORD>(gettid()));
  // An unknown handle gives thread id 0.
  EXPECT_EQ(GetWindowThreadProcessId(reinterpret_cast<HWND>(0x99), &pid), 0u);
}

TEST_F(UserWindow, SizesAndPositions) {
  Register("Sized");
  Log& log = NewLog();
  HWND top = CreateWindowExA(0, "Sized", "t", WS_OVERLAPPEDWINDOW, 10, 20, 1024, 768, nullptr,
                             nullptr, nullptr, &log);
  HWND child = CreateWindowExA(0, "Static", "c", WS_CHILD, 5, 6, 100, 50, top,
                               reinterpret_cast<HMENU>(1), nullptr, nullptr);
  RECT r;
  ASSERT_TRUE(GetClientRect(top, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 768);
  ASSERT_TRUE(GetWindowRect(top, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  // The right and bottom edges are position plus size: 10 + 1024 = 1034 and 20 + 768 = 788.
  EXPECT_EQ(r.right, 1034);
  EXPECT_EQ(r.bottom, 788);
  ASSERT_TRUE(GetWindowRect(child, &r));
  // A child's position counts from its parent, while GetWindowRect answers in screen coordinates:
  // 10 + 5 = 15 and 20 + 6 = 26. The right edge is 15 + 100 = 115.
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.top, 26);
  EXPECT_EQ(r.right, 115);

  EXPECT_TRUE(MoveWindow(top, 0, 0, 640, 480, TRUE));
  GetClientRect(top, &r);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  // MoveWindow has already sent WM_SIZE by the time it returns, so the log holds the new size.
  EXPECT_EQ(LOWORD(log.last_size), 640);
  EXPECT_EQ(HIWORD(log.last_size), 480);
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 5);  // children move with their parent

  // SWP_NOSIZE makes the 1 by 1 size count for nothing. The width stays 640, which puts the right
  // edge at 50 + 640 = 690.
  EXPECT_TRUE(SetWindowPos(top, HWND_TOP, 50, 60, 1, 1, SWP_NOSIZE | SWP_NOZORDER));
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right, 690);
  EXPECT_TRUE(SetWindowPos(top, HWND_TOP, 0, 0, -5, 30, SWP_NOMOVE));
  GetClientRect(top, &r);
  EXPECT_EQ(r.right, 0);  // a negative size is empty
  EXPECT_EQ(r.bottom, 30);

  // CW_USEDEFAULT gives a usable top-level size.
  HWND def = CreateWindowExA(0, "Sized", "d", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  GetClientRect(def, &r);
  EXPECT_GT(r.right, 0);
  EXPECT_GT(r.bottom, 0);
  EXPECT_FALSE(GetClientRect(reinterpret_cast<HWND>(0x77), &r));
  EXPECT_FALSE(GetClientRect(top, nullptr));
}

TEST_F(UserWindow, EachWindowHasOneStableDeviceContext) {
  Register("GL");
  HWND a = Make("GL", "a", WS_VISIBLE);
  HWND b = Make("GL", "b", WS_VISIBLE);
  HDC da = GetDC(a);
  ASSERT_NE(da, nullptr);
  EXPECT_EQ(GetDC(a), da);
  EXPECT_EQ(GetWindowDC(a), da);
  EXPECT_NE(GetDC(b), da);
  EXPECT_EQ(WindowFromDC(GetDC(a)), a);
  EXPECT_EQ(WindowFromDC(GetDC(b)), b);
  EXPECT_EQ(ReleaseDC(a, da), 1);
  // The context belongs to a, so releasing it for b is refused with 0.
  EXPECT_EQ(ReleaseDC(b, da), 0);
  EXPECT_EQ(GetDC(a), da);  // released, still the same one

  HDC screen = GetDC(nullptr);
  EXPECT_NE(screen, nullptr);
  // The screen's context belongs to no window, so there is none to find, yet it can be released
  // like the others.
  EXPECT_EQ(WindowFromDC(screen), nullptr);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

  DestroyWindow(a);
  // Destroying the window cuts the link from its context, so an old HDC does not lead to a dead
  // window or to a later one.
  EXPECT_EQ(WindowFromDC(da), nullptr);
  EXPECT_EQ(GetDC(a), nullptr);
  HWND c = Make("GL", "c", 0);
  EXPECT_NE(c, a);  // handles are not reused
  EXPECT_NE(GetDC(c), da);
}

TEST_F(UserWindow, ShowCommands) {
  Register("Shown");
  struct Case {
    int cmd;
    BOOL visible;
    DWORD set;    // style bits expected set
    DWORD clear;  // style bits expected clear
  };
  const Case cases[] = {
      {SW_SHOW, TRUE, 0, 0},
      {SW_HIDE, FALSE, 0, 0},
      {SW_SHOWMINIMIZED, TRUE, WS_MINIMIZE, WS_MAXIMIZE},
      {SW_SHOWMAXIMIZED, TRUE, WS_MAXIMIZE, WS_MINIMIZE},
      {SW_RESTORE, TRUE, 0, WS_MINIMIZE | WS_MAXIMIZE},
      {SW_SHOWNA, TRUE, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh hidden window for each case keeps the style bits of one command from reaching the
    // next, and makes FALSE the expected previous visibility.
    HWND w = Make("Shown", "w", 0);
    EXPECT_FALSE(ShowWindow(w, c.cmd)) << c.cmd;  // was hidden
    EXPECT_EQ(IsWindowVisible(w), c.visible) << c.cmd;
    DWORD style = static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE));
    EXPECT_EQ(style & c.set, c.set) << c.cmd;
    EXPECT_EQ(style & c.clear, 0u) << c.cmd;
    // ShowWindow returns the visibility from before the call, so this second call reports what the
    // tested command left behind. A minimized window counts as visible.
    EXPECT_EQ(ShowWindow(w, SW_SHOW), c.visible) << c.cmd;  // the previous visibility
    DestroyWindow(w);
  }
  HWND w = Make("Shown", "w", WS_VISIBLE);
  // An unknown command returns FALSE and changes nothing, although the window is visible.
  EXPECT_FALSE(ShowWindow(w, 99));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_FALSE(ShowWindow(reinterpret_cast<HWND>(0x55), SW_SHOW));
}

TEST_F(UserWindow, WindowValues) {
  // The 16 extra bytes give room for two pointer-sized values, at offsets 0 and 8.
  Register("Values", DefWindowProcA, 16);
  HWND w = Make("Values", "v", WS_VISIBLE);
  // The setter returns the previous value, here 0. The new one needs more than 32 bits, so a cut
  // to 32 bits would show when it is read back.
  EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 0x12345678abcLL), 0);
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 0x12345678abcLL);
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&DefWindowProcA));
  EXPECT_NE(GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE, 0);
  // Extra bytes: in range they keep values, past the end they do not exist.
  EXPECT_EQ(SetWindowLongPtrA(w, 8, -42), 0);
  EXPECT_EQ(GetWindowLongPtrA(w, 8), -42);
  // The 64-bit -42 is 0xFFFFFFFFFFFFFFD6. With the low half stored first, bytes 12 to 15 are all
  // ones, which reads as -1 in 32 bits.
  EXPECT_EQ(SetWindowLongA(w, 12, 7), -1);  // the upper half of -42
  EXPECT_EQ(GetWindowLongA(w, 12), 7);
  // Eight bytes from offset 9 would end at 17, past the 16 that exist, so the read gives 0. Offset
  // 16 is already past the end for both widths.
  EXPECT_EQ(GetWindowLongPtrA(w, 9), 0);
  EXPECT_EQ(SetWindowLongPtrA(w, 16, 1), 0);
  EXPECT_EQ(GetWindowLongA(w, 16), 0);
  // Clearing WS_VISIBLE through the style hides the window.
  SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) & ~WS_VISIBLE);
  EXPECT_FALSE(IsWindowVisible(w));
  // Child ids and parents.
  HWND child = Make("Static", "c", WS_CHILD, nullptr, w, 368);
  EXPECT_EQ(GetWindowLongPtrA(child, GWLP_ID), 368);
  EXPECT_EQ(GetDlgCtrlID(child), 368);
  EXPECT_EQ(GetParent(child), w);
  EXPECT_EQ(GetParent(w), nullptr);
  EXPECT_TRUE(IsChild(w, child));
  EXPECT_FALSE(IsChild(child, w));
}

TEST_F(UserWindow, SubclassingThroughTheWindowProcedure) {
  Register("Base");
  HWND w = Make("Base", "base", 0);
  // Static because the replacement procedure is a lambda without captures and can reach no locals.
  // The counter is set to zero again before use.
  static WNDPROC previous;
  static int seen;
  seen = 0;
  // Setting GWLP_WNDPROC returns the procedure it replaces, which the new one needs for passing
  // messages on. The unary plus turns the lambda into a function pointer that can be cast.
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_USER + 1) ++seen;
        return CallWindowProcA(previous, h, m, wp, lp);
      })));
  EXPECT_EQ(previous, &LogProc);
  SendMessageA(w, WM_USER + 1, 0, 0);
  EXPECT_EQ(seen, 1);
  // GetWindowTextA asks the window's procedure, so the question passes through the new one to
  // LogProc and on to the default handling.
  EXPECT_EQ(Title(w), "base");  // the old procedure still answers
}

TEST_F(UserWindow, ActivationAndFocus) {
  Register("Act");
  Log& main_log = NewLog();
  Log& game_log = NewLog();
  HWND main = Make("Act", "main", WS_VISIBLE, &main_log);
  EXPECT_EQ(GetForegroundWindow(), main);
  HWND game = Make("Act", "game", 0, &game_log);
  EXPECT_EQ(GetForegroundWindow(), main);  // a hidden window does not take it
  EXPECT_TRUE(SetForegroundWindow(game));
  EXPECT_EQ(GetForegroundWindow(), game);
  EXPECT_EQ(GetFocus(), game);
  // The wParam of WM_KILLFOCUS names the window that gains the focus.
  EXPECT_EQ(main_log.activation.back(),
            (std::pair<UINT, WPARAM>{WM_KILLFOCUS, reinterpret_cast<WPARAM>(game)}));
  // Guards the index below. WM_ACTIVATE has to come first, ahead of the focus message.
  ASSERT_GE(game_log.activation.size(), 2u);
  EXPECT_EQ(game_log.activation[0], (std::pair<UINT, WPARAM>{WM_ACTIVATE, WA_ACTIVE}));
  EXPECT_TRUE(SetForegroundWindow(game));  // again: harmless
  EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(0x42)));

  // Focus on a child of another window brings that window forward.
  HWND edit = Make("Edit", "", WS_CHILD | WS_VISIBLE, nullptr, main, 3);
  // SetFocus returns the window that had the focus before, here game.
  EXPECT_EQ(SetFocus(edit), game);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(GetForegroundWindow(), main);

  // The foreground window going away hands over to the latest visible one.
  ShowWindow(game, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), game);
  ShowWindow(game, SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), main);
  DestroyWindow(main);
  // The child edit goes together with main, and game is still hidden, so no window is left to take
  // the foreground or the focus.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(UserWindow, HookFollowsTheWindow) {
  Register("Hooked");
  HWND w = Make("Hooked", "h", 0);
  struct Seen {
    std::vector<win::WindowEvent> events;
    bool valid_when_destroyed = false;
  } seen;
  ASSERT_TRUE(win::SetWindowHook(w, [](HWND h, win::WindowEvent e, void* ctx) {
    auto* s = static_cast<Seen*>(ctx);
    s->events.push_back(e);
    // The hook is told while the handle is still valid, so it can still use the window to release
    // what it tied to it.
    if (e == win::WindowEvent::Destroyed) s->valid_when_destroyed = IsWindow(h);
  }, &seen));
  ShowWindow(w, SW_SHOW);
  ShowWindow(w, SW_SHOW);  // no change, no event
  // The window was made at 0, 0 with 320 by 200, so this call changes just the size and the next
  // one just the position. Each therefore gives a single event.
  MoveWindow(w, 0, 0, 800, 600, TRUE);
  MoveWindow(w, 3, 4, 800, 600, TRUE);
  SetWindowTextA(w, "new");
  ShowWindow(w, SW_HIDE);
  DestroyWindow(w);
  using E = win::WindowEvent;
  EXPECT_EQ(seen.events, (std::vector<E>{E::Shown, E::Resized, E::Moved, E::TitleChanged,
                                         E::Hidden, E::Destroyed}));
  EXPECT_TRUE(seen.valid_when_destroyed);
  // The window is gone by now, so no hook can be set on it.
  EXPECT_FALSE(win::SetWindowHook(w, nullptr, nullptr));
}

TEST_F(UserWindow, DestroyingAParentDestroysItsChildrenAndOwnedWindows) {
  Register("Family");
  Log& parent_log = NewLog();
  Log& child_log = NewLog();
  Log& owned_log = NewLog();
  HWND parent = Make("Family", "p", WS_VISIBLE, &parent_log);
  HWND child = Make("Family", "c", WS_CHILD, &child_log, parent, 5);
  // Without WS_CHILD the parent argument makes parent the owner of a top-level window. GetParent
  // reports an owner for a popup as well.
  HWND owned = Make("Family", "o", WS_POPUP, &owned_log, parent);
  EXPECT_EQ(GetParent(owned), parent);
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(owned));
  // Child and owned window go through their own procedures to the final WM_NCDESTROY, so cleanup
  // done there also runs when just the parent is destroyed.
  EXPECT_EQ(child_log.messages.back(), static_cast<UINT>(WM_NCDESTROY));
  EXPECT_EQ(owned_log.messages.back(), static_cast<UINT>(WM_NCDESTROY));
  // WM_CLOSE through the default procedure destroys too.
  HWND w = Make("Family", "w", 0);
  SendMessageA(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
}

}  // namespace
