// A library that, loaded into pinball-host with --load, rewrites every
// "cmp ecx, 800" (81 F9 20 03 00 00) in the host's image to compare with
// 62240 (81 F9 20 F3 00 00), as JIX does at start. It reads only the mapped
// regions of the image, found with VirtualQuery.
#include <cstdio>
#include <cstring>

#include "windows.h"

namespace {

constexpr unsigned char kFrom[6] = {0x81, 0xF9, 0x20, 0x03, 0x00, 0x00};
constexpr unsigned char kTo[6] = {0x81, 0xF9, 0x20, 0xF3, 0x00, 0x00};

bool Readable(const MEMORY_BASIC_INFORMATION& m) {
  if (m.State != MEM_COMMIT || (m.Protect & PAGE_GUARD)) return false;
  const DWORD p = m.Protect & 0xFF;
  return p == PAGE_READONLY || p == PAGE_READWRITE || p == PAGE_WRITECOPY || p == PAGE_EXECUTE_READ ||
         p == PAGE_EXECUTE_READWRITE || p == PAGE_EXECUTE_WRITECOPY;
}

// The image holds the sanitizer's poisoned globals too; read it unchecked.
__attribute__((no_sanitize("address"))) bool Matches(const unsigned char* p) {
  for (int i = 0; i < 6; ++i)
    if (p[i] != kFrom[i]) return false;
  return true;
}

int PatchMainModule() {
  HMODULE modules[1] = {};
  DWORD needed = 0;
  if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed) || needed < sizeof modules[0])
    return -1;
  MODULEINFO info{};
  if (!GetModuleInformation(GetCurrentProcess(), modules[0], &info, sizeof info)) return -1;
  auto* at = static_cast<unsigned char*>(info.lpBaseOfDll);
  unsigned char* const end = at + info.SizeOfImage;
  int rewritten = 0;
  while (at < end) {
    MEMORY_BASIC_INFORMATION m{};
    if (VirtualQuery(at, &m, sizeof m) != sizeof m || m.RegionSize == 0) break;
    unsigned char* region_end = static_cast<unsigned char*>(m.BaseAddress) + m.RegionSize;
    if (region_end > end) region_end = end;
    if (Readable(m)) {
      for (unsigned char* p = at; p + 6 <= region_end; ++p) {
        if (!Matches(p)) continue;
        DWORD old = 0, ignored = 0;
        if (!VirtualProtect(p, 6, PAGE_EXECUTE_READWRITE, &old)) continue;
        std::memcpy(p, kTo, 6);
        VirtualProtect(p, 6, old, &ignored);
        ++rewritten;
        p += 5;
      }
    }
    at = region_end;
  }
  return rewritten;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) std::fprintf(stderr, "host-patch: %d rewritten\n", PatchMainModule());
  return TRUE;
}
