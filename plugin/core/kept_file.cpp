/*
 * Opens or reads whole files through the win layer, which may hand back a note of what it did.
 * LogNote puts that note in the debug log between the open and the error check. Errors travel in
 * errno, so nothing on that path may disturb it.
 */
#include "core/kept_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/debug_log.h"
#include "win/kernel.h"

namespace {

void LogNote(const std::string& note) {
  if (note.empty()) return;
  // Writing the log may change errno, which ReadKeptFile and the callers of OpenKeptFile still
  // need from the open.
  const int err = errno;
  WriteDebugLog((note + "\n").c_str());
  errno = err;
}

}  // namespace

std::FILE* OpenKeptFile(const char* path) {
  std::string note;
  std::FILE* f = win::fopen_kept(path, &note);
  LogNote(note);
  return f;
}

KeptRead ReadKeptFile(const char* path, std::size_t limit, std::string* out, std::string* why) {
  out->clear();
  if (!path) return KeptRead::kMissing;
  std::string note;
  const int fd = win::open_kept(win::ToLinuxPath(path), &note);
  LogNote(note);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return KeptRead::kMissing;
    if (why) *why = std::string("cannot open ") + path + ": " + std::strerror(err);
    return KeptRead::kUnreadable;
  }
  // read(2) itself, not a stream: a read that fails part way is told from
  // the end of the file.
  char chunk[65536];
  int err = 0;
  while (out->size() <= limit) {
    // With a limit of 100,000, full reads take 65,536 and then 34,465 bytes, ending at 100,001.
    const std::size_t want = std::min(sizeof chunk, limit + 1 - out->size());
    const ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    out->append(chunk, std::size_t(n));
  }
  ::close(fd);
  if (!err) return KeptRead::kRead;
  out->clear();
  if (why) *why = std::string("cannot read ") + path + ": " + std::strerror(err);
  return KeptRead::kUnreadable;
}
