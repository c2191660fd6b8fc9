// Loaded into pinball-host after JIX (--load JIX --load this): finds JIX
// below the top of NewtonUpdate's chain and has it report every step of its
// physics hub and each body it recognises, one line each, into the file
// named by $JIX_PHYSICS_RECORD.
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

void Start() {
  const char* path = std::getenv("JIX_PHYSICS_RECORD");
  Dl_info info{};
  void* top = detour_slots::Current(detour_slots::FindStub("NewtonUpdate"));
  if (!path || !top || !dladdr(top, &info) || !info.dli_fname) {
    std::fprintf(stderr, "physics-recorder: JIX not found\n");
    return;
  }
  void* jix = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (jix) g_setRecorder = reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(jix, "JIX_SetPhysicsRecorder"));
  if (jix) dlclose(jix);
  if (!g_setRecorder) {
    std::fprintf(stderr, "physics-recorder: no recorder entry in %s\n", info.dli_fname);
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
