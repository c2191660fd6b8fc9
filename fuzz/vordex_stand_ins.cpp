// What the rendering library's readers take from the platform layer, with the
// C library: files by plain path, no debug log.
#include <fcntl.h>

#include <cstdio>
#include <string>

#include "rejix/tools.h"

namespace win {
std::string ToLinuxPath(const char* path) { return path ? path : ""; }
std::string ToLinuxPath(const std::string& path) { return path; }
FILE* fopen_path(const char* path, const char* mode) { return std::fopen(path, mode); }
FILE* fopen_kept(const char* path, std::string*) { return std::fopen(path, "rb"); }
int open_kept(const std::string& path, std::string*) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
bool ReplaceFileContents(const char*, const void*, std::size_t) { return false; }
bool ReplaceFileContents(const char*, const void*, std::size_t, std::string* error) {
  if (error) *error = "no files are written here";
  return false;
}
}  // namespace win

namespace ReJIX::Tools::dbg {
void log(const char*, ...) {}
std::string LogPath() { return {}; }
}  // namespace ReJIX::Tools::dbg
