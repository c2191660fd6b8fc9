#include "hud/keys.h"

#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/debug_log.h"

#include "core/config_path.h"
#include "hud/draw_text.h"
#include "hud/host_links.h"
#include "hud/menu.h"
#include "hud/navigation.h"
#include "core/library_clock.h"
#include "files/input_limits.h"
#include "settings/field_check.h"
#include "settings/settings.h"

KeyBindingTable KeyBindings = {{192, 'Q', kKeyUnbound, kKeyUnbound, kKeyUnbound, kKeyUnbound,
                                kKeyUnbound, 44, kKeyUnbound, kKeyUnbound, kKeyUnbound,
                                kKeyUnbound, 'N', 'P', kKeyUnbound, 'C', kKeyUnbound}};

char SnapShotPath[260] = "";
char SnapShotBackboxPath[260] = "";

const int kFixedHudKeys[kFixedHudKeyCount] = {
    189, 96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 48,  49,  50,
    51,  52,  53,  54,  55,  56,  57,  46,  110, 190, 188, 8,   109, 45,
    112, 113, 114, 37,  39,  38,  40,  13,  115, 116, 117, 118, 119, 122};

uint8_t ControllerCodes[256] = {};

namespace {

constexpr uint32_t kFirstRepeatMs = 300;
constexpr uint32_t kPollRepeatMs = 50;
constexpr uint32_t kKeyRepeatMs = 20;
constexpr int kKeyFileReadLimit = input_limits::kMaxKeyFileRead;

// Per-code poll state.
struct PollState {
  bool down = false;
  bool event = false;
  bool repeat = false;
  // The poll took the key's "pressed since the last query" bit: the press
  // is still owed to the next reader of the code's state (a tap shorter than
  // a frame is over before the bindings look).
  bool pressOwed = false;
  uint32_t nextRepeat = 0;
};
PollState g_poll[kKeyCodeCount];

// Press and repeat state of one binding or fixed key.
struct RepeatState {
  int previous = 0;
  uint32_t nextRepeat = 0;
};
RepeatState g_bindingState[kKeyBindingCount];
RepeatState g_fixedState[kFixedHudKeyCount];

bool g_configHandled = false;
std::string g_configFolder;

bool g_captureArmed = false;
hud::CMenuKey* g_captureTarget = nullptr;
int g_captureSnapshot[kKeyCodeCount];

// Ctrl+C chord: {last press time, count, flag} by modifiers x 256 + code.
struct ChordRecord {
  double lastPress = 0;
  int32_t count = 0;
  uint8_t flag = 0;
};
ChordRecord g_chords[2048];
int g_lastChordKey = 0;

// timeGetTime wraps after 49 days: compare by difference.
bool Reached(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }

bool HighBit(int vk) { return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0x8000) != 0; }

// The selected key line of the open page, when the selection is one.
hud::CMenuKey* SelectedKeyItem() { return dynamic_cast<hud::CMenuKey*>(hud::GetSelectedItem()); }

int BindingOf(const int32_t* code) {
  for (int i = 0; i < kKeyBindingCount; ++i)
    if (code == &KeyBindings.code[i]) return i;
  return -1;
}

// The library's folder without a trailing separator.
std::string LibraryFolder() {
  std::string folder = g_configFolder.empty() ? GetConfigPath("", "") : g_configFolder;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

// The key file's earlier name becomes the current one, as the platform's
// rename does: never over an existing file (a stale copy must not replace
// the player's current bindings).
void MoveKeepingTarget(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) return;
  // A file system without the flag: a hard link also refuses an existing name.
  if (::link(from.c_str(), to.c_str()) == 0) ::unlink(from.c_str());
}

