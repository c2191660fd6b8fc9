#include "win/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace filereplace {

namespace {

constexpr char kSuffix[] = ".partial";

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

// The folder part ("." when none) and the name part of a path.
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The writer's process id in "<name>.<pid>-<n>.partial", 0 when `entry` is
// not a temporary of `name`.
long WriterOf(const std::string& entry, const std::string& name) {
  const std::size_t suffix = sizeof kSuffix - 1;
  if (entry.size() <= name.size() + 1 + suffix || entry.compare(0, name.size(), name) != 0 ||
      entry[name.size()] != '.' || entry.compare(entry.size() - suffix, suffix, kSuffix) != 0)
    return 0;
  const std::string middle = entry.substr(name.size() + 1, entry.size() - name.size() - 1 - suffix);
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == middle.size()) return 0;
  for (std::size_t i = 0; i < middle.size(); ++i)
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return 0;
  return std::strtol(middle.substr(0, dash).c_str(), nullptr, 10);
}

void (*g_in_place_hook)(const std::string&) = nullptr;

// The whole content of an open file, read from its start.
bool ReadAllOf(int fd, std::string& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  out.assign(std::size_t(st.st_size), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // shorter than it was a moment ago
    got += std::size_t(n);
  }
  out.resize(got);
  return true;
}

// The open file's content becomes `size` bytes of `data`, on the disk when
// this returns true.
bool Rewrite(int fd, const void* data, std::size_t size) {
  return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, data, size) && ::fsync(fd) == 0;
}

// A write in place, or the finishing of a stopped one, holds the file's lock
// exclusively; a reader holds it shared until it closes the file, so the
// file is never emptied under it. Held for the moments a write takes: one
// held longer is another process's that is stuck, and the wait ends with
// EWOULDBLOCK.
constexpr auto kLockWait = std::chrono::seconds(5);

