// Loaded into pinball-host after JIX (--load JIX --load this): finds JIX
// below the top of one intercepted function's chain and hands one of its
// recorder entries a writer that puts every line it reports into a file.
// Built once per recorder, with:
//   RECORDER_NAME   name in its messages ("hub-recorder")
//   RECORDER_ENV    environment variable naming the file
//   RECORDER_STUB   the intercepted function whose chain leads to JIX
//   RECORDER_ENTRY  JIX's export that takes the writer
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "detours.h"
#include "windows.h"

namespace {

FILE* g_out = nullptr;
void (*g_setRecorder)(void (*)(const char*)) = nullptr;

void Record(const char* line) {
  if (g_out) std::fprintf(g_out, "%s\n", line);
}

void Start() {
  const char* path = std::getenv(RECORDER_ENV);
  Dl_info info{};
  // What an attachment on top would receive as its saved pointer: JIX's.
  void* below = detour_slots::Current(detour_slots::FindStub(RECORDER_STUB));
  if (!path || !below || !dladdr(below, &info) || !info.dli_fname) {
    std::fprintf(stderr, RECORDER_NAME ": JIX not found\n");
    return;
  }
  void* jix = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (jix) g_setRecorder = reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(jix, RECORDER_ENTRY));
  if (jix) dlclose(jix);
  if (!g_setRecorder) {
    std::fprintf(stderr, RECORDER_NAME ": no recorder entry in %s\n", info.dli_fname);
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
