// Host, script and interception calls of JIX's exported interface: the host
// application's key codes and the table script's name-entry Sub, key and
// controller button states, and interceptions added inside the transaction
// JIX opens for a plug-in's JIX_AttachDetours / JIX_DetachDetours.
#include "JIX.h"
#include "detours.h"
#include "core/debug_log.h"
#include "hud/keys.h"
#include "core/export_guard.h"
#include "script/bridge/fp_script.h"

extern "C" {

int JIX_GetKeyCode(int keyId) {
  return plugins::ExportGuard("JIX_GetKeyCode", 0, [&] { return g_FPScript->GetKeyCode(keyId); });
}

int JIX_NameEntryComplete(int a, int b) {
  return plugins::ExportGuard("JIX_NameEntryComplete", 0, [&] { return g_FPScript->NameEntryComplete(a, b); });
}

int JIX_GetAsyncButtonState(int code) {
  return plugins::ExportGuard("JIX_GetAsyncButtonState", 0, [&] { return GetButtonState(code); });
}

void JIX_AttachDetour(void** target, void* detour) {
  plugins::ExportGuard("JIX_AttachDetour", [&] {
    if (LONG e = DetourAttach(target, detour); e != NO_ERROR) JIX_MessageBox("detour err: %x", unsigned(e));
  });
}

LONG JIX_DetachDetour(void** target, void* detour) {
  return plugins::ExportGuard("JIX_DetachDetour", LONG(ERROR_INVALID_OPERATION),
                              [&] { return DetourDetach(target, detour); });
}

// Kept for plug-ins built against the old interface; the mouse is not read.
void JIX_ReadMouse(void) {}

}  // extern "C"
