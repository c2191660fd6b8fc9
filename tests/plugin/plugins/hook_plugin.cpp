// Hooks the buffer swap through JIX_AttachDetour in the transaction JIX
// opens for it, and checks at unload that the hook is gone.
#include "JIX.h"
#include "detours.h"
#include "record.h"
#include "windows.h"

namespace {
decltype(&SwapBuffers) Below = SwapBuffers;
int g_calls = 0;

BOOL WINAPI HookedSwap(HDC dc) {
  ++g_calls;
  return Below(dc);
}

bool OnTop() {
  void* stub = detour_slots::FindStub("SwapBuffers");
  return stub && detour_slots::Current(stub) == reinterpret_cast<void*>(&HookedSwap);
}
}  // namespace

extern "C" {

void JIX_load(struct HINSTANCE__*) {
  Record("hook|JIX_load");
  JIX_menu_create(20001, "Test Hook", "Hooks the swap.");
}

void JIX_AttachDetours(void) {
  JIX_AttachDetour(reinterpret_cast<void**>(&Below), reinterpret_cast<void*>(&HookedSwap));
  Record("hook|JIX_AttachDetours");
}

void JIX_DetachDetours(void) {
  Record("hook|JIX_DetachDetours|calls=%d|ontop=%d|rc=%d", g_calls > 0, OnTop(),
         JIX_DetachDetour(reinterpret_cast<void**>(&Below), reinterpret_cast<void*>(&HookedSwap)));
}

void JIX_unload(void) { Record("hook|JIX_unload|ontop=%d", OnTop()); }

}  // extern "C"
