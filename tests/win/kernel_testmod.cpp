// A library loaded by the module tests as "WinModTest.dll". It records its
// attach and detach in the environment, which outlives the library.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "windows.h"

namespace {
HMODULE g_self = nullptr;

void Record(const char* event) {
  const char* old = getenv("WINMODTEST_EVENTS");
  std::string v = old ? old : "";
  v += event;
  setenv("WINMODTEST_EVENTS", v.c_str(), 1);
  if (const char* log = getenv("WINMODTEST_LOG")) {  // seen from outside the process
    if (FILE* f = fopen(log, "a")) {
      fputs(event, f);
      fclose(f);
    }
  }
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_self = instance;
    Record("A");
    const char* fail = getenv("WINMODTEST_FAIL_ATTACH");
    return fail && *fail == '1' ? FALSE : TRUE;
  }
  if (reason == DLL_PROCESS_DETACH) Record("D");
  return TRUE;
}

extern "C" int ModTest_Add(int a, int b) { return a + b; }
extern "C" HMODULE ModTest_Self() { return g_self; }

JIX_EMBEDDED_RESOURCES(modtest_files, "TEXT")