// `*bytes`: whether the file held anything, a NUL at its start included.
std::string ReadKeyFile(const std::string& path, settings::FileRead* read, bool* bytes) {
  std::vector<unsigned char> raw;
  *read = settings::ReadFileBytes(path.c_str(), kKeyFileReadLimit, &raw);
  if (raw.size() > std::size_t(kKeyFileReadLimit)) raw.resize(kKeyFileReadLimit);
  *bytes = !raw.empty();
  std::string text(raw.begin(), raw.end());
  // The lookups stop at the first NUL, as in a C text.
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string FolderPath(const char* text) {
  std::string folder;
  const bool absolute = std::strchr(text, ':') || text[0] == '\\' || text[0] == '/';
  if (absolute) {
    folder = text;
  } else {
    folder = LibraryFolder();
    if (text[0]) {
      if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
      folder += text;
    }
  }
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  return folder;
}

// Press and repeat rule of bindings and fixed keys; true when the key fires.
bool Fires(RepeatState& s, int state, uint32_t now) {
  bool fire = false;
  if (state != 0) {
    if (s.previous == 0) {
      fire = true;
      s.nextRepeat = now + kFirstRepeatMs;
    } else if (Reached(now, s.nextRepeat)) {
      fire = true;
      s.nextRepeat = now + kKeyRepeatMs;
    }
  }
  s.previous = state;
  return fire;
}

// A key taken by the capture must not also fire as a binding or fixed key.
void Swallow(int code, int state, uint32_t now) {
  // Nor as a key event of this frame (a key the capture stores may be
  // polled by what it switches).
  g_poll[code].event = false;
  for (int i = 0; i < kKeyBindingCount; ++i)
    if (KeyBindings.code[i] == code) g_bindingState[i] = {state, now + kFirstRepeatMs};
  for (int i = 0; i < kFixedHudKeyCount; ++i)
    if (kFixedHudKeys[i] == code) g_fixedState[i] = {state, now + kFirstRepeatMs};
}

// One frame of an armed capture; true when it took a key.
bool RunCapture(uint32_t now) {
  for (int code = 1; code < kKeyCodeCount; ++code) {
    const int state = GetButtonState(code);
    if (state == 0 || g_captureSnapshot[code] != 0) {
      g_captureSnapshot[code] = state;
      continue;
    }
    g_captureArmed = false;
    bool used = IsFixedHudKey(code);
    for (int i = 0; i < kKeyBindingCount; ++i) used = used || KeyBindings.code[i] == code;
    Swallow(code, state, now);
    if (used) return true;
    if (hud::CMenuKey* item = SelectedKeyItem(); item && item->followKeys && item->keyCode) {
      *item->keyCode = code;
      return true;
    }
    if (g_captureTarget && g_captureTarget->keyCode) {
      *g_captureTarget->keyCode = code;
      const int binding = BindingOf(g_captureTarget->keyCode);
      if (binding >= 0) g_bindingState[binding] = {state, now + kFirstRepeatMs};
      g_captureTarget = nullptr;
    }
    LoadKeyConfig(true);
    return true;
  }
  return false;
}

}  // namespace

bool IsFixedHudKey(int code) {
  for (int key : kFixedHudKeys)
    if (key == code) return true;
  return false;
}

int MapFixedHudKey(int code) {
  if (code >= 96 && code <= 105) return code - 96 + '0';
  if (code == 190 || code == 188) return VK_DECIMAL;
  if (code == 189) return VK_SUBTRACT;
  return code;
}

// ---------------------------------------------------------------------------
// Key file

void SetKeyConfigFolder(const char* folder) { g_configFolder = folder ? folder : ""; }

std::string KeyConfigPath() { return LibraryFolder() + "\\jix.cfg"; }

void ResetKeyConfigState() { g_configHandled = false; }

std::string FormatKeyConfig() {
  std::string text;
  char line[400];
  for (int i = 0; i < kKeyBindingCount; ++i) {
    const int code = KeyBindings.code[i];
    char value[32];
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
      std::snprintf(value, sizeof value, "\"%c\"", static_cast<char>(code));
    else
      std::snprintf(value, sizeof value, "%d", code);
    std::snprintf(line, sizeof line, "%s = %s\n", kKeyBindingNames[i], value);
    text += line;
  }
  std::snprintf(line, sizeof line, "%s = %s\n", "SnapShotPath", SnapShotPath);
  text += line;
  std::snprintf(line, sizeof line, "%s = %s\n", "SnapShotBackboxPath", SnapShotBackboxPath);
  text += line;
  return text;
}

bool LoadKeyConfig(bool writeOnly) {
  if (g_configHandled && !writeOnly) return true;
  g_configHandled = true;
  const std::string folder = LibraryFolder();
  // The key file's earlier name.
  const std::string old = folder + "\\Keyboard.cfg";
  if (std::FILE* f = win::fopen_path(old.c_str(), "rb")) {
    std::fclose(f);
    MoveKeepingTarget(win::ToLinuxPath(old), win::ToLinuxPath(KeyConfigPath()));
  }
  if (!writeOnly) {
    settings::FileRead file = settings::FileRead::kMissing;
    bool bytes = false;
    const std::string text = ReadKeyFile(KeyConfigPath(), &file, &bytes);
    // A folder or a pipe in its place, or a file not ours to read, is kept
    // as it is too: nothing is known of the player's keys to write.
    const char* fault = file == settings::FileRead::kUnreadable ? "cannot be read" : nullptr;
    if (file == settings::FileRead::kRead) {
      const KeyTextRead read = ParseKeyText(text.c_str(), KeyBindings, SnapShotPath, SnapShotBackboxPath);
      if (read.read == kKeyFileEntryCount) return true;
      // Damage is not written back: the file waits for the player's next key.
      if (!read.damaged.empty()) {
        settings::LogFileDamage("jix.cfg", (read.damaged + " did not read").c_str(),
                                "the defaults used, the file kept as it is");
        return true;
      }
      if (read.read == 0) fault = bytes ? "holds no key entries" : "is empty";
    }
    if (fault) {
      KeyBindings = kDefaultKeyBindings;
      CleanKeyBindings(KeyBindings);
      settings::LogFileDamage("jix.cfg", fault, "the default keys used, the file kept as it is");
      return true;
    }
  }
  CleanKeyBindings(KeyBindings);
  const std::string text = FormatKeyConfig();
  // The bindings stay in force for this run; the old file is left as it was.
  const bool ok = win::ReplaceFileContents(KeyConfigPath().c_str(), text.data(), text.size());
  settings::ReportSave("jix.cfg", ok);
  return ok;
}

