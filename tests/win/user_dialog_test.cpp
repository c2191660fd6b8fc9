// Dialogs: a dialog with the colour control 368, the scripted file and colour
// dialogs, and the interceptions that JIX attaches to these calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "detours.h"
#include "win/user.h"

namespace {

// Exercises the dialog item calls and the colour and file dialogs, which answer from a script
// instead of showing a window. The fixture builds a dialog with a label and a colour control; the
// tests queue answers, make the call, then compare the result with the record kept of the last
// call. The second half attaches replacement functions through Detours and repeats the calls to
// see them rerouted. Those attachments and the variables behind them are process-wide, so a test
// that attaches must also detach.
constexpr UINT kSetColour = 0x467;
constexpr int kColourControl = 368;

class UserDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    win::ResetUserState();
    WNDCLASSA wc{};
    wc.lpszClassName = "ColourButton";
    // Reserves one pointer-sized slot in each window; the procedure stores the colour there at
    // offset 0.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      // The host's control keeps a colour and answers WM_GETTEXT with it.
      if (m == kSetColour) {
        SetWindowLongPtrA(h, 0, lp);
        return 1;
      }
      // The return value is the colour itself, not a text length, and the caller's buffer is left
      // untouched.
      if (m == WM_GETTEXT) return GetWindowLongPtrA(h, 0);
      return DefWindowProcA(h, m, wp, lp);
    };
    RegisterClassA(&wc);
    dialog = CreateWindowExA(0, "#32770", "Element", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                             nullptr, nullptr, nullptr, nullptr);
    CreateWindowExA(0, "Static", "Colour", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, dialog,
                    reinterpret_cast<HMENU>(100), nullptr, nullptr);
    // For a child window the menu argument carries the control id, which is what GetDlgItem
    // searches for.
    control = CreateWindowExA(0, "ColourButton", "", WS_CHILD | WS_VISIBLE, 60, 0, 50, 20, dialog,
                              reinterpret_cast<HMENU>(kColourControl), nullptr, nullptr);
  }
  void TearDown() override { win::ResetUserState(); }

  HWND dialog = nullptr;
  HWND control = nullptr;
};

// The host's image filter, four pairs closed by an empty text.
const char kHostFilter[] =
    "All Image Files\0*.bmp;*.jpg;*.tga;\0"
    "Windows or OS/2 Bitmap (*.bmp)\0*.bmp\0"
    "Jpeg (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0"
    "TrueVision Targa (*.tga)\0*.tga\0";  // the literal's own NUL ends the list

// The structure keeps the caller's buffer pointer, so the buffer must outlive it. The size counts
// the closing NUL.
OPENFILENAMEA OpenArgs(char* file, DWORD size) {
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = kHostFilter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = size;
  ofn.lpstrTitle = "Import Image";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  return ofn;
}

TEST_F(UserDialog, ControlIsFoundByIdAndAnswersMessages) {
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(GetDlgItem(dialog, kColourControl), control);
  EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
  // A handle that names no window gives null, just as an unknown id does.
  EXPECT_EQ(GetDlgItem(reinterpret_cast<HWND>(0x246), kColourControl), nullptr);
  EXPECT_EQ(GetDlgCtrlID(control), kColourControl);
  EXPECT_EQ(SendMessageA(control, kSetColour, 0, RGB(10, 20, 30)), 1);
  EXPECT_EQ(SendMessageA(control, WM_GETTEXT, 0, 0), static_cast<LRESULT>(RGB(10, 20, 30)));
  // Dialog item texts.
  EXPECT_TRUE(SetDlgItemTextA(dialog, 100, "Colour:"));
  char buf[16];
  // Seven characters are counted; the closing NUL is not.
  EXPECT_EQ(GetDlgItemTextA(dialog, 100, buf, sizeof buf), 7u);
  EXPECT_STREQ(buf, "Colour:");
  EXPECT_EQ(GetDlgItemTextA(dialog, 555, buf, sizeof buf), 0u);
  // The buffer still held "Colour:" from the read before, so a missing item has to clear it as
  // well as return 0.
  EXPECT_STREQ(buf, "");
}

