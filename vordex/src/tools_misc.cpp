// Colour curves, paths, the resource module and the debug log.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "rejix/tools.h"

namespace ReJIX::Tools {

// ---- sRGB ----------------------------------------------------------------------

float convertToSRGB(float linear) {
  if (!(linear > 0.0f)) return 0.0f;
  if (linear >= 1.0f) return 1.0f;
  return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

float convertFromSRGB(float srgb) {
  if (!(srgb > 0.0f)) return 0.0f;
  if (srgb >= 1.0f) return 1.0f;
  return srgb <= 0.04045f ? srgb / 12.92f : std::pow((srgb + 0.055f) / 1.055f, 2.4f);
}

uint32_t convertToSRGB(const glm::vec3& linear) {
  uint32_t packed = 0;
  for (int i = 0; i < 3; ++i) {
    const auto byte = static_cast<uint32_t>(std::lround(convertToSRGB(linear[i]) * 255.0f));
    packed |= byte << (8 * i);
  }
  return packed;
}

glm::vec3 convertFromSRGB(uint32_t packed) {
  glm::vec3 v;
  for (int i = 0; i < 3; ++i) v[i] = convertFromSRGB(float((packed >> (8 * i)) & 0xFF) / 255.0f);
  return v;
}

// ---- paths -----------------------------------------------------------------------

std::string MakeAbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::string p = path;
  for (char& c : p)
    if (c == '/') c = '\\';
  std::string prefix;  // "C:" and the rest after it
  std::string rest;
  const bool drive = p.size() >= 2 && p[1] == ':' &&
                     ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if (drive && p.size() >= 3 && p[2] == '\\') {
    prefix = p.substr(0, 2);
    rest = p.substr(2);
  } else if (!drive && p[0] == '\\') {
    prefix = "C:";
    rest = p;
  } else {
    char cwd[4096] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
    std::string base = (n > 0 && n < sizeof cwd) ? std::string(cwd) : std::string("C:\\");
    if (base.size() >= 2 && base[1] == ':') {
      prefix = base.substr(0, 2);
      base = base.substr(2);
    } else {
      prefix = "C:";
    }
    rest = base + "\\" + (drive ? p.substr(2) : p);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = prefix;
  for (const std::string& part : parts) out += "\\" + part;
  if (parts.empty()) out += "\\";
  return out;
}

// ---- resources ---------------------------------------------------------------------

namespace {
HMODULE g_resource_module = nullptr;
}

void SetModuleWithResources(HMODULE module) { g_resource_module = module; }
HMODULE GetModuleWithResources() { return g_resource_module; }

bool FindModuleResource(const char* name, const char* type, const void** data, std::size_t* size) {
  if (!name || !type || !data || !size) return false;
  *data = nullptr;
  *size = 0;
  HRSRC found = FindResourceA(g_resource_module, name, type);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(g_resource_module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  *data = bytes;
  *size = SizeofResource(g_resource_module, found);
  return true;
}

// ---- log -------------------------------------------------------------------------------

namespace dbg {

namespace {
std::mutex g_log_lock;
FILE* g_log = nullptr;
std::string g_log_path;

std::string DefaultLogPath() {
  char buf[4096] = {};
  if (g_resource_module) {
    const DWORD n = GetModuleFileNameA(g_resource_module, buf, sizeof buf);
    if (n > 0 && n < sizeof buf) {
      std::string p(buf, n);
      const std::size_t slash = p.find_last_of("\\/");
      if (slash != std::string::npos) return p.substr(0, slash + 1) + "vordex.log";
    }
  }
  const DWORD n = GetTempPathA(sizeof buf, buf);
  return (n > 0 && n < sizeof buf ? std::string(buf, n) : std::string()) + "vordex.log";
}
}  // namespace

bool CreateLog(const char* path) {
  std::lock_guard<std::mutex> g(g_log_lock);
  if (g_log) std::fclose(g_log);
  g_log_path = path && *path ? path : DefaultLogPath();
  g_log = win::fopen_path(g_log_path.c_str(), "w");
  if (!g_log) g_log_path.clear();
  return g_log != nullptr;
}

void log(const char* format, ...) {
  if (!format) return;
  char line[4097];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  std::lock_guard<std::mutex> g(g_log_lock);
  if (!g_log) return;
  std::fputs(line, g_log);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

void CloseLog() {
  std::lock_guard<std::mutex> g(g_log_lock);
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
  g_log_path.clear();
}

std::string LogPath() {
  std::lock_guard<std::mutex> g(g_log_lock);
  return g_log_path;
}

}  // namespace dbg

}  // namespace ReJIX::Tools