bool LockFile(int fd, int operation) {
  const auto end = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string LockError(const std::string& path, int err) {
  if (err == EWOULDBLOCK) return path + " is being written by another process that does not end";
  return SystemError("cannot lock", path, err);
}

// The file to hold the lock of: read-only when it may be read, else
// write-only (the lock needs an open file, of either kind).
int OpenToLock(const std::string& path, std::string& error) {
  const int fd = OpenRegularFile(path, O_RDONLY, error);
  if (fd >= 0 || errno != EACCES) return fd;
  return OpenRegularFile(path, O_WRONLY, error);
}

bool Missing(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Whether the open file is still the one `path` names.
bool StillNamed(int fd, const std::string& path) {
  struct stat open {}, named {};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// The file's last whole content, read under its lock: its pending copy when
// an earlier write in place left one (stopped, or its write-back failed: the
// file may be empty or short), else the file itself.
bool ReadLastWhole(int fd, const std::string& path, std::string& out, std::string& error) {
  const std::string copy = PendingCopyOf(path);
  std::string why;
  const int in = OpenRegularFile(copy, O_RDONLY, why);
  if (in < 0 && errno != ENOENT) return error = why, false;
  const bool ok = ReadAllOf(in >= 0 ? in : fd, out);
  const int err = errno;
  if (in >= 0) ::close(in);
  if (!ok) error = SystemError("cannot read", in >= 0 ? copy : path, err);
  return ok;
}

void SyncFolderOf(const std::string& path);

// `temp` (the whole new content, on the disk) becomes the file's pending
// copy; then the file's content becomes `data`, written through its own
// inode (its other names see it). When that fails the file's last whole
// content (ReadLastWhole) is written back and the copy removed; only when
// even that fails is the copy left for the next reader to put in.
bool WriteInPlace(const std::string& path, const std::string& temp, const void* data, std::size_t size,
                  std::string& error) {
  const std::string copy = PendingCopyOf(path);
  const int fd = OpenRegularFile(path, O_RDWR, error);
  if (fd < 0) {
    ::unlink(temp.c_str());
    return false;
  }
  std::string old;
  const bool locked = LockFile(fd, LOCK_EX);
  if (!locked) error = LockError(path, errno);
  if (!locked || !ReadLastWhole(fd, path, old, error)) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), copy.c_str()) != 0) {
    error = SystemError("cannot put " + temp + " in place of", copy, errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolderOf(path);
  bool ok = ::ftruncate(fd, 0) == 0;
  if (ok && g_in_place_hook) g_in_place_hook(path);
  ok = ok && ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, data, size) && ::fsync(fd) == 0;
  if (ok) {
    // Removed under the lock: a later writer's copy is never taken for ours.
    const bool removed = ::unlink(copy.c_str()) == 0 || errno == ENOENT;
    if (!removed) error = SystemError("cannot remove", copy, errno);
    if (::close(fd) != 0 && removed) return error = SystemError("cannot write", path, errno), false;
    return removed;
  }
  error = SystemError("cannot write", path, errno);
  // The old content takes the blocks the new one could not fill.
  if (Rewrite(fd, old.data(), old.size())) {
    ::unlink(copy.c_str());
    error += "; the file is left as it was";
  } else {
    error += "; its old content could not be written back either: the next read puts the new content, kept in " +
             copy + ", in its place";
  }
  ::close(fd);
  return false;
}

// The new content `temp` replaces `path` beside a copy an earlier write in
// place left (stopped, or its write-back failed; the file has one name now):
// it takes the copy's name first, then the file's, so that a kill between
// leaves the new content for the next reader to put in, never the older copy
// beside a newer file. Under the file's lock: a reader putting that older
// copy in waits, then finds it gone.
bool ReplaceOverCopy(const std::string& temp, const std::string& path, std::string& error) {
  const std::string copy = PendingCopyOf(path);
  const int held = OpenToLock(path, error);
  if (held < 0 && errno != ENOENT) {
    ::unlink(temp.c_str());
    return false;
  }
  if (held >= 0 && !LockFile(held, LOCK_EX)) {
    error = LockError(path, errno);
    ::close(held);
    ::unlink(temp.c_str());
    return false;
  }
  bool ok = std::rename(temp.c_str(), copy.c_str()) == 0;
  if (!ok) {
    error = SystemError("cannot put " + temp + " in place of", copy, errno);
    ::unlink(temp.c_str());
  } else {
    SyncFolderOf(path);
    if (g_in_place_hook) g_in_place_hook(path);
    ok = std::rename(copy.c_str(), path.c_str()) == 0;
    if (!ok)
      error = SystemError("cannot put " + copy + " in place of", path, errno) +
              ": the next read puts the new content, kept in " + copy + ", in its place";
  }
  if (held >= 0) ::close(held);
  return ok;
}

// A rename on the disk: the folder's entry written too.
void SyncFolderOf(const std::string& path) {
  std::string dir, name;
  SplitPath(path, dir, name);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

void SetInPlaceWriteHook(void (*hook)(const std::string& path)) { g_in_place_hook = hook; }

std::string PendingCopyOf(const std::string& path) { return path + ".pending"; }

Pending FinishPendingWrite(const std::string& named, std::string& error) {
  // The copy is beside the file a write reached through the links.
  const std::string path = FollowLinks(named);
  if (path.empty()) return error = named + " is a loop of symbolic links", Pending::Failed;
  const std::string copy = PendingCopyOf(path);
  const int held = OpenToLock(path, error);
  if (held < 0) {
    if (errno != ENOENT) return Pending::Failed;
    if (Missing(copy)) return Pending::None;
    // Nothing to write into: the copy becomes the file.
    if (std::rename(copy.c_str(), path.c_str()) != 0)
      return error = SystemError("cannot put " + copy + " in place of", path, errno), Pending::Failed;
    SyncFolderOf(path);
    return Pending::Finished;
  }
  // A write at work first: its copy may not be there yet, the file already
  // emptied a moment later. Once it has ended, its copy is gone.
  if (!LockFile(held, LOCK_EX)) {
    const int err = errno;
    ::close(held);
    error = LockError(path, err);
    return err == EWOULDBLOCK ? Pending::Running : Pending::Failed;
  }
  if (Missing(copy)) {
    ::close(held);
    return Pending::None;
  }
  const int out = OpenRegularFile(path, O_WRONLY, error);
  const int in = out < 0 ? -1 : OpenRegularFile(copy, O_RDONLY, error);
  if (in < 0) {
    if (out >= 0) ::close(out);
    ::close(held);
    return Pending::Failed;
  }
  // Copied through a small buffer: the copy may be as large as any file.
  char chunk[65536];
  bool ok = ::ftruncate(out, 0) == 0;
  int err = ok ? 0 : errno;
  if (ok && g_in_place_hook) g_in_place_hook(path);
  while (ok) {
    const ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = SystemError("cannot read", copy, errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, chunk, std::size_t(n))) {
      err = errno;
      ok = false;
    }
  }
  if (ok && ::fsync(out) != 0) err = errno, ok = false;
  ::close(in);
  if (::close(out) != 0 && ok) err = errno, ok = false;
  // Removed while the lock is held: no writer has made a newer copy yet.
  if (ok && ::unlink(copy.c_str()) != 0) err = 0, ok = false, error = SystemError("cannot remove", copy, errno);
  ::close(held);
  if (!ok) {
    if (err) error = SystemError("cannot write", path, err);
    return Pending::Failed;
  }
  return Pending::Finished;
}

int OpenKeptFile(const std::string& named, std::string& error, std::string* note, Pending* outcome) {
  const std::string path = FollowLinks(named);
  if (path.empty()) {
    error = named + " is a loop of symbolic links";
    errno = ELOOP;
    return -1;
  }
  const std::string copy = PendingCopyOf(path);
  Pending result = Pending::None;
  auto told = [&](Pending pending) {
    if (outcome) *outcome = pending;
  };
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string why;
    Pending pending = Pending::None;
    int fd = OpenRegularFile(path, O_RDONLY, error);
    if (fd < 0) {
      const int err = errno;
      if (Missing(copy)) {
        told(result);
        errno = err;
        return -1;
      }
    } else if (!LockFile(fd, LOCK_SH)) {
      // Held until the reader closes the file: a write in place waits.
      const int err = errno;
      why = LockError(path, err);
      pending = err == EWOULDBLOCK ? Pending::Running : Pending::Failed;
    } else if (Missing(copy)) {
      // No write stopped, none at work, and the file not replaced meanwhile.
      if (StillNamed(fd, path)) {
        told(result);
        return fd;
      }
      ::close(fd);
      continue;
    }
    if (fd >= 0) ::close(fd);
    if (pending == Pending::None) {
      pending = FinishPendingWrite(path, why);
      if (pending == Pending::Finished) {
        result = pending;
        if (note) *note = named + ": its last save was stopped before it ended; the copy it made is put back";
      }
      if (pending == Pending::None || pending == Pending::Finished) continue;
    }
    told(pending);
    // The copy holds the whole content the writer meant.
    fd = OpenRegularFile(copy, O_RDONLY, error);
    if (fd >= 0) {
      if (pending == Pending::Failed && note)
        *note = named + ": its last save was stopped before it ended and the copy it made cannot be put back (" +
                why + "): the copy is read, both are kept as they are";
      return fd;
    }
    if (pending == Pending::Failed) return OpenRegularFile(path, O_RDONLY, error);
    error = why;
    errno = EWOULDBLOCK;
    return -1;
  }
  told(result);
  error = path + " is being rewritten all the time: not read";
  errno = EWOULDBLOCK;
  return -1;
}

