// Key bindings and key input.
//
// JIX polls the keyboard once a frame (it never sees the host's window
// messages), turns held keys into repeats and hands every key event to
// hud::HandleKey. Codes 1-255 are virtual keys, 256-511 game-controller
// buttons and directions; kKeyUnbound marks a binding without a key. The
// seventeen bindings live in the key file jix.cfg beside the library.
#pragma once
#include <windows.h>  // SHORT

#include <cstdint>
#include <string>

// Key bindings, in key-file order.
enum KeyBindingIndex {
  kKeyMenu,
  kKeyMenu2,
  kKeyLeft,
  kKeyRight,
  kKeyUp,
  kKeyDown,
  kKeyEnter,
  kKeySnapshot,
  kKey3DSwitch,
  kKeySaveXML,
  kKeyHeadTracking,
  kKeyForceArcadeMode,
  kKeySwitchToNextBall,
  kKeySwitchToPrevBall,
  kKeyRoomOnOff,
  kKeyCam,
  kKeyOverlay,
  kKeyBindingCount
};
constexpr int32_t kKeyUnbound = 9999;
constexpr int kKeyCodeCount = 512;  // keyboard 0-255, controller 256-511
inline bool IsKeyCode(int code) { return code >= 1 && code < kKeyCodeCount; }
struct KeyBindingTable {
  int32_t code[kKeyBindingCount];
};
extern KeyBindingTable KeyBindings;
// The table the reset command restores (the arrows, Enter and Overlay's
// defaults are cleaned to kKeyUnbound whenever they are used).
extern const KeyBindingTable kDefaultKeyBindings;
// Names in the key file, in binding order.
extern const char* const kKeyBindingNames[kKeyBindingCount];

// Snapshot folders as written in the key file (at most 259 characters).
extern char SnapShotPath[260];
extern char SnapShotBackboxPath[260];

// The 42 keys always passed to the HUD (digits, editing keys, arrows, Enter,
// F1-F8, F11).
constexpr int kFixedHudKeyCount = 42;
extern const int kFixedHudKeys[kFixedHudKeyCount];
bool IsFixedHudKey(int code);
// A fixed key as the HUD receives it: keypad digits become '0'-'9', 190 and
// 188 the decimal key, 189 the keypad minus.
int MapFixedHudKey(int code);

// The game controller's state bytes for codes 256-511: bit 7 down, bits 0-6
// presses since the code was last read.
extern uint8_t ControllerCodes[256];

// Reads the key file once (writeOnly false) or rewrites it (true). A file
// that is missing an entry is rewritten with the values as they stand; a
// damaged one (an entry that does not read, or text without any entry) is
// kept as it is, its damaged bindings at their defaults, with one log line;
// so is one that cannot be read (a folder in its place), all at defaults.
// A Keyboard.cfg (the file's earlier name) becomes jix.cfg only while there
// is no jix.cfg. False when a write was due and failed (logged and told on
// the HUD once).
bool LoadKeyConfig(bool writeOnly);
// Forgets that the key file was handled (the next LoadKeyConfig reads it).
void ResetKeyConfigState();
// The folder that holds jix.cfg (empty: the library's folder). For runs
// that keep their files elsewhere.
void SetKeyConfigFolder(const char* folder);
std::string KeyConfigPath();

// Entry lookups in a key-file text. A binding is the first line that starts
// with its name, blanks and '='; its value up to the line end is a letter or
// digit in double quotes, or a code 1-511 or kKeyUnbound, blanks around.
// Anything else there (a sign, junk, no line end) is damage: *out is left.
enum class KeyEntry { kMissing, kRead, kDamaged };
KeyEntry ReadKeyValue(const char* name, const char* text, int* out);
// A folder: the first occurrence of the name, the first '=' after it, the
// text up to the line end, trimmed. True when found.
bool ReadKeyText(const char* name, const char* text, char out[260]);
// Codes the bindings may hold: arrows and Enter are fixed HUD keys and
// anything outside 1-511 is no key; both become kKeyUnbound.
void CleanKeyBindings(KeyBindingTable& table);
// Every entry of a key-file text over `table` and the two folders, then
// cleaned. A damaged binding takes its default, a damaged folder (control
// characters in it) keeps its value.
constexpr int kKeyFileEntryCount = kKeyBindingCount + 2;
struct KeyTextRead {
  int read = 0;         // entries read (kKeyFileEntryCount: all)
  std::string damaged;  // the damaged entries' names, ", " between them
};
KeyTextRead ParseKeyText(const char* text, KeyBindingTable& table, char snapshot[260], char backbox[260]);
// The key-file text for the current bindings and folders.
std::string FormatKeyConfig();

// Snapshot folders, ending in a separator: absolute when the text holds ':'
// or starts with a separator, else beside the library.
std::string GetSnapshotPath();
std::string GetBackboxSnapshotPath();

// Polls keyboard codes 0-255 into the per-code events (first press, then
// every 50 ms while the key keeps reporting presses).
void PollKeyboard();
// State word of a code: bit 15 down. Keyboard codes 0-32 give 0x8001 or 0;
// codes 33-255 the key state word, whose press bit also holds a press the
// poll took since the code was last read (once); controller codes give bit 7
// of their byte as bit 15 and the press count in bits 0-6, and reading
// clears the count. Other codes: 0.
int GetButtonState(int code);
// Whether the poll saw an event for the code this frame, and whether it was
// a repeat.
bool KeyPollEvent(int code);
bool KeyPollRepeat(int code);

// The per-frame key handling: poll, key capture, bindings and fixed keys
// with auto-repeat (first repeat after 300 ms, then every 20 ms).
void ProcessKeyInput();

// Whether the open menu takes `vk` (1-255) from the game: the navigation
// bindings, the fixed keys it edits with (F1-F8 and F11 are hot keys and act
// with the menu closed too), Shift and Ctrl that its pages read as
// modifiers, and every key while a key capture waits. The host's own key
// reads see such a key let go while the menu is shown, and until it is let
// go after the menu closed, so a held menu key never reaches the game late.
bool MenuTakesKey(int vk);
// Forgets which keys the host was kept from (tests).
void ResetHiddenKeys();
// The state word the host is shown for its GetKeyState(vk) that read `real`.
SHORT KeyStateForHost(int vk, SHORT real);
// The hub's step after the HUD: the "Press Key" prompt while a capture is
// armed, then the Ctrl+C chord.
void CaptureKeys();
// Ctrl+C pressed three times (each within a second of the last) copies the
// set-up script, a fourth time the extended one; only while the menu is open.
void ProcessChordKeys();
// Enter callback of key lines: the next new key press becomes the selected
// line's key.
void StartKeyCapture(int key);
bool KeyCaptureArmed();
// Restores the default bindings and rewrites the key file.
void ResetKeysToDefault();
// Every poll, repeat, capture and chord state back to load time.
void ResetKeyInputState();
