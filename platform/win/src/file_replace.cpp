#include "win/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The file's content becomes `size` bytes of `data`, written through its
// own inode (its other names see it), on the disk when this returns true.
bool WriteInPlace(const std::string& path, const void* data, std::size_t size, std::string& error) {
  const int fd = OpenRegularFile(path, O_WRONLY, error);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, 0) == 0;
  if (ok && g_in_place_hook) g_in_place_hook(path);
  ok = ok && WriteAll(fd, data, size) && ::fsync(fd) == 0;
  const int err = errno;
  if (::close(fd) != 0 && ok) return error = SystemError("cannot write", path, errno), false;
  if (!ok) return error = SystemError("cannot write", path, err), false;
  return true;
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
  struct stat st {};
  if (::lstat(copy.c_str(), &st) != 0 && errno == ENOENT) return Pending::None;
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
    // Nothing to write into: the copy becomes the file.
    if (std::rename(copy.c_str(), path.c_str()) != 0)
      return error = SystemError("cannot put " + copy + " in place of", path, errno), Pending::Failed;
    SyncFolderOf(path);
    return Pending::Finished;
  }
  const int in = OpenRegularFile(copy, O_RDONLY, error);
  if (in < 0) return Pending::Failed;
  const int out = OpenRegularFile(path, O_WRONLY | O_TRUNC, error);
  if (out < 0) {
    ::close(in);
    return Pending::Failed;
  }
  // Copied through a small buffer: the copy may be as large as any file.
  char chunk[65536];
  bool ok = true;
  int err = 0;
  for (;;) {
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
      break;
    }
  }
  if (ok && ::fsync(out) != 0) err = errno, ok = false;
  ::close(in);
  if (::close(out) != 0 && ok) err = errno, ok = false;
  if (!ok) {
    if (err) error = SystemError("cannot write", path, err);
    return Pending::Failed;
  }
  if (::unlink(copy.c_str()) != 0) return error = SystemError("cannot remove", copy, errno), Pending::Failed;
  return Pending::Finished;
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
    error = SystemError("cannot look at", path, errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path + " is not a regular file";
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
  const std::string copy = PendingCopyOf(path);
  if (in_place) {
    // The file is emptied before it is written: until it is whole again the
    // copy holds its content. A write that fails leaves the copy for
    // FinishPendingWrite, the file being short.
    if (std::rename(temp.name.c_str(), copy.c_str()) != 0)
      return fail(SystemError("cannot put " + temp.name + " in place of", copy, errno));
    SyncFolderOf(path);
    if (!WriteInPlace(path, data, size, error)) return false;
    if (::unlink(copy.c_str()) != 0 && errno != ENOENT) return error = SystemError("cannot remove", copy, errno), false;
    return true;
  }
  if (std::rename(temp.name.c_str(), path.c_str()) != 0)
    return fail(SystemError("cannot put " + temp.name + " in place of", path, errno));
  // A copy an earlier in-place write left is older than this file.
  ::unlink(copy.c_str());
  return true;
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
