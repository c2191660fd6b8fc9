// The key file's text: entry lookups and the bindings it gives. Bytes only
// (no files, no HUD), so it can be checked and fuzzed alone.
#include <cstring>

#include "hud/keys.h"

const KeyBindingTable kDefaultKeyBindings = {{192, 'Q', 37, 39, 38, 40, 13, 44, kKeyUnbound,
                                              kKeyUnbound, kKeyUnbound, kKeyUnbound, 'N', 'P',
                                              kKeyUnbound, 'C', 39}};
const char* const kKeyBindingNames[kKeyBindingCount] = {
    "Menu",     "Menu2",        "Left",            "Right",            "Up",
    "Down",     "Enter",        "Snapshot",        "3DSwitch",         "SaveXML",
    "HeadTracking", "ForceArcadeMode", "SwitchToNextBall", "SwitchToPrevBall",
    "RoomOnOff", "Cam",         "Overlay"};

bool ReadKeyValue(const char* name, const char* text, int* out) {
  if (!name || !*name || !text) return false;
  const char* at = std::strstr(text, name);
  if (!at) return false;
  const char* eq = std::strchr(at + std::strlen(name), '=');
  if (!eq) return false;
  const char* end = std::strchr(eq, '\n');
  if (!end) {
    *out = 0;
    return false;
  }
  // Anything above the largest code is no key anyway: the number stops
  // growing there instead of overflowing.
  constexpr int kValueCap = 1000000;
  int value = 0;
  bool found = false;
  for (const char* p = eq + 1; p < end; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\t') continue;
    if (c >= '0' && c <= '9') {
      if (value < kValueCap) value = value * 10 + (c - '0');
      found = true;
    } else if (c == '"') {
      if (p + 1 < end) {
        value = static_cast<unsigned char>(p[1]);
        found = true;
      }
      break;
    }
  }
  if (found) *out = value;
  return found;
}

bool ReadKeyText(const char* name, const char* text, char out[260]) {
  if (!name || !*name || !text) return false;
  const char* at = std::strstr(text, name);
  if (!at) return false;
  const char* begin = std::strchr(at + std::strlen(name), '=');
  if (!begin) return false;
  ++begin;
  const char* end = begin;
  while (*end && *end != '\n' && *end != '\r') ++end;
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  size_t n = static_cast<size_t>(end - begin);
  if (n > 259) n = 259;
  std::memcpy(out, begin, n);
  out[n] = '\0';
  return true;
}

void CleanKeyBindings(KeyBindingTable& table) {
  for (int32_t& code : table.code) {
    if (code == 13 || (code >= 37 && code <= 40) || !IsKeyCode(code)) code = kKeyUnbound;
  }
}

int ParseKeyText(const char* text, KeyBindingTable& table, char snapshot[260], char backbox[260]) {
  if (!text) return 0;
  int found = 0;
  for (int i = 0; i < kKeyBindingCount; ++i) {
    int value = table.code[i];
    if (ReadKeyValue(kKeyBindingNames[i], text, &value)) ++found;
    table.code[i] = value;
  }
  if (ReadKeyText("SnapShotPath", text, snapshot)) ++found;
  if (ReadKeyText("SnapShotBackboxPath", text, backbox)) ++found;
  CleanKeyBindings(table);
  return found;
}
