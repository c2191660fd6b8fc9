/*
 * Hands whole-file writes to filereplace, reads small files back in one piece, and guards a path
 * with a lock file beside it. The reader opens through filereplace::OpenKeptFile, so an
 * interrupted write is dealt with before any byte is read. The lock is an flock on the descriptor
 * that LockBeside keeps open from Take to Release; the pid in the file only feeds the message
 * another host shows.
 */
#include "whole_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

bool PutTemporaryInPlace(TemporaryFile& temp, const std::string& path, const std::string& text, std::string& error) {
  return filereplace::PutInPlace(temp, path, text.data(), text.size(), error);
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error) {
  return filereplace::ReplaceWhole(path, text.data(), text.size(), error);
}

bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& out, std::string& error,
                   filereplace::Pending* pending, std::string* note) {
  const int fd = filereplace::OpenKeptFile(path, error, note, pending);
  if (fd < 0) return false;
  struct stat st {};
  // The size is checked before the buffer is made, so a file over the limit costs no memory.
  if (fstat(fd, &st) != 0 || std::size_t(st.st_size) > limit) {
    ::close(fd);
    return error = path + " is not a file of at most " + std::to_string(limit) + " bytes", false;
  }
  std::string text(std::size_t(st.st_size), '\0');
  std::size_t got = 0;
  int err = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;  // shorter than it said: cut while read
      break;
    }
    got += std::size_t(n);
  }
  ::close(fd);
  if (got < text.size()) return error = filereplace::SystemError("cannot read", path, err), false;
  // Assigned only after the last byte has arrived: a failed read leaves the caller's string as it
  // was.
  out = std::move(text);
  return true;
}

LockBeside::Outcome LockBeside::Take(const std::string& path, std::string& message) {
  Release();
  const std::string name = NameOf(path);
  // A holder that lets go removes the file; one opened just before that is
  // not the lock any more, so the name is opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return message = filereplace::SystemError("cannot create", name, errno), Outcome::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Kept at once, since close may change errno.
      const int err = errno;
      if (err != EWOULDBLOCK) {
        ::close(fd);
        return message = filereplace::SystemError("cannot lock", name, err), Outcome::Failed;
      }
      char pid[24] = {};
      const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
      ::close(fd);
      message = "held by process " + std::string(pid, n > 0 ? std::size_t(n) : 0);
      while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
      return Outcome::HeldByOther;
    }
    struct stat mine {}, named {};
    // Same device and inode mean that the name still leads to the file just locked.
    if (::fstat(fd, &mine) != 0 || ::stat(name.c_str(), &named) != 0 || mine.st_dev != named.st_dev ||
        mine.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Only a note for another host's message: the lock holds without it.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) errno = 0;
    fd_ = fd;
    name_ = name;
    return Outcome::Held;
  }
  return message = "cannot lock " + name + ": it keeps being replaced", Outcome::Failed;
}

void LockBeside::Release() {
  // The name goes while the lock is still held: after the close another host could lock that file,
  // and the unlink would take its name away.
  if (fd_ < 0) return;
  ::unlink(name_.c_str());
  ::close(fd_);
  fd_ = -1;
  name_.clear();
}

}  // namespace host
