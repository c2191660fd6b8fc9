// Loaded into pinball-host after JIX (--load JIX --load this): finds JIX below
// the top of SwapBuffers' chain, counts the frames its hub swaps and, at the
// frame given by $JIX_HOST_OBJECTS_FRAME, writes JIX's description of every
// wrapped table element, one line each, into the file named by
// $JIX_HOST_OBJECTS_RECORD.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detours.h"
#include "windows.h"

namespace {

using LineSink = void (*)(const char*);
void (*g_setRecorder)(void (*)(const char*)) = nullptr;
void (*g_describe)(LineSink) = nullptr;
const char* g_path = nullptr;
long g_frame = 0;
long g_swaps = 0;
FILE* g_out = nullptr;

void WriteLine(const char* text) {
  if (g_out) std::fprintf(g_out, "%s\n", text);
}

void OnStep(const char* step) {
  if (std::strcmp(step, "swap") != 0 || ++g_swaps != g_frame) return;
  g_out = std::fopen(g_path, "w");
  if (!g_out) return;
  g_describe(WriteLine);
  std::fclose(g_out);
  g_out = nullptr;
}

void Start() {
  g_path = std::getenv("JIX_HOST_OBJECTS_RECORD");
  const char* frame = std::getenv("JIX_HOST_OBJECTS_FRAME");
  g_frame = frame ? std::strtol(frame, nullptr, 10) : 0;
  Dl_info info{};
  void* below = detour_slots::Current(detour_slots::FindStub("SwapBuffers"));
  if (!g_path || g_frame <= 0 || !below || !dladdr(below, &info) || !info.dli_fname) {
    std::fprintf(stderr, "host-objects-probe: JIX not found\n");
    return;
  }
  void* jix = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (jix) {
    g_setRecorder = reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(jix, "JixTest_SetHubRecorder"));
    g_describe = reinterpret_cast<void (*)(LineSink)>(dlsym(jix, "JixTest_DescribeHostObjects"));
    dlclose(jix);
  }
  if (!g_setRecorder || !g_describe) {
    std::fprintf(stderr, "host-objects-probe: no diagnostic entries in %s\n", info.dli_fname);
    return;
  }
  g_setRecorder(OnStep);
}

void Stop() {
  if (g_setRecorder) g_setRecorder(nullptr);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Start();
  else if (reason == DLL_PROCESS_DETACH) Stop();
  return TRUE;
}
