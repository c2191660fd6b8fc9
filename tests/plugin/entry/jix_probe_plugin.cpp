// Loaded into pinball-host after JIX (--load JIX --load this): for every
// function JIX intercepts, looks at what lies under the top of its chain and
// reports on stderr how many lead into a library named libJIX*.so.
//   jix-probe: <routed> of <total> routed through JIX, <single> with one detour
// followed by one "jix-probe: missing NAME" line per function that is not.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "detours.h"
#include "jix_interception_names.h"
#include "windows.h"

namespace {

// The function the top of `stub`'s chain calls: what an attachment on top
// would receive as its saved pointer.
void* BelowTop(void* stub) { return detour_slots::Current(stub); }

bool InJix(void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fname) return false;
  const char* base = std::strrchr(info.dli_fname, '/');
  base = base ? base + 1 : info.dli_fname;
  return std::strncmp(base, "libJIX", 6) == 0;
}

void Probe() {
  int routed = 0, single = 0, total = 0;
  std::string missing;
  for (const std::string& name : jixtest::AllIntercepted()) {
    ++total;
    void* stub = detour_slots::FindStub(name.c_str());
    if (detour_slots::ChainLength(stub) == 1) ++single;
    if (stub && InJix(BelowTop(stub))) ++routed;
    else missing += "jix-probe: missing " + name + "\n";
  }
  std::fprintf(stderr, "jix-probe: %d of %d routed through JIX, %d with one detour\n%s", routed, total, single,
               missing.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Probe();
  return TRUE;
}
