// The Windows stand-ins' registry file on arbitrary bytes: the file read,
// a key's values asked for with buffers too small and large enough, and a
// value written and read back. Aborts on any broken invariant; the
// sanitizers catch the rest.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win/kernel.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/jix_fuzz_registry_" + std::to_string(getpid()) + ".reg";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  win::SetRegistryFile(path);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Fuzz", 0, KEY_READ | KEY_WRITE, &key) == ERROR_SUCCESS) {
    for (const char* name : {"", "A", "B", "Width", "Title"}) {
      DWORD type = 0, bytes = 0;
      if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) continue;
      std::vector<BYTE> buf(bytes + 1);
      DWORD small = bytes ? bytes - 1 : 0;
      if (bytes) Check(RegQueryValueExA(key, name, nullptr, &type, buf.data(), &small) == ERROR_MORE_DATA);
      DWORD got = bytes;
      Check(RegQueryValueExA(key, name, nullptr, &type, buf.data(), &got) == ERROR_SUCCESS && got == bytes);
    }
    const BYTE value[3] = {1, 2, 0xFF};
    if (RegSetValueExA(key, "Fuzzed", 0, REG_BINARY, value, 3) == ERROR_SUCCESS) {
      BYTE back[3] = {};
      DWORD type = 0, got = 3;
      Check(RegQueryValueExA(key, "Fuzzed", nullptr, &type, back, &got) == ERROR_SUCCESS && got == 3 &&
            type == REG_BINARY && std::memcmp(back, value, 3) == 0);
    }
    RegCloseKey(key);
  }
  std::remove(path.c_str());
  return 0;
}
