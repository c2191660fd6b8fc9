/*
 * Builds paths to files beside a module: LibraryFolderOf finds the folder, FormatConfigPath joins
 * a name and extension to it, and GetConfigPath does the same into a static buffer. A usable
 * output buffer is emptied before the work, so a failure leaves an empty string.
 */
#include "core/config_path.h"

#include <cstdio>
#include <cstring>

#include "core/debug_log.h"

bool LibraryFolderOf(HMODULE module, char* out, std::size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!module) module = LogModule();
  if (!module) return false;
  char name[4096] = {};
  const DWORD n = GetModuleFileNameA(module, name, sizeof name);
  // GetModuleFileNameA returns the buffer size when it had to cut the path, so that value is
  // refused as well as 0.
  if (n == 0 || n >= sizeof name) return false;
  char* cut = std::strrchr(name, '\\');
  if (!cut) cut = std::strrchr(name, '/');
  if (cut) *cut = 0;
  const std::size_t len = std::strlen(name);
  if (len >= size) return false;
  std::memcpy(out, name, len + 1);
  return true;
}

bool FormatConfigPath(HMODULE module, const char* name, const char* ext, char* out,
                      std::size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  char folder[4096];
  if (!LibraryFolderOf(module, folder, sizeof folder)) return false;
  if (!name) name = "";
  if (!ext) ext = "cfg";
  const int n = ext[0] ? std::snprintf(out, size, "%s\\%s.%s", folder, name, ext)
                       : std::snprintf(out, size, "%s\\%s", folder, name);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

const char* GetConfigPath(const char* name, const char* ext) {
  static char path[4096];
  FormatConfigPath(nullptr, name, ext, path, sizeof path);
  return path;
}
