// Files the host writes whole: a temporary beside the file, then put in its
// place (win/file_replace.h says what a replacement keeps and refuses).
#pragma once
#include <cstddef>
#include <string>

#include "win/file_replace.h"

namespace host {

using TemporaryFile = filereplace::Temporary;
using filereplace::CreateTemporaryBeside;
// Writes `text` to the temporary (after what was written to it already),
// flushes it, closes it and puts it in place of `path`. On failure the
// temporary is removed and `path` is left as it was.
bool PutTemporaryInPlace(TemporaryFile& temp, const std::string& path, const std::string& text, std::string& error);

// Writes `text` to a temporary file beside `path`, then puts it in place;
// temporaries that writers which died left beside it are removed first.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error);
// Reads a whole file of at most `limit` bytes, written as above: a write of
// it that was stopped midway is finished first (filereplace::OpenKeptFile;
// `pending` says what became of one). False with `error` set (the system's
// reason included) when it cannot be read or is larger.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& out, std::string& error,
                   filereplace::Pending* pending = nullptr, std::string* note = nullptr);

// "<path>.lock", held by one process at a time while it lives: two hosts on
// one table do not write over each other's files. A lock whose holder died
// is free again (the system drops it with the process).
class LockBeside {
 public:
  enum class Outcome { Held, HeldByOther, Failed };
  LockBeside() = default;
  LockBeside(const LockBeside&) = delete;
  LockBeside& operator=(const LockBeside&) = delete;
  ~LockBeside() { Release(); }
  // Takes the lock of `path`. HeldByOther: `message` names the holder's
  // process; Failed: `message` says why the lock could not be made.
  Outcome Take(const std::string& path, std::string& message);
  // Removes the lock file and lets it go.
  void Release();
  bool held() const { return fd_ >= 0; }
  static std::string NameOf(const std::string& path) { return path + ".lock"; }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace host