std::string GetSnapshotPath() { return FolderPath(SnapShotPath); }
std::string GetBackboxSnapshotPath() { return FolderPath(SnapShotBackboxPath); }

// ---------------------------------------------------------------------------
// Polling

void PollKeyboard() {
  const uint32_t now = timeGetTime();
  for (int code = 0; code < 256; ++code) {
    const uint16_t word = static_cast<uint16_t>(GetAsyncKeyState(code));
    // Above 32 a key counts while it reports presses since the last query;
    // up to 32 while held, or once for a press let go before this poll (a
    // tap shorter than a frame would otherwise be lost).
    const bool held = (word & 0x8000) != 0;
    const bool pressed = (word & 0xFF) != 0;
    const bool down = code <= 32 ? held || pressed : pressed;
    PollState& s = g_poll[code];
    if (code > 32 ? pressed : pressed && !held) s.pressOwed = true;
    s.event = false;
    s.repeat = false;
    if (down && !s.down) {
      s.event = true;
      s.nextRepeat = now + kFirstRepeatMs;
    } else if (down && Reached(now, s.nextRepeat)) {
      s.event = true;
      s.repeat = true;
      s.nextRepeat = now + kPollRepeatMs;
    }
    s.down = down;
  }
}

int GetButtonState(int code) {
  if (code >= 0 && code <= 32) {
    // A tap the poll took counts once, here.
    const bool owed = g_poll[code].pressOwed;
    g_poll[code].pressOwed = false;
    if (static_cast<uint16_t>(GetAsyncKeyState(code)) & 0x8000) return 0x8001;
    return owed ? 1 : 0;
  }
  if (code > 32 && code < 256) {
    int state = static_cast<uint16_t>(GetAsyncKeyState(code));
    // A press the poll took counts once, here.
    if (g_poll[code].pressOwed) state |= 1;
    g_poll[code].pressOwed = false;
    return state;
  }
  if (code >= 256 && code < kKeyCodeCount) {
    uint8_t& b = ControllerCodes[code - 256];
    const int state = ((b & 0x80) << 8) | (b & 0x7F);
    b &= 0x80;
    return state;
  }
  return 0;
}

bool KeyPollEvent(int code) { return code >= 0 && code < kKeyCodeCount && g_poll[code].event; }
bool KeyPollRepeat(int code) { return code >= 0 && code < kKeyCodeCount && g_poll[code].repeat; }

// ---------------------------------------------------------------------------
// Per-frame handling

void ProcessKeyInput() {
  const uint32_t now = timeGetTime();
  PollKeyboard();
  if (hud::hostLinks.pollJoystick) hud::hostLinks.pollJoystick();
  if (g_captureArmed && RunCapture(now)) return;
  LoadKeyConfig(false);

  bool menuFired = false;
  for (int i = 0; i < kKeyBindingCount; ++i) {
    const int code = KeyBindings.code[i];
    RepeatState& s = g_bindingState[i];
    if (!IsKeyCode(code)) {
      s.previous = 0;
      continue;
    }
    g_poll[code].event = false;
    const int state = GetButtonState(code);
    if (!Fires(s, state, now)) continue;
    if (i == kKeyMenu2 && menuFired) continue;
    if (i == kKeyMenu) menuFired = true;
    hud::HandleKey(code);
    g_poll[code].event = true;
  }
  for (int i = 0; i < kFixedHudKeyCount; ++i) {
    const int code = kFixedHudKeys[i];
    if (Fires(g_fixedState[i], GetButtonState(code), now)) hud::HandleKey(MapFixedHudKey(code));
  }
}

