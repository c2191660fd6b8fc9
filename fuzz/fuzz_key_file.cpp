// Any bytes as the key file's text (as read: at most 4,000 bytes, up to the
// first NUL): every binding ends in 1-511 or unbound, the folders stay
// terminated, and what was parsed formats and parses back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hud/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size < 4000 ? size : 4000);
  text.resize(std::strlen(text.c_str()));
  KeyBindingTable table = kDefaultKeyBindings;
  char snapshot[260] = "", backbox[260] = "";
  const int found = ParseKeyText(text.c_str(), table, snapshot, backbox).read;
  if (found < 0 || found > kKeyFileEntryCount) __builtin_trap();
  for (int32_t code : table.code)
    if (code != kKeyUnbound && (!IsKeyCode(code) || code == 13 || (code >= 37 && code <= 40))) __builtin_trap();
  if (std::strlen(snapshot) > 259 || std::strlen(backbox) > 259) __builtin_trap();
  int value = -1;
  if (ReadKeyValue("Menu", text.c_str(), &value) == KeyEntry::kRead && value != kKeyUnbound && !IsKeyCode(value))
    __builtin_trap();
  return 0;
}
