#include "core/kept_file.h"

#include <cerrno>
#include <string>

#include "core/debug_log.h"
#include "win/kernel.h"

std::FILE* OpenKeptFile(const char* path) {
  std::string note;
  std::FILE* f = win::fopen_kept(path, &note);
  if (!note.empty()) {
    const int err = errno;
    WriteDebugLog((note + "\n").c_str());
    errno = err;
  }
  return f;
}