std::string SystemError(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

int OpenRegularFile(const std::string& path, int flags, std::string& error) {
  // Without O_NONBLOCK the open itself waits for a FIFO's other end.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;  // callers tell a missing file by it
    error = SystemError("cannot open", path, err);
    errno = err;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    error = SystemError("cannot look at", path, err);
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path + " is not a regular file";
    // Never the ENOENT of an earlier call: callers take that for a missing file.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    error = SystemError("cannot open", path, errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

Temporary CreateTemporaryBeside(const std::string& path, std::string& error) {
  // The process and a count make the name; O_EXCL makes it this write's
  // alone whatever is there already. It replaces a file private until it
  // has that file's permissions; a new file gets the usual ones.
  static std::atomic<unsigned> count{0};
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? 0600 : 0666;
  Temporary temp;
  int err = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp.name = path + "." + std::to_string(::getpid()) + "-" + std::to_string(count++) + kSuffix;
    temp.fd = ::open(temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (temp.fd >= 0) return temp;
    err = errno;
    if (err != EEXIST) break;
  }
  error = SystemError("cannot create a temporary file beside", path, err);
  temp.name.clear();
  return temp;
}

bool PutInPlace(Temporary& temp, const std::string& path, const void* data, std::size_t size, std::string& error) {
  if (temp.fd < 0) return error = "no temporary file for " + path, false;
  auto drop = [&temp] {
    if (temp.fd >= 0) ::close(temp.fd);
    temp.fd = -1;
    ::unlink(temp.name.c_str());
  };
  auto fail = [&](std::string why) {
    drop();
    error = std::move(why);
    return false;
  };

  struct stat old {};
  const bool exists = ::lstat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return fail(SystemError("cannot look at", path, errno));
  bool in_place = false;
  if (exists) {
    if (!S_ISREG(old.st_mode)) return fail(path + " is not a regular file: not replaced");
    // Made read-only on purpose: even a writer that may write it leaves it.
    if ((old.st_mode & 0222) == 0) return fail(path + " is read-only: not replaced");
    if (::access(path.c_str(), W_OK) != 0) return fail(SystemError("cannot write", path, errno));
    in_place = old.st_nlink > 1;
    if (!in_place) {
      // The owner first: changing it clears set-id bits the mode then restores.
      struct stat mine {};
      if (::fstat(temp.fd, &mine) != 0) return fail(SystemError("cannot look at", temp.name, errno));
      if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(temp.fd, old.st_uid, old.st_gid) != 0)
        in_place = true;  // another user's file: a new one would be ours
      else if (::fchmod(temp.fd, old.st_mode & 07777) != 0)
        return fail(SystemError("cannot give the permissions of " + path + " to", temp.name, errno));
    }
  }

  // On the disk before the name points at it: a crash leaves the old file or the new, whole.
  if (!WriteAll(temp.fd, data, size) || ::fsync(temp.fd) != 0) return fail(SystemError("cannot write", temp.name, errno));
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0) return fail(SystemError("cannot write", temp.name, errno));
  // Emptied before it is written: until it is whole again its pending copy
  // holds the new content.
  if (in_place) return WriteInPlace(path, temp.name, data, size, error);
  const std::string copy = PendingCopyOf(path);
  if (Missing(copy)) {
    if (std::rename(temp.name.c_str(), path.c_str()) != 0)
      return fail(SystemError("cannot put " + temp.name + " in place of", path, errno));
    return true;
  }
  return ReplaceOverCopy(temp.name, path, error);
}

std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string to(std::size_t(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n <= 0 || std::size_t(n) >= to.size()) return {};
    to.resize(std::size_t(n));
    if (to[0] != '/') {
      const std::size_t slash = path.find_last_of('/');
      to = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + to;
    }
    path = to;
  }
  return {};
}

int RemoveStaleTemporaries(const std::string& path) {
  std::string dir, name;
  SplitPath(path, dir, name);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  const long self = long(::getpid());
  while (const dirent* e = ::readdir(d)) {
    const long pid = WriterOf(e->d_name, name);
    // A live process may still be writing it (or merely has that number).
    if (pid <= 0 || pid == self || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    if (::unlink((dir + "/" + e->d_name).c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

bool ReplaceWhole(const std::string& path, const void* data, std::size_t size, std::string& error) {
  if (!data && size) return error = "nothing to write to " + path, false;
  const std::string target = FollowLinks(path);
  if (target.empty()) return error = path + " is a loop of symbolic links", false;
  RemoveStaleTemporaries(target);
  Temporary temp = CreateTemporaryBeside(target, error);
  if (temp.fd < 0) return false;
  return PutInPlace(temp, target, data, size, error);
}

}  // namespace filereplace
