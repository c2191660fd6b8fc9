// The host's player settings as JIX reads them from the host's registry key,
// with a key made of the input: the first byte says whether the key opens,
// then for each of the thirteen values in order a type byte, a size byte and
// that many data bytes (a size byte of 0xFF: the value is missing). The
// key answers as the registry does: data longer than the caller's buffer
// gives ERROR_MORE_DATA and the size it needs. Each field must hold its
// value when it is a 4-byte DWORD and its default otherwise, and the view
// size follows the rotation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "settings/host_player_settings.h"
#include "windows.h"

namespace {

struct Value {
  bool present = false;
  DWORD type = 0;
  std::vector<uint8_t> bytes;
};
bool g_opens = false;
Value g_values[13];
HKEY const kKey = reinterpret_cast<HKEY>(0x5a5a);

}  // namespace

LSTATUS WINAPI RegOpenKeyExA(HKEY root, LPCSTR sub, DWORD, REGSAM, PHKEY out) {
  if (root != HKEY_CURRENT_USER || !sub || std::strcmp(sub, kHostPlayerKey) != 0) __builtin_trap();
  if (!g_opens) return ERROR_FILE_NOT_FOUND;
  *out = kKey;
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (key != kKey || !name) __builtin_trap();
  for (std::size_t i = 0; i < 13; ++i) {
    if (std::strcmp(name, kHostPlayerValues[i].name) != 0) continue;
    const Value& v = g_values[i];
    if (!v.present) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v.type;
    if (!size) return ERROR_SUCCESS;
    const DWORD room = *size;
    *size = DWORD(v.bytes.size());
    if (!data) return ERROR_SUCCESS;
    if (v.bytes.size() > room) return ERROR_MORE_DATA;
    if (!v.bytes.empty()) std::memcpy(data, v.bytes.data(), v.bytes.size());
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  if (key != kKey) __builtin_trap();
  return ERROR_SUCCESS;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::size_t at = 0;
  g_opens = size > 0 && (data[at++] & 1);
  for (Value& v : g_values) {
    v = Value{};
    if (at + 2 > size) continue;
    const uint8_t type = data[at], n = data[at + 1];
    at += 2;
    if (n == 0xFF) continue;
    v.present = true;
    v.type = type;
    const std::size_t take = std::min<std::size_t>(n, size - at);
    v.bytes.assign(data + at, data + at + take);
    at += take;
  }
  ReadGamePlayerRegistry();
  for (std::size_t i = 0; i < 13; ++i) {
    const HostPlayerValue& hv = kHostPlayerValues[i];
    const Value& v = g_values[i];
    int32_t want = hv.fallback;
    if (g_opens && v.present && v.type == REG_DWORD && v.bytes.size() == 4) std::memcpy(&want, v.bytes.data(), 4);
    if (HostPlayerSettings.*hv.field != want) __builtin_trap();
  }
  const bool turned = (HostPlayerSettings.RotateDegrees & 1) != 0;
  if (HostScreenWidth != (turned ? HostPlayerSettings.Height : HostPlayerSettings.Width) ||
      HostScreenHeight != (turned ? HostPlayerSettings.Width : HostPlayerSettings.Height))
    __builtin_trap();
  return 0;
}
