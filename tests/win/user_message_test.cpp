// Message queues: posting, peeking, filters, the quit message, key messages
// for the foreground window, and queues that belong to threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win/user.h"

namespace {

// Runs the message queue through the calls a program makes, and checks what comes back. Every test
// begins with reset window state and one registered class, makes its windows with Make and calls
// Drain, so that messages left by creation do not mix with those under test. Messages then go in
// through PostMessageA, PostQuitMessage, TranslateMessage or win::PostKeyMessage and come out
// through PeekMessageA or GetMessageA. Some go on to Proc through DispatchMessageA. Proc notes
// what it sees in a list shared by the whole run.
class UserMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    win::ResetUserState();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "Queue";
    RegisterClassA(&wc);
    // The list is a function static that outlives the fixture, so messages noted by an earlier
    // test must go before a test counts its own.
    received().clear();
  }
  void TearDown() override { win::ResetUserState(); }

  struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wp;
    LPARAM lp;
  };
  static std::vector<Received>& received() {
    static std::vector<Received> r;
    return r;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    // WM_KEYDOWN is 0x100, so this takes in the key messages and the WM_USER range, and leaves out
    // creation, size and focus messages, whose numbers are lower.
    if (m >= WM_KEYDOWN || m == WM_CLOSE) received().push_back({h, m, wp, lp});
    if (m == WM_USER + 5) return static_cast<LRESULT>(wp * 2);
    return DefWindowProcA(h, m, wp, lp);
  }
  // CreateWindowExA takes a child's id in the menu argument. For a top-level window that argument
  // is a menu handle, so id stays 0 there.
  static HWND Make(DWORD style = WS_VISIBLE, HWND parent = nullptr, int id = 0) {
    return CreateWindowExA(0, "Queue", "q", style, 0, 0, 100, 100, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  static void Drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

TEST_F(UserMessages, PostedMessagesArePeekedThenDispatched) {
  HWND w = Make();
  Drain();
  ASSERT_TRUE(PostMessageA(w, WM_USER + 5, 21, 7));
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // still there
  EXPECT_EQ(m.wParam, 21u);
  EXPECT_EQ(m.lParam, 7);
  EXPECT_EQ(DispatchMessageA(&m), 42);  // the procedure's own result
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  // A handle that names no window makes a post fail, while a send returns 0 instead of the
  // procedure's doubled value.
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x1357), WM_USER, 0, 0));
  EXPECT_EQ(SendMessageA(w, WM_USER + 5, 4, 0), 8);
  EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(0x1357), WM_USER + 5, 4, 0), 0);
}

TEST_F(UserMessages, FiltersByWindowAndRange) {
  HWND a = Make();
  HWND b = Make();
  HWND a_child = Make(WS_CHILD, a, 9);
  Drain();
  PostMessageA(a, WM_USER + 1, 0, 0);
  PostMessageA(b, WM_USER + 2, 0, 0);
  PostMessageA(a_child, WM_USER + 3, 0, 0);
  PostMessageA(nullptr, WM_USER + 4, 0, 0);  // a thread message
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  // A handle of -1 selects messages posted to no window. The messages for a and a_child are ahead
  // in the queue and must be passed over without being lost.
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 4));
  EXPECT_EQ(m.hwnd, nullptr);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a_child);
  ASSERT_TRUE(PeekMessageA(&m, a, 0, 0, PM_REMOVE));  // a's own and its children's
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UserMessages, GetMessageNeverWaits) {
  HWND w = Make();
  Drain();
  PostMessageA(w, WM_USER, 0, 0);
  PostQuitMessage(7);
  MSG m;
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  // The quit message comes after everything posted before it.
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
  // An empty queue ends the loop instead of blocking a headless run.
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  // The error result is -1, which is distinct from the FALSE that means quit. A loop that tests
  // just for nonzero would run on after it.
  EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(0x2468), 0, 0), -1);
}

