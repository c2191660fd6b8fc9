// What the rendering library's readers take from the platform layer, with the
// C library: files by plain path, no debug log.
#include <cstdio>
#include <string>

#include "rejix/tools.h"

namespace win {
std::string ToLinuxPath(const char* path) { return path ? path : ""; }
std::string ToLinuxPath(const std::string& path) { return path; }
FILE* fopen_path(const char* path, const char* mode) { return std::fopen(path, mode); }
bool ReplaceFileContents(const char*, const void*, std::size_t) { return false; }
bool ReplaceFileContents(const char*, const void*, std::size_t, std::string* error) {
  if (error) *error = "no files are written here";
  return false;
}
}  // namespace win

namespace ReJIX::Tools::dbg {
void log(const char*, ...) {}
}  // namespace ReJIX::Tools::dbg
