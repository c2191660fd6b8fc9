// Key state, the in-process clipboard, message boxes and the command line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "detours.h"
#include "kernel_internal.h"

namespace win {
// The window layer queues key messages when it is part of the library; until
// then the key state stands alone.
__attribute__((visibility("default"), weak)) bool PostKeyMessage(UINT vk, UINT scan_code,
                                                                 bool key_up, bool alt_down);
}  // namespace win

using namespace win::detail;

namespace {

// Indexed by virtual key code. The sides of Shift, Ctrl and Alt have their own entries and are
// combined with the generic key only when read.
struct Keys {
  std::mutex lock;
  bool down[256] = {};
  bool pressed[256] = {};  // since the last GetAsyncKeyState of the key
  bool toggled[256] = {};
};

Keys& keys() {
  static Keys* k = new Keys;
  return *k;
}

// The two sides of a generic modifier key, or 0.
std::pair<int, int> Sides(int vk) {
  switch (vk) {
    case VK_SHIFT: return {VK_LSHIFT, VK_RSHIFT};
    case VK_CONTROL: return {VK_LCONTROL, VK_RCONTROL};
    case VK_MENU: return {VK_LMENU, VK_RMENU};
    default: return {0, 0};
  }
}

// The caller holds k.lock and has checked the range of vk. Holding VK_LSHIFT makes VK_SHIFT count
// as down, but not the other way round.
bool DownLocked(Keys& k, int vk) {
  auto [l, r] = Sides(vk);
  return k.down[vk] || (l && (k.down[l] || k.down[r]));
}

// Every key change goes through here, from SetKeyDown, keybd_event and SendInput alike. Codes
// outside 1 to 255 are dropped.
void SetKey(int vk, bool down, UINT scan) {
  if (vk <= 0 || vk > 255) return;
  bool alt;
  {
    Keys& k = keys();
    std::lock_guard<std::mutex> g(k.lock);
    const bool was = k.down[vk];
    k.down[vk] = down;
    if (down) {
      k.pressed[vk] = true;
      // Only a change from up to down toggles, so the repeated downs of a held key flip it once.
      if (!was) k.toggled[vk] = !k.toggled[vk];
    }
    // Taken after the update, so pressing Alt itself already counts as Alt down and releasing it
    // as up.
    alt = DownLocked(k, VK_MENU);
  }
  // The weak symbol is null when nothing defines it. The call comes after the lock is released,
  // because the mutex is not recursive and a receiver that asks for key state would block on it.
  if (win::PostKeyMessage) win::PostKeyMessage(static_cast<UINT>(vk), scan, !down, alt);
}

struct Clipboard {
  std::mutex lock;
  bool open = false;
  // Means something only while open is true; closing leaves the old value behind.
  std::thread::id owner;
  // Holds the global memory handles by format. They belong to the clipboard and are released with
  // GlobalFree when replaced or emptied.
  std::map<UINT, HANDLE> data;
};

Clipboard& clipboard() {
  static Clipboard* c = new Clipboard;
  return *c;
}

// The caller holds c.lock.
bool OpenedHere(Clipboard& c) { return c.open && c.owner == std::this_thread::get_id(); }

struct MessageBoxes {
  std::mutex lock;
  std::vector<win::MessageBoxRecord> log;
};

MessageBoxes& boxes() {
  static MessageBoxes* b = new MessageBoxes;
  return *b;
}

struct CommandLine {
  std::mutex lock;
  // Never moved, and earlier texts are kept: callers hold the pointers they got.
  std::unique_ptr<std::string> narrow;
  // Set together with narrow, so testing narrow alone tells whether both exist.
  std::unique_ptr<std::wstring> wide;
  std::vector<std::unique_ptr<std::string>> old_narrow;
  std::vector<std::unique_ptr<std::wstring>> old_wide;
};

CommandLine& command_line() {
  static CommandLine* c = new CommandLine;
  return *c;
}

// The kernel lists the arguments with a zero after each. They are joined by spaces, and those that
// are empty or contain a blank get quotes: app, "a b" and an empty one become app "a b" "".
std::string ProgramArguments() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string out;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    std::string arg = raw.substr(start, end - start);
    if (!out.empty()) out += ' ';
    if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
      out += "\"" + arg + "\"";
    else
      out += arg;
    start = end + 1;
  }
  return out;
}

