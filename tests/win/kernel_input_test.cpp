// Key state, the clipboard with global memory, message boxes and the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "kernel_test_util.h"

namespace {

// Exercises Win32 input, clipboard, memory, message box and command line calls, checking return
// values and last-error codes, with win:: helpers setting or reading the state behind them. The
// key tests read through State, which turns the signed result into a WORD so that it compares with
// values such as 0x8001. Clipboard text travels through CopyText and PasteText, which pass global
// memory blocks and open and close the clipboard themselves. Key state, the message box log and
// the command line outlive a single call, so tests reset or restore them.
WORD State(int vk) { return static_cast<WORD>(GetAsyncKeyState(vk)); }

class Keys : public ::testing::Test {
 protected:
  void SetUp() override { win::ResetKeyState(); }
  // A test may end with a key still down, as 'K' is after the SendInput test, so the state is also
  // reset afterwards.
  void TearDown() override { win::ResetKeyState(); }
};

// The rows depend on their order, because a query clears the low bit: a press reads 0x8001, the
// next query 0x8000, and a repeat while held sets the bit again.
TEST_F(Keys, DownBitAndPressedSinceTheLastQuery) {
  struct Step {
    const char* what;
    int down;  // -1: no change
    // 0xFFFF marks a row that must not query, since asking there would use up the low bit that the
    // following row expects.
    WORD expect;
  } steps[] = {
      {"up", -1, 0x0000},
      {"press", 1, 0x8001},
      {"held, asked again", -1, 0x8000},
      {"repeat while held", 1, 0x8001},
      {"release", 0, 0x0000},
      {"press and release between queries", 1, 0xFFFF},
      {"... then asked", 0, 0x0001},
      {"asked again", -1, 0x0000},
  };
  for (const Step& s : steps) {
    if (s.down >= 0) win::SetKeyDown('Q', s.down != 0);
    if (s.expect == 0xFFFF) continue;  // no query at this step
    EXPECT_EQ(State('Q'), s.expect) << s.what;
  }
  EXPECT_EQ(State('W'), 0);  // other keys untouched
  EXPECT_EQ(State(0), 0);
  EXPECT_EQ(State(256), 0);
  EXPECT_EQ(State(-5), 0);
}

TEST_F(Keys, GenericModifiersFollowEitherSide) {
  win::SetKeyDown(VK_RCONTROL, true);
  // The generic code keeps its own pressed bit, so the first query reads 0x8001 and the second
  // 0x8000, although only the right key was pressed.
  EXPECT_EQ(State(VK_CONTROL), 0x8001);
  EXPECT_EQ(State(VK_CONTROL), 0x8000);
  EXPECT_EQ(State(VK_LCONTROL), 0x0000);
  win::SetKeyDown(VK_RCONTROL, false);
  EXPECT_EQ(State(VK_CONTROL), 0x0000);
  win::SetKeyDown(VK_SHIFT, true);
  EXPECT_EQ(State(VK_SHIFT) & 0x8000, 0x8000);
}

TEST_F(Keys, KeyStateTogglesAndSyntheticInput) {
  // The low bit of GetKeyState is a toggle that flips on each press and not on release: the first
  // press leaves 1, the second returns it to 0 with the down bit set.
  win::SetKeyDown(VK_CAPITAL, true);
  win::SetKeyDown(VK_CAPITAL, false);
  EXPECT_EQ(static_cast<WORD>(GetKeyState(VK_CAPITAL)), 0x0001);
  win::SetKeyDown(VK_CAPITAL, true);
  EXPECT_EQ(static_cast<WORD>(GetKeyState(VK_CAPITAL)), 0x8000);
  win::SetKeyDown(VK_CAPITAL, false);

  keybd_event(VK_MENU, 0, 0, 0);
  EXPECT_EQ(State(VK_MENU), 0x8001);
  keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
  EXPECT_EQ(State(VK_MENU), 0x0000);

  INPUT in[3] = {};
  in[0].type = INPUT_KEYBOARD;
  in[0].ki.wVk = VK_F1;
  in[1].type = INPUT_KEYBOARD;
  in[1].ki.wVk = 'K';
  in[2].type = INPUT_KEYBOARD;
  in[2].ki.wVk = VK_F1;
  in[2].ki.dwFlags = KEYEVENTF_KEYUP;
  EXPECT_EQ(SendInput(3, in, sizeof(INPUT)), 3u);
  // F1 went down and up with no query between, so only the low bit remains; VK_MENU above was
  // queried while down and reads 0 after release.
  EXPECT_EQ(State(VK_F1), 0x0001);
  EXPECT_EQ(State('K'), 0x8001);
  // The size argument must equal sizeof(INPUT); four bytes less and no event is inserted.
  EXPECT_EQ(SendInput(1, in, sizeof(INPUT) - 4), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

LRESULT CALLBACK QuietProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

TEST_F(Keys, KeysReachTheForegroundWindowAsMessages) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = QuietProc;
  wc.lpszClassName = "KernelKeyTest";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "KernelKeyTest", "keys", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // Must come before the key events, which are delivered to the window in the foreground at that
  // time.
  SetForegroundWindow(w);
  win::SetKeyDown('A', true);
  keybd_event('A', 0x1E, KEYEVENTF_KEYUP, 0);
  MSG m;
  // The message range used below also covers WM_CHAR, but without TranslateMessage none is posted,
  // so exactly two messages are expected.
  std::vector<std::pair<UINT, WPARAM>> got;
  while (PeekMessageA(&m, w, WM_KEYDOWN, WM_SYSKEYUP, PM_REMOVE)) got.emplace_back(m.message, m.wParam);
  EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}}));
  DestroyWindow(w);
  UnregisterClassA("KernelKeyTest", nullptr);
}

