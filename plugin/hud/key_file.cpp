// The key file's text: entry lookups and the bindings it gives. Bytes only
// (no files, no HUD), so it can be checked and fuzzed alone.
#include <cstddef>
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

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The first line that starts with `name` followed by blanks and '=': the
// text after the '='; null when there is none.
const char* FindEntry(const char* name, const char* text) {
  const std::size_t length = std::strlen(name);
  for (const char* at = std::strstr(text, name); at; at = std::strstr(at + 1, name)) {
    const char* line = at;
    while (line > text && Blank(line[-1])) --line;
    if (line != text && line[-1] != '\n') continue;
    const char* p = at + length;
    while (Blank(*p)) ++p;
    if (*p == '=') return p + 1;
  }
  return nullptr;
}

}  // namespace

KeyEntry ReadKeyValue(const char* name, const char* text, int* out) {
  if (!name || !*name || !text) return KeyEntry::kMissing;
  const char* begin = FindEntry(name, text);
  if (!begin) return KeyEntry::kMissing;
  // An entry cut before its line end did not come whole from JIX.
  const char* end = std::strchr(begin, '\n');
  if (!end) return KeyEntry::kDamaged;
  while (begin < end && Blank(*begin)) ++begin;
  while (end > begin && (Blank(end[-1]) || end[-1] == '\r')) --end;
  const std::size_t n = static_cast<std::size_t>(end - begin);
  // A letter or digit in double quotes, as JIX writes them.
  if (n == 3 && begin[0] == '"' && begin[2] == '"' && begin[1] > ' ' && begin[1] != '"') {
    *out = static_cast<unsigned char>(begin[1]);
    return KeyEntry::kRead;
  }
  // Else a code: a key's, or kKeyUnbound.
  if (n == 0 || n > 4) return KeyEntry::kDamaged;
  int value = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p < '0' || *p > '9') return KeyEntry::kDamaged;
    value = value * 10 + (*p - '0');
  }
  if (value != kKeyUnbound && !IsKeyCode(value)) return KeyEntry::kDamaged;
  *out = value;
  return KeyEntry::kRead;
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

KeyTextRead ParseKeyText(const char* text, KeyBindingTable& table, char snapshot[260], char backbox[260]) {
  KeyTextRead result;
  if (!text) return result;
  auto damaged = [&](const char* name) {
    if (!result.damaged.empty()) result.damaged += ", ";
    result.damaged += name;
  };
  for (int i = 0; i < kKeyBindingCount; ++i) {
    switch (ReadKeyValue(kKeyBindingNames[i], text, &table.code[i])) {
      case KeyEntry::kRead: ++result.read; break;
      case KeyEntry::kDamaged:
        table.code[i] = kDefaultKeyBindings.code[i];
        damaged(kKeyBindingNames[i]);
        break;
      case KeyEntry::kMissing: break;
    }
  }
  // A folder holds no control characters.
  const char* const names[2] = {"SnapShotPath", "SnapShotBackboxPath"};
  char* const folders[2] = {snapshot, backbox};
  for (int k = 0; k < 2; ++k) {
    char read[260];
    if (!ReadKeyText(names[k], text, read)) continue;
    bool clean = true;
    for (const char* p = read; *p; ++p) clean = clean && (static_cast<unsigned char>(*p) >= 0x20 || *p == '\t');
    if (!clean) {
      damaged(names[k]);
      continue;
    }
    std::memcpy(folders[k], read, sizeof read);
    ++result.read;
  }
  CleanKeyBindings(table);
  return result;
}
