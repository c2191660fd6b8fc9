// Loaded into pinball-host with --load: plays JIX's entry for the crash
// report (the globals the report prints, the handler installed first thing
// at attach and disarmed at detach) and moves its breadcrumb on each frame.
#include <GL/gl.h>

#include "detours.h"
#include "core/crash_report.h"
#include "entry/dllmain.h"

namespace {

BOOL(WINAPI* Real_SwapBuffers)(HDC) = SwapBuffers;

BOOL WINAPI Routed_SwapBuffers(HDC dc) {
  SetBreadcrumb1("TAG: FILE=crashplugin, LINE=1, FUNC=Routed_SwapBuffers");
  BreadcrumbTag[1] = "TAG: FILE=crashplugin, LINE=2, FUNC=frame";
  ++SwapBufferCount;
  NewtonFrameCount += 2;
  return Real_SwapBuffers(dc);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetBreadcrumb("TAG: FILE=crashplugin, LINE=10, FUNC=DllMain");
    InstallFaultHandler(module);
    SetCrashReportTablePath("C:\\tables\\demo.fpt");
    DetourTransactionBegin();
    DetourUpdateThread(GetCurrentThread());
    DetourAttach(reinterpret_cast<PVOID*>(&Real_SwapBuffers), reinterpret_cast<PVOID>(Routed_SwapBuffers));
    DetourTransactionCommit();
  } else if (reason == DLL_PROCESS_DETACH) {
    DetourTransactionBegin();
    DetourUpdateThread(GetCurrentThread());
    DetourDetach(reinterpret_cast<PVOID*>(&Real_SwapBuffers), reinterpret_cast<PVOID>(Routed_SwapBuffers));
    DetourTransactionCommit();
    DisarmFaultHandler();
  }
  return TRUE;
}