void Put(CommandLine& c, const std::string& text) {
  if (c.narrow) {
    // Moving the unique_ptr leaves the string where it is, so pointers given out earlier stay
    // valid. The lists only grow, one entry for each replaced text.
    c.old_narrow.push_back(std::move(c.narrow));
    c.old_wide.push_back(std::move(c.wide));
  }
  c.narrow = std::make_unique<std::string>(text);
  c.wide = std::make_unique<std::wstring>(win::Utf8ToWide(text.c_str()));
}

void Ready(CommandLine& c) {
  // Read on first use only; a text set before that through SetCommandLine wins.
  if (!c.narrow) Put(c, ProgramArguments());
}

}  // namespace

namespace win {

void SetKeyDown(int vk, bool down) { SetKey(vk, down, 0); }

void ResetKeyState() {
  Keys& k = keys();
  std::lock_guard<std::mutex> g(k.lock);
  // Clears the state without posting key messages, unlike releasing the keys one by one.
  for (int i = 0; i < 256; ++i) k.down[i] = k.pressed[i] = k.toggled[i] = false;
}

std::vector<MessageBoxRecord> MessageBoxLog() {
  MessageBoxes& b = boxes();
  std::lock_guard<std::mutex> g(b.lock);
  return b.log;
}

void ClearMessageBoxLog() {
  MessageBoxes& b = boxes();
  std::lock_guard<std::mutex> g(b.lock);
  b.log.clear();
}

void SetCommandLine(const std::string& text) {
  CommandLine& c = command_line();
  std::lock_guard<std::mutex> g(c.lock);
  Put(c, text);
}

}  // namespace win

// Bit 0x8000 says the key is down now, bit 1 that it was pressed since the last call: a key tapped
// and released gives 1, then 0.
WIN_EXPORT SHORT WINAPI GetAsyncKeyState(int vKey) {
  if (vKey <= 0 || vKey > 255) return 0;
  Keys& k = keys();
  std::lock_guard<std::mutex> g(k.lock);
  const bool down = DownLocked(k, vKey);
  auto [l, r] = Sides(vKey);
  bool pressed = k.pressed[vKey];
  // Reading uses up the press.
  k.pressed[vKey] = false;
  if (l) {
    pressed = pressed || k.pressed[l] || k.pressed[r];
    // Asking for a generic key uses up the presses of both sides as well, so VK_LSHIFT queried
    // after VK_SHIFT no longer reports them.
    k.pressed[l] = k.pressed[r] = false;
  }
  return static_cast<SHORT>((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

DETOUR_HOOKABLE(SHORT, GetKeyState, (int nVirtKey), (nVirtKey)) {
  if (nVirtKey <= 0 || nVirtKey > 255) return 0;
  Keys& k = keys();
  std::lock_guard<std::mutex> g(k.lock);
  auto [l, r] = Sides(nVirtKey);
  // The sides toggle apart, so their states are combined as a parity: one press of left Shift
  // turns VK_SHIFT on, a following one of right Shift turns it off.
  bool toggled = k.toggled[nVirtKey] || (l && (k.toggled[l] != k.toggled[r]));
  return static_cast<SHORT>((DownLocked(k, nVirtKey) ? 0x8000 : 0) | (toggled ? 1 : 0));
}

WIN_EXPORT void WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR) {
  SetKey(bVk, !(dwFlags & KEYEVENTF_KEYUP), bScan);
}

WIN_EXPORT UINT WINAPI SendInput(UINT cInputs, LPINPUT pInputs, int cbSize) {
  if (!pInputs || cbSize != static_cast<int>(sizeof(INPUT))) return Fail(ERROR_INVALID_PARAMETER, UINT(0));
  UINT taken = 0;
  for (UINT i = 0; i < cInputs; ++i) {
    const INPUT& in = pInputs[i];
    // Mouse, Unicode and scan-code events are skipped and not counted, so two key events and a
    // mouse event return 2.
    if (in.type != INPUT_KEYBOARD || (in.ki.dwFlags & (KEYEVENTF_UNICODE | KEYEVENTF_SCANCODE)))
      continue;
    SetKey(in.ki.wVk, !(in.ki.dwFlags & KEYEVENTF_KEYUP), in.ki.wScan);
    ++taken;
  }
  return taken;
}

WIN_EXPORT BOOL WINAPI OpenClipboard(HWND) {
  Clipboard& c = clipboard();
  std::lock_guard<std::mutex> g(c.lock);
  // The thread that has it open may open it again. Opens are not counted, so a single
  // CloseClipboard ends them all.
  if (c.open && c.owner != std::this_thread::get_id()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  c.open = true;
  c.owner = std::this_thread::get_id();
  return TRUE;
}

WIN_EXPORT BOOL WINAPI CloseClipboard() {
  Clipboard& c = clipboard();
  std::lock_guard<std::mutex> g(c.lock);
  if (!OpenedHere(c)) return Fail(ERROR_CLIPBOARD_NOT_OPEN, FALSE);
  c.open = false;
  return TRUE;
}

WIN_EXPORT BOOL WINAPI EmptyClipboard() {
  std::map<UINT, HANDLE> old;
  {
    Clipboard& c = clipboard();
    std::lock_guard<std::mutex> g(c.lock);
    if (!OpenedHere(c)) return Fail(ERROR_CLIPBOARD_NOT_OPEN, FALSE);
    // The handles are swapped out under the lock and freed after it, so the clipboard lock is not
    // held while GlobalFree takes the heap's.
    old.swap(c.data);
  }
  for (auto& [format, h] : old) GlobalFree(h);
  return TRUE;
}

// On success the clipboard owns hMem and the caller must not free it; on failure it remains the
// caller's.
WIN_EXPORT HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem) {
  if (!hMem) return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));  // no delayed rendering
  HANDLE old = nullptr;
  {
    Clipboard& c = clipboard();
    std::lock_guard<std::mutex> g(c.lock);
    if (!OpenedHere(c)) return Fail(ERROR_CLIPBOARD_NOT_OPEN, HANDLE(nullptr));
    HANDLE& slot = c.data[uFormat];
    // Setting the same handle again must not free it, or the slot would hold a dead block.
    if (slot != hMem) old = slot;
    slot = hMem;
  }
  if (old) GlobalFree(old);
  return hMem;
}