TEST_F(UserDialog, ChooseColourReturnsTheScriptedAnswers) {
  COLORREF custom[16] = {};
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = dialog;
  cc.rgbResult = RGB(1, 2, 3);
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;

  // Answers are used up in the order queued: first green, then a cancel.
  win::ScriptChooseColor(RGB(0, 255, 0));
  win::ScriptChooseColor(std::nullopt);
  EXPECT_TRUE(ChooseColorA(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(0, 255, 0));
  win::ChooseColorCall last = win::LastChooseColor();
  EXPECT_EQ(last.calls, 1);
  // The record holds the colour passed in, although the call has since overwritten rgbResult with
  // the answer.
  EXPECT_EQ(last.initial, RGB(1, 2, 3));
  EXPECT_EQ(last.flags, static_cast<DWORD>(CC_RGBINIT | CC_FULLOPEN));
  EXPECT_EQ(last.owner, dialog);

  EXPECT_FALSE(ChooseColorA(&cc));  // the scripted cancel
  EXPECT_EQ(cc.rgbResult, RGB(0, 255, 0));
  // A cancel and a failure both return FALSE; an extended error of zero marks the cancel.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_FALSE(ChooseColorA(&cc));  // nothing scripted: cancelled
  EXPECT_EQ(win::LastChooseColor().calls, 3);

  cc.lStructSize = 8;
  // With an answer waiting, the FALSE below must come from the wrong structure size and not from
  // an empty script.
  win::ScriptChooseColor(RGB(9, 9, 9));
  EXPECT_FALSE(ChooseColorA(&cc));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  EXPECT_FALSE(ChooseColorA(nullptr));
}

TEST_F(UserDialog, OpenFileNameReturnsTheScriptedPathAndKeepsTheFilter) {
  char file[MAX_PATH] = "";
  char title[32] = "";
  OPENFILENAMEA ofn = OpenArgs(file, sizeof file);
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  win::ScriptOpenFileName(std::string("C:\\Images\\ball.v2.gif"));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_STREQ(file, "C:\\Images\\ball.v2.gif");
  // "C:\Images\" is 10 characters long, so the name starts at 10. The extension follows the last
  // dot, at 17, and not the one in "ball.v2".
  EXPECT_EQ(ofn.nFileOffset, 10);
  EXPECT_EQ(ofn.nFileExtension, 18);
  EXPECT_STREQ(title, "ball.v2.gif");

  win::OpenFileNameCall last = win::LastOpenFileName();
  EXPECT_EQ(last.calls, 1);
  EXPECT_TRUE(last.has_filter);
  // The explicit length is needed because the list has NULs inside; built from the pointer alone,
  // the string would stop after the first text.
  EXPECT_EQ(last.filter, std::string(kHostFilter, sizeof kHostFilter));
  EXPECT_EQ(last.filter.size(), 135u + 2u);  // the texts, then the closing pair
  EXPECT_EQ(last.title, "Import Image");
  EXPECT_EQ(last.flags, static_cast<DWORD>(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY));

  // A name without an extension points its extension at the end.
  win::ScriptOpenFileName(std::string("C:\\dir.d\\README"));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  // "C:\dir.d\" takes 9 characters and README 6 more, so the extension points at 15, the closing
  // NUL. The dot in the folder name must not count.
  EXPECT_EQ(ofn.nFileOffset, 9);
  EXPECT_EQ(ofn.nFileExtension, 15);
}

TEST_F(UserDialog, OpenFileNameFailures) {
  char small[8];
  OPENFILENAMEA ofn = OpenArgs(small, sizeof small);
  // Too small: the size needed goes into the first two bytes.
  win::ScriptOpenFileName(std::string("C:\\a\\long-name.bmp"));
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  WORD need;
  // Copied out because the buffer is an array of char, with no promise of alignment for a WORD.
  std::memcpy(&need, small, sizeof need);
  // The path has 18 characters, and its NUL makes 19.
  EXPECT_EQ(need, 19);
  // Cancelled, scripted or not.
  win::ScriptOpenFileName(std::nullopt);
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  // The call before left FNERR_BUFFERTOOSMALL, so this also shows that a cancel clears the earlier
  // error.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  // A wrong structure size, and no filter at all.
  ofn.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = nullptr;
  win::ClearDialogScripts();
  GetOpenFileNameA(&ofn);
  EXPECT_FALSE(win::LastOpenFileName().has_filter);
  // This test has made five calls and the count expected is four, so a failed call is not always
  // recorded. Clearing the scripts does not restart the count.
  EXPECT_EQ(win::LastOpenFileName().calls, 4);
}

// ---- interceptions, attached the way JIX attaches them

using ShowWindowFn = BOOL (*)(HWND, int);
using GetDlgItemFn = HWND (*)(HWND, int);
using SendMessageFn = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using ChooseColorFn = BOOL (*)(LPCHOOSECOLORA);
using OpenFileNameFn = BOOL (*)(LPOPENFILENAMEA);

// Each pointer starts at the public function. Attaching rewrites it to lead to the original code,
// so a replacement must call through it; calling the plain name would come back to the
// replacement.
ShowWindowFn Real_ShowWindow = ShowWindow;
GetDlgItemFn Real_GetDlgItem = GetDlgItem;
SendMessageFn Real_SendMessageA = SendMessageA;
ChooseColorFn Real_ChooseColorA = ChooseColorA;
OpenFileNameFn Real_GetOpenFileNameA = GetOpenFileNameA;

// The replacements must have exactly the signatures of the calls they stand in for, so what they
// remember lives in these globals, and the test has to reset them.
bool first_show_seen = false;
HWND colour_control = nullptr;
COLORREF chosen = 0;
int routed_sends = 0;

BOOL Routed_ShowWindow(HWND h, int cmd) {
  // Other commands pass unchanged and do not use up the one time that SW_SHOW is turned into
  // SW_HIDE.
  if (cmd == SW_SHOW && !first_show_seen) {
    first_show_seen = true;
    cmd = SW_HIDE;
  }
  return Real_ShowWindow(h, cmd);
}
HWND Routed_GetDlgItem(HWND dlg, int id) {
  HWND h = Real_GetDlgItem(dlg, id);
  // Stored even when the lookup fails, so a failed lookup of this id forgets the earlier control.
  if (id == kColourControl) colour_control = h;
  return h;
}
LRESULT Routed_SendMessageA(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  ++routed_sends;
  LRESULT r = Real_SendMessageA(h, m, wp, lp);
  // The control is still asked, but its answer is replaced by the last colour picked. Until
  // GetDlgItem has been called for the control, its handle is unknown here and its own answer
  // passes through.
  if (h == colour_control && m == WM_GETTEXT) return static_cast<LRESULT>(chosen);
  return r;
}
BOOL Routed_ChooseColorA(LPCHOOSECOLORA cc) {
  BOOL r = Real_ChooseColorA(cc);
  // A cancelled dialog leaves the previous choice in place.
  if (r) chosen = cc->rgbResult;
  return r;
}
const char kGifFilter[] =
    "All Image Files\0*.bmp;*.jpg;*.tga;*.gif;\0"
    "Windows or OS/2 Bitmap (*.bmp)\0*.bmp\0"
    "Jpeg (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0"
    "TrueVision Targa (*.tga)\0*.tga\0"
    "GIFs (*.gif)\0*.gif\0";
BOOL Routed_GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  // The filter is swapped in a copy, so the caller's structure keeps its own pointer. The path
  // still reaches the caller through the shared buffer, but the two offsets land in the copy and
  // are carried back below.
  OPENFILENAMEA copy = *ofn;
  if (ofn->lpstrFilter &&
      std::memcmp(ofn->lpstrFilter, kHostFilter, sizeof kHostFilter) == 0)
    copy.lpstrFilter = kGifFilter;
  BOOL r = Real_GetOpenFileNameA(&copy);
  ofn->nFileOffset = copy.nFileOffset;
  ofn->nFileExtension = copy.nFileExtension;
  return r;
}

