// The few platform services the table reader, settings and key-file code
// call, for the fuzz build: plain Linux paths, an empty command line and no
// files beside a library. The fuzz targets hand their bytes in directly.
#include <cstdio>
#include <string>

#include "win/kernel.h"

namespace win {
std::string ToLinuxPath(const char* windows_path) { return windows_path ? windows_path : ""; }
std::string ToLinuxPath(const std::string& windows_path) { return windows_path; }
FILE* fopen_path(const char*, const char*) { return nullptr; }
FILE* fopen_kept(const char*, std::string*) { return nullptr; }
bool ReplaceFileContents(const char*, const void*, std::size_t) { return false; }
}  // namespace win

DWORD WINAPI GetFileAttributesA(LPCSTR) { return INVALID_FILE_ATTRIBUTES; }

LPSTR WINAPI GetCommandLineA() {
  static char empty[1] = "";
  return empty;
}
