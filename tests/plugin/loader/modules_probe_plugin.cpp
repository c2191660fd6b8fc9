// Loaded into pinball-host after JIX (--load JIX --load this): reports on
// stderr which of the libraries JIX should only bring on first use are in
// the process, once when it is attached (JIX loaded, the game not started)
// and once when it is detached (the game has run).
//   modules-probe: attach vordex=0 imgcodecs=0 gdal=0 glew=0 calib3d=0 libraries=42
#include <link.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "windows.h"

namespace {

bool Mapped(const char* part) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// Shared objects loaded from a file (not the program, not the vDSO).
int Libraries() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && info->dlpi_name[0] == '/') ++*static_cast<int*>(data);
        return 0;
      },
      &count);
  return count;
}

void Report(const char* when) {
  std::fprintf(stderr, "modules-probe: %s vordex=%d imgcodecs=%d gdal=%d glew=%d calib3d=%d libraries=%d\n", when,
               int(Mapped("/libvordex.so")), int(Mapped("/libopencv_imgcodecs.so")), int(Mapped("/libgdal.so")),
               int(Mapped("/libGLEW.so")), int(Mapped("/libopencv_calib3d.so")), Libraries());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Report("attach");
  if (reason == DLL_PROCESS_DETACH) Report("detach");
  return TRUE;
}