// The way the menus copy text: moveable memory handed to the clipboard.
void CopyText(const char* text) {
  // CF_TEXT data ends with a null, so the terminator is counted and copied too.
  const std::size_t n = std::strlen(text) + 1;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, n);
  std::memcpy(GlobalLock(g), text, n);
  GlobalUnlock(g);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  // On success the clipboard owns the block, so it is not freed here.
  ASSERT_EQ(SetClipboardData(CF_TEXT, g), g);
  ASSERT_TRUE(CloseClipboard());
}

std::string PasteText() {
  if (!OpenClipboard(nullptr)) return "<not opened>";
  HANDLE h = GetClipboardData(CF_TEXT);
  // The text is copied while the block is locked and the clipboard open, as the handle still
  // belongs to the clipboard and must not be freed.
  std::string text = h ? static_cast<const char*>(GlobalLock(h)) : "<none>";
  if (h) GlobalUnlock(h);
  CloseClipboard();
  return text;
}

TEST(Clipboard, HoldsTextUntilEmptied) {
  CopyText("Sub Init()\n  xJIX.Lights = 1\nEnd Sub");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(PasteText(), "Sub Init()\n  xJIX.Lights = 1\nEnd Sub");
  CopyText("second");  // replaces, freeing the first block
  EXPECT_EQ(PasteText(), "second");

  EXPECT_EQ(SetClipboardData(CF_TEXT, GlobalAlloc(GMEM_FIXED, 1)), nullptr);  // not open
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
  EXPECT_FALSE(CloseClipboard());
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Starts true so that only a refusal in the thread can turn it false; the join completes before
  // the value is read.
  bool other_opened = true;
  std::thread([&] { other_opened = OpenClipboard(nullptr); }).join();
  EXPECT_FALSE(other_opened);  // one opener at a time
  // Text is held as CF_TEXT at this point, and no Unicode form is expected to be derived from it.
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(PasteText(), "<none>");
}

