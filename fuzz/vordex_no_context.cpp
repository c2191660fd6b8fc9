// What the rendering library's engine asks of the platform, for a fuzz run
// that never makes a GL context: no context is current, no module carries
// resources, a swap does nothing.
#include <cstddef>

#include "rejix/tools.h"
#include "windows.h"

HGLRC WINAPI wglGetCurrentContext() { return nullptr; }
HDC WINAPI wglGetCurrentDC() { return nullptr; }
BOOL WINAPI SwapBuffers(HDC) { return FALSE; }

namespace ReJIX::Tools {
bool FindModuleResource(const char*, const char*, const void**, std::size_t*) { return false; }
}  // namespace ReJIX::Tools
