// JIX's kept files opened with the C library: no save is ever stopped here.
#include "core/kept_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

std::FILE* OpenKeptFile(const char* path) { return std::fopen(path, "rb"); }

KeptRead ReadKeptFile(const char* path, std::size_t limit, std::string* out, std::string* why) {
  out->clear();
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    // A null path counts as missing too, and why is left untouched.
    if (!path || errno == ENOENT || errno == ENOTDIR) return KeptRead::kMissing;
    if (why) *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return KeptRead::kUnreadable;
  }
  char chunk[65536];
  std::size_t n = 0;
  // Stops one byte past limit, so an oversized file shows by its length: with limit 10, a 25-byte
  // file leaves 11 bytes in out.
  while (out->size() <= limit && (n = std::fread(chunk, 1, std::min(sizeof chunk, limit + 1 - out->size()), f)) > 0)
    out->append(chunk, n);
  // A zero from fread means end or error; only the stream, while open, tells which.
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (!failed) return KeptRead::kRead;
  out->clear();
  if (why) *why = std::string("cannot read ") + path;
  return KeptRead::kUnreadable;
}