TEST(GlobalMemory, MoveableAndFixedBlocks) {
  HGLOBAL m = GlobalAlloc(GHND, 16);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GlobalSize(m), 16u);
  auto* p = static_cast<unsigned char*>(GlobalLock(m));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), m);  // a handle, not the address
  EXPECT_EQ(p[15], 0);
  std::memcpy(p, "0123456789abcdef", 16);
  // Locks are counted: after two, the first unlock returns true and the second false. False alone
  // is ambiguous, so the last error separates reaching zero from a block that was not locked.
  EXPECT_EQ(GlobalLock(m), p);
  EXPECT_TRUE(GlobalUnlock(m));   // still locked once
  EXPECT_FALSE(GlobalUnlock(m));  // now unlocked
  EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(m));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
  ASSERT_EQ(GlobalReAlloc(m, 1 << 20, GMEM_MOVEABLE), m);  // the handle stays
  EXPECT_EQ(GlobalSize(m), 1u << 20);
  // Resizing may move the data, so the pointer is fetched again; the first 16 bytes must survive.
  p = static_cast<unsigned char*>(GlobalLock(m));
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
  EXPECT_EQ(p[(1 << 20) - 1], 0);
  GlobalUnlock(m);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(m), nullptr);
  EXPECT_EQ(GlobalFree(m), m);  // twice: refused
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalSize(m), 0u);

  HGLOBAL f = GlobalAlloc(GPTR, 8);
  EXPECT_EQ(GlobalLock(f), f);  // fixed: the handle is the address
  EXPECT_EQ(GlobalReAlloc(f, 64, 0), nullptr);  // cannot grow in place without leave to move
  // The refused call left f valid, so it can be resized again, and from here only the returned
  // handle may be used.
  HGLOBAL moved = GlobalReAlloc(f, 64, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalSize(moved), 64u);
  EXPECT_EQ(GlobalFree(moved), nullptr);
  EXPECT_NE(GlobalAlloc(GMEM_FIXED, 0), nullptr);
}

TEST(MessageBoxes, AreLoggedAndAnsweredWithoutWaiting) {
  win::ClearMessageBoxLog();
  // Each box is answered with its first button: OK, Yes, then Retry.
  EXPECT_EQ(MessageBoxA(nullptr, "detour err: 9", "dbg::MessageBox", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"wide \u00e9", nullptr, MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, "c", MB_RETRYCANCEL), IDRETRY);
  auto log = win::MessageBoxLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].caption, "dbg::MessageBox");
  EXPECT_EQ(log[0].text, "detour err: 9");
  EXPECT_EQ(log[0].type, UINT(MB_OK));
  // A null caption is logged as "Error" and a null text as an empty string; wide text is stored as
  // UTF-8, so U+00E9 becomes the bytes C3 A9.
  EXPECT_EQ(log[1].caption, "Error");
  EXPECT_EQ(log[1].text, "wide \xc3\xa9");
  EXPECT_EQ(log[2].text, "");
  win::ClearMessageBoxLog();
  EXPECT_TRUE(win::MessageBoxLog().empty());
}

TEST(CommandLine, DefaultsToTheArgumentsAndCanBeSet) {
  const std::string initial = GetCommandLineA();
  EXPECT_NE(initial.find("win_kernel_input_test"), std::string::npos);
  const char* before = GetCommandLineA();
  // The quotes and the trailing space must come back unchanged in both the narrow and wide forms.
  win::SetCommandLine("pinball-host /play \"C:\\Tables\\My Table.fpt\" /opengldbg ");
  EXPECT_STREQ(GetCommandLineA(), "pinball-host /play \"C:\\Tables\\My Table.fpt\" /opengldbg ");
  EXPECT_EQ(std::wstring(GetCommandLineW()), L"pinball-host /play \"C:\\Tables\\My Table.fpt\" /opengldbg ");
  EXPECT_EQ(std::string(before), initial);  // an earlier pointer still reads its text
  win::SetCommandLine(initial);
}

}  // namespace