TEST_F(UserMessages, TranslateTurnsKeysIntoCharacters) {
  HWND w = Make();
  Drain();
  struct Case {
    UINT message;
    WPARAM key;
    BOOL translated;
    UINT char_message;  // 0: no character posted
    WPARAM ch;
  };
  const Case cases[] = {
      {WM_KEYDOWN, 'A', TRUE, WM_CHAR, 'a'},
      {WM_KEYDOWN, '7', TRUE, WM_CHAR, '7'},
      {WM_KEYDOWN, 0x0D, TRUE, WM_CHAR, '\r'},
      {WM_SYSKEYDOWN, 'X', TRUE, WM_SYSCHAR, 'x'},
      {WM_KEYDOWN, 0x70, TRUE, 0, 0},   // F1 has no character
      {WM_KEYUP, 'A', TRUE, 0, 0},      // releases give none
      {WM_USER, 'A', FALSE, 0, 0},      // not a key message
  };
  for (const Case& c : cases) {
    MSG in{};
    in.hwnd = w;
    in.message = c.message;
    in.wParam = c.key;
    // The result tells whether the message was a key message, not whether a character was posted:
    // F1 and the release of A return TRUE and post nothing.
    EXPECT_EQ(TranslateMessage(&in), c.translated) << c.key;
    MSG out;
    BOOL got = PeekMessageA(&out, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(got, c.char_message != 0) << c.key;
    if (got) {
      EXPECT_EQ(out.message, c.char_message);
      EXPECT_EQ(out.wParam, c.ch);
      EXPECT_EQ(out.hwnd, w);
    }
  }
}

TEST_F(UserMessages, QueuesBelongToTheWindowsThread) {
  HWND w = Make();
  Drain();
  // Starts as true so that the thread's empty peek has to change it.
  bool other_saw = true;
  std::thread t([&] {
    PostMessageA(w, WM_USER + 9, 1, 2);
    MSG m;
    other_saw = PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
  });
  // The join makes both the post and the write to other_saw complete before this thread looks at
  // them.
  t.join();
  EXPECT_FALSE(other_saw);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 9));
}

TEST_F(UserMessages, AFullQueueRefusesMore) {
  HWND w = Make();
  Drain();
  // The bound of 20000 ends the loop even if no post is refused. Drain ran first because leftover
  // messages would take up room and lower the count.
  int accepted = 0;
  while (accepted < 20000 && PostMessageA(w, WM_USER, 0, 0)) ++accepted;
  EXPECT_EQ(accepted, 10000);
  // A destroyed window's messages leave with it.
  DestroyWindow(w);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UserMessages, KeyMessagesGoToTheFocus) {
  EXPECT_FALSE(win::PostKeyMessage('A', 0x1E, false, false));  // nothing in front
  HWND main = Make();
  HWND game = Make();
  HWND edit = Make(WS_CHILD | WS_VISIBLE, main, 2);
  // The visible top-level window made last is in front. Making the child edit afterwards does not
  // change that.
  ASSERT_EQ(GetForegroundWindow(), game);
  Drain();

  struct Case {
    UINT vk;
    bool up, alt;
    UINT message;
  };
  const Case cases[] = {
      {'A', false, false, WM_KEYDOWN},
      {'A', true, false, WM_KEYUP},
      {0x12, false, false, WM_SYSKEYDOWN},  // Alt itself
      {'X', false, true, WM_SYSKEYDOWN},    // any key with Alt held
      {0x12, true, false, WM_SYSKEYUP},
      {0x79, false, false, WM_SYSKEYDOWN},  // F10
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(win::PostKeyMessage(c.vk, 0x38, c.up, c.alt));
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.hwnd, game);
    EXPECT_EQ(m.message, c.message) << c.vk;
    EXPECT_EQ(m.wParam, c.vk);
    // The low 16 bits hold the repeat count, bits 16 to 23 the scan code, bit 29 the Alt state and
    // bit 31 the release. X with Alt held has 0x20380001 in these fields.
    const DWORD lp = static_cast<DWORD>(m.lParam);
    EXPECT_EQ(lp & 0xFFFF, 1u);
    EXPECT_EQ((lp >> 16) & 0xFF, 0x38u);
    EXPECT_EQ((lp >> 31) & 1, c.up ? 1u : 0u);
    EXPECT_EQ((lp >> 29) & 1, c.alt ? 1u : 0u);
    DispatchMessageA(&m);
  }
  EXPECT_EQ(received().size(), std::size(cases));

  // With the focus on a control, the control gets the keys.
  SetFocus(edit);
  ASSERT_TRUE(win::PostKeyMessage('B', 0x30, false, false));
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  // The key follows the focus to edit, a child of main, although game was in front until SetFocus.
  EXPECT_EQ(m.hwnd, edit);
}

}  // namespace
