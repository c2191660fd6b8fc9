// Shared between the window and menu parts of the user layer: one lock guards
// windows and menus together, so a window's menu can be checked and destroyed
// with the window. No user procedure is ever called with the lock held.
#pragma once
#include <mutex>

#include "win/user.h"

// The kernel part keeps the thread's last error; this layer only sets it, and
// still works when built without it.
extern "C" __attribute__((weak)) void SetLastError(DWORD dwErrCode);

namespace win::user {

std::mutex& Lock();

inline void SetError(DWORD code) {
  if (&::SetLastError != nullptr) ::SetLastError(code);
}

// Menu services for the window part; the caller holds Lock().
bool MenuValidLocked(HMENU menu);
void DestroyMenuLocked(HMENU menu);
void ResetMenusLocked();

// Dialog part reset.
void ResetDialogs();

}  // namespace win::user