// Takes the address of the Real_ pointer, because Detours has to change that pointer. Sharing Fn
// makes the compiler reject a replacement whose signature differs.
template <typename Fn>
void Queue(bool attach, Fn* real, Fn routed) {
  auto* p = reinterpret_cast<void**>(real);
  auto* d = reinterpret_cast<void*>(routed);
  EXPECT_EQ(attach ? DetourAttach(p, d) : DetourDetach(p, d), NO_ERROR);
}

// All five changes are queued in one transaction and take effect at the commit. Detaching must
// name the same pairs that were attached.
void Interceptions(bool attach) {
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  DetourUpdateThread(nullptr);
  Queue(attach, &Real_ShowWindow, Routed_ShowWindow);
  Queue(attach, &Real_GetDlgItem, Routed_GetDlgItem);
  Queue(attach, &Real_SendMessageA, Routed_SendMessageA);
  Queue(attach, &Real_ChooseColorA, Routed_ChooseColorA);
  Queue(attach, &Real_GetOpenFileNameA, Routed_GetOpenFileNameA);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
}

TEST_F(UserDialog, InterceptedCallsReachTheDetours) {
  Interceptions(true);
  first_show_seen = false;
  colour_control = nullptr;
  chosen = 0;
  routed_sends = 0;

  // The first SW_SHOW hides instead; later ones pass.
  HWND main = CreateWindowExA(0, "Static", "main", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr);
  // ShowWindow returns whether the window was visible before, which is FALSE here either way; the
  // next line is what shows that it stayed hidden.
  EXPECT_FALSE(ShowWindow(main, SW_SHOW));
  EXPECT_FALSE(IsWindowVisible(main));
  ShowWindow(main, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(main));

  // The editor's colour command: look up the control, set a colour, pick
  // another in the dialog, read it back.
  HWND ctrl = GetDlgItem(dialog, kColourControl);
  EXPECT_EQ(colour_control, control);
  SendMessageA(ctrl, kSetColour, 0, RGB(200, 0, 0));
  COLORREF custom[16] = {};
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  cc.lpCustColors = custom;
  win::ScriptChooseColor(RGB(0, 0, 255));
  ASSERT_TRUE(ChooseColorA(&cc));
  EXPECT_EQ(static_cast<COLORREF>(SendMessageA(ctrl, WM_GETTEXT, 0, 0)), RGB(0, 0, 255));
  // The two are setting the colour and reading it back.
  EXPECT_EQ(routed_sends, 2);
  // Reading a title asks the procedure without going through SendMessageA.
  char buf[8];
  GetWindowTextA(ctrl, buf, sizeof buf);
  EXPECT_EQ(routed_sends, 2);

  // The image import sees the list with GIF added.
  char file[MAX_PATH];
  OPENFILENAMEA ofn = OpenArgs(file, sizeof file);
  win::ScriptOpenFileName(std::string("C:\\t\\anim.gif"));
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(win::LastOpenFileName().filter, std::string(kGifFilter, sizeof kGifFilter));
  EXPECT_STREQ(file, "C:\\t\\anim.gif");

  Interceptions(false);
  EXPECT_EQ(Real_ShowWindow, &ShowWindow);
  // With the replacement gone, the control answers with the red it was given. It never learned of
  // the blue picked in the dialog.
  EXPECT_EQ(SendMessageA(ctrl, WM_GETTEXT, 0, 0), static_cast<LRESULT>(RGB(200, 0, 0)));
  EXPECT_EQ(routed_sends, 2);
}

}  // namespace