WIN_EXPORT HANDLE WINAPI GetClipboardData(UINT uFormat) {
  Clipboard& c = clipboard();
  std::lock_guard<std::mutex> g(c.lock);
  if (!OpenedHere(c)) return Fail(ERROR_CLIPBOARD_NOT_OPEN, HANDLE(nullptr));
  auto it = c.data.find(uFormat);
  // ERROR_SUCCESS tells an absent format from a clipboard that isn't open.
  if (it == c.data.end()) return Fail(ERROR_SUCCESS, HANDLE(nullptr));
  // Still owned by the clipboard: the caller may lock and read it, but not free it, and it dies
  // when the format is replaced or the clipboard emptied.
  return it->second;
}

WIN_EXPORT BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
  Clipboard& c = clipboard();
  std::lock_guard<std::mutex> g(c.lock);
  // Works without opening the clipboard first.
  return c.data.count(format) ? TRUE : FALSE;
}

// Nothing is shown and nothing waits: the text goes to stderr and the log, and an answer comes
// back at once.
WIN_EXPORT int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  win::MessageBoxRecord r;
  r.caption = lpCaption ? lpCaption : "Error";
  r.text = lpText ? lpText : "";
  r.type = uType;
  std::fprintf(stderr, "[MessageBox] %s: %s\n", r.caption.c_str(), r.text.c_str());
  {
    MessageBoxes& b = boxes();
    std::lock_guard<std::mutex> g(b.lock);
    b.log.push_back(std::move(r));
  }
  // The low four bits choose the buttons; icon and default-button flags sit above them and are
  // masked off.
  switch (uType & 0xF) {  // the first button answers
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

WIN_EXPORT int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const std::string text = win::WideToUtf8(lpText);
  const std::string caption = lpCaption ? win::WideToUtf8(lpCaption) : "Error";
  return MessageBoxA(hWnd, text.c_str(), caption.c_str(), uType);
}

WIN_EXPORT LPSTR WINAPI GetCommandLineA() {
  CommandLine& c = command_line();
  std::lock_guard<std::mutex> g(c.lock);
  Ready(c);
  // Points into the stored string itself, so what a caller writes there is seen by later callers.
  return c.narrow->data();
}

WIN_EXPORT LPWSTR WINAPI GetCommandLineW() {
  CommandLine& c = command_line();
  std::lock_guard<std::mutex> g(c.lock);
  Ready(c);
  return c.wide->data();
}
