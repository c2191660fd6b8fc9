// Loaded into pinball-host after JIX (--load JIX --load this): finds JIX
// below the top of SwapBuffers' chain and has it report every step of its
// frame hub, one line each, into the file named by $JIX_HUB_RECORD.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "detours.h"
#include "windows.h"

namespace {

FILE* g_out = nullptr;
void (*g_setRecorder)(void (*)(const char*)) = nullptr;

void Record(const char* step) {
  if (g_out) std::fprintf(g_out, "%s\n", step);
}

// The function the top of `stub`'s chain calls: what an attachment on top
// would receive as its saved pointer.
void* BelowTop(void* stub) { return detour_slots::Current(stub); }

void Start() {
  const char* path = std::getenv("JIX_HUB_RECORD");
  Dl_info info{};
  if (!path || !dladdr(BelowTop(detour_slots::FindStub("SwapBuffers")), &info) || !info.dli_fname) {
    std::fprintf(stderr, "hub-recorder: JIX not found\n");
    return;
  }
  void* jix = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (jix) g_setRecorder = reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(jix, "JIX_SetHubRecorder"));
  if (jix) dlclose(jix);
  if (!g_setRecorder) {
    std::fprintf(stderr, "hub-recorder: no recorder entry in %s\n", info.dli_fname);
    return;
  }
  g_out = std::fopen(path, "w");
  if (g_out) g_setRecorder(Record);
}

void Stop() {
  if (g_setRecorder) g_setRecorder(nullptr);
  if (g_out) std::fclose(g_out);
  g_out = nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Start();
  else if (reason == DLL_PROCESS_DETACH) Stop();
  return TRUE;
}
