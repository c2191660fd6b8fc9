// The interception kit. A hookable function is exported under its own name as
// a stub that calls through one slot; attaching points the slot at the detour,
// so every caller (host, JIX, plug-ins) reaches it, while the saved pointer
// reaches what the slot held before. Attachments on one function chain.
#pragma once
#include <atomic>

#include "win/base.h"

extern "C" {
__attribute__((visibility("default"))) LONG WINAPI DetourTransactionBegin();
__attribute__((visibility("default"))) LONG WINAPI DetourTransactionAbort();
__attribute__((visibility("default"))) LONG WINAPI DetourTransactionCommit();
__attribute__((visibility("default"))) LONG WINAPI DetourUpdateThread(HANDLE thread);
// `*ppPointer` names the function (its exported address); after commit it
// holds the function to call for the original behaviour.
__attribute__((visibility("default"))) LONG WINAPI DetourAttach(PVOID* ppPointer, PVOID pDetour);
// `*ppPointer` is the pointer filled by the attach; after commit it names the
// function again.
__attribute__((visibility("default"))) LONG WINAPI DetourDetach(PVOID* ppPointer, PVOID pDetour);
// Nothing is injected through a payload here, so there is nothing to restore.
__attribute__((visibility("default"))) BOOL WINAPI DetourRestoreAfterWith();
}

namespace detour_slots {
// Called by every hookable stub at load time.
__attribute__((visibility("default"))) void Register(void* stub, std::atomic<void*>* slot,
                                                     const char* name);
__attribute__((visibility("default"))) void Unregister(void* stub);
// The stub of a registered function by name, or nullptr.
__attribute__((visibility("default"))) void* FindStub(const char* name);
// What a call of the stub reaches now: the top detour, or the original body
// (nullptr for an unknown function).
__attribute__((visibility("default"))) void* Current(void* stub);
// The number of detours attached to a stub (0 for an unknown function).
__attribute__((visibility("default"))) int ChainLength(void* stub);
}  // namespace detour_slots

// Defines an exported, hookable function NAME. The body that follows is the
// original behaviour. Example:
//   DETOUR_HOOKABLE(BOOL, SwapBuffers, (HDC hdc), (hdc)) { ... }
#define DETOUR_HOOKABLE(RET, NAME, PARAMS, ARGS)                                        \
  static RET Impl_##NAME PARAMS;                                                        \
  static std::atomic<void*> Slot_##NAME{reinterpret_cast<void*>(&Impl_##NAME)};         \
  extern "C" __attribute__((visibility("default"))) RET NAME PARAMS {                   \
    using Fn = RET(*) PARAMS;                                                           \
    return reinterpret_cast<Fn>(Slot_##NAME.load(std::memory_order_acquire)) ARGS;     \
  }                                                                                     \
  namespace {                                                                           \
  struct Reg_##NAME {                                                                   \
    Reg_##NAME() { detour_slots::Register(reinterpret_cast<void*>(&NAME), &Slot_##NAME, #NAME); } \
    ~Reg_##NAME() { detour_slots::Unregister(reinterpret_cast<void*>(&NAME)); }         \
  } reg_##NAME;                                                                         \
  }                                                                                     \
  static RET Impl_##NAME PARAMS