// ---------------------------------------------------------------------------
// Keys the open menu takes from the game

namespace {

// A key the host was kept from: the toggle bit it was shown when hiding
// began, and the difference between the real toggle bit and the one shown
// since, so that presses made while hidden never read as a press later.
struct HiddenKey {
  bool hidden = false;
  bool shownToggle = false;
  bool flip = false;
  bool seen = false;  // the host read the key before; its last toggle bit
  bool lastToggle = false;
};
HiddenKey g_hidden[256];

}  // namespace

bool MenuTakesKey(int vk) {
  if (!hud::menuOpen || vk <= 0 || vk > 255) return false;
  if (g_captureArmed) return true;
  switch (vk) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      return true;
    default:
      break;
  }
  if ((vk >= VK_F1 && vk <= VK_F8) || vk == VK_F11) return false;
  if (IsFixedHudKey(vk)) return true;
  for (int i : {kKeyMenu, kKeyMenu2, kKeyLeft, kKeyRight, kKeyUp, kKeyDown, kKeyEnter})
    if (KeyBindings.code[i] == vk) return true;
  return false;
}

void ResetHiddenKeys() {
  for (HiddenKey& h : g_hidden) h = HiddenKey{};
}

SHORT KeyStateForHost(int vk, SHORT real) {
  if (vk <= 0 || vk > 255) return real;
  HiddenKey& h = g_hidden[vk];
  const bool down = (static_cast<uint16_t>(real) & 0x8000) != 0;
  const bool realToggle = (real & 1) != 0;
  const bool toggle = realToggle != h.flip;
  if (MenuTakesKey(vk)) {
    // Hidden from now: the toggle bit stays as the host last saw it.
    if (!h.hidden) {
      h.hidden = true;
      h.shownToggle = h.seen ? h.lastToggle : toggle;
    }
  } else if (h.hidden && !down) {
    h.hidden = false;
    h.flip = realToggle != h.shownToggle;
  }
  const bool shown = h.hidden ? h.shownToggle : realToggle != h.flip;
  h.seen = true;
  h.lastToggle = shown;
  if (h.hidden) return shown ? 1 : 0;
  return static_cast<SHORT>((down ? 0x8000 : 0) | (shown ? 1 : 0));
}

void CaptureKeys() {
  if (g_captureArmed && !hud::textSuppressed) {
    char prompt[] = "#ccc0#Press Key#m0#";
    hud::DrawMarkupText(prompt, 250, 740, 5.0f, true);
  }
  ProcessChordKeys();
}

void ProcessChordKeys() {
  if (!hud::menuOpen) return;
  const int modifiers = (HighBit(VK_MENU) ? 1 : 0) | (HighBit(VK_SHIFT) ? 2 : 0) | (HighBit(VK_CONTROL) ? 4 : 0);
  const double now = tracking::GetTimeMs();
  for (int code = 1; code <= 254; ++code) {
    if (!g_poll[code].event || g_poll[code].repeat || code == VK_SHIFT || code == VK_CONTROL) continue;
    const int previous = g_lastChordKey;
    g_lastChordKey = code;
    if (code != 'C') continue;
    ChordRecord& r = g_chords[4 * 256 + 'C'];
    if (modifiers != 4) {
      r.count = 0;
      continue;
    }
    if (now - r.lastPress > 1000.0 || previous != 'C') r.count = 0;
    ++r.count;
    r.lastPress = now;
    if (r.count == 3 && hud::hostLinks.copyInitScript) hud::hostLinks.copyInitScript();
    if (r.count == 4 && hud::hostLinks.copyExtendedInitScript) hud::hostLinks.copyExtendedInitScript();
    if (r.count >= 4) r.count = 0;
  }
}

void StartKeyCapture(int) {
  g_captureTarget = SelectedKeyItem();
  for (int code = 1; code < kKeyCodeCount; ++code) g_captureSnapshot[code] = GetButtonState(code);
  for (PollState& s : g_poll) s.event = false;
  g_captureArmed = true;
}

bool KeyCaptureArmed() { return g_captureArmed; }

void ResetKeysToDefault() {
  KeyBindings = kDefaultKeyBindings;
  LoadKeyConfig(true);
}

void ResetKeyInputState() {
  for (PollState& s : g_poll) s = PollState{};
  for (RepeatState& s : g_bindingState) s = RepeatState{};
  for (RepeatState& s : g_fixedState) s = RepeatState{};
  for (ChordRecord& r : g_chords) r = ChordRecord{};
  g_lastChordKey = 0;
  g_captureArmed = false;
  g_captureTarget = nullptr;
  g_configHandled = false;
  ResetHiddenKeys();
}
