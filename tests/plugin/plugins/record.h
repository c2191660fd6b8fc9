// Test plug-ins write what JIX calls into the file named by
// JIX_PLUGIN_RECORD, one "plugin|event|values" line each.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

inline void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Record(const char* format, ...) {
  static std::mutex lock;
  const char* path = std::getenv("JIX_PLUGIN_RECORD");
  if (!path) return;
  std::lock_guard<std::mutex> g(lock);
  std::FILE* f = std::fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}
