// JIX's entry: DllMain attaches and detaches everything.
#pragma once
#include "windows.h"

#include "core/module_globals.h"

WIN_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
