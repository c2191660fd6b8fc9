/*
 * Defines the shared globals with their starting values: null, zero or false.
 */
#include "core/module_globals.h"

const char* volatile BreadcrumbTag[2] = {nullptr, nullptr};
int DetourDepth = 0;
int SwapBufferCount = 0;
int NewtonFrameCount = 0;
bool TrackerProgram = false;
HMODULE JixModule = nullptr;
