// The platform services the calibration and sequence readers call, for the
// fuzz build: plain Linux paths, files opened with the C library and written
// whole then renamed over, the configuration folder a fuzz target names, an
// empty command line.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "core/config_path.h"
#include "win/kernel.h"

std::string FuzzConfigFolder = "/tmp";

namespace win {
std::string ToLinuxPath(const char* windows_path) { return windows_path ? windows_path : ""; }
std::string ToLinuxPath(const std::string& windows_path) { return windows_path; }
FILE* fopen_path(const char* path, const char* mode) { return path ? std::fopen(path, mode) : nullptr; }
FILE* fopen_kept(const char* path, std::string*) { return path ? std::fopen(path, "rb") : nullptr; }
bool ReplaceFileContents(const char* path, const void* data, std::size_t size) {
  if (!path) return false;
  const std::string temp = std::string(path) + ".new";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return false;
  return std::rename(temp.c_str(), path) == 0;
}
}  // namespace win

DWORD WINAPI GetFileAttributesA(LPCSTR path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) return INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

LPSTR WINAPI GetCommandLineA() {
  static char empty[1] = "";
  return empty;
}

const char* GetConfigPath(const char* name, const char* ext) {
  static thread_local std::string path;
  path = FuzzConfigFolder + "/" + name + (ext ? std::string(".") + ext : std::string());
  return path.c_str();
}

#include "settings/host_player_settings.h"

// The host's player settings as a fresh install has them.
HostPlayerSettingsRecord HostPlayerSettings = {0, 500, 650, 0, 768, 1024, 0, 768, 1024, 0, 0, 0, 0};
