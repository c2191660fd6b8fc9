// Write and read failures put into one real file: the program's write(2)
// (or read(2)) calls into that file (its inode, reached by any of its names)
// are counted from 1 once armed, and the calls whose numbers are chosen fail
// with a chosen errno, as a failing disk's would; every other call goes
// through. It defines write() and read() for the whole program, the
// libraries' calls included (a C stream's own reads inside the C library are
// not reached): include it in one source file of a test program only.
#pragma once
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>

namespace writefaults {

struct State {
  std::mutex lock;
  bool armed = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::set<int> failing;
  int err = EIO;
  int calls = 0;
};

inline State& Faults() {
  static State state;
  return state;
}

inline State& ReadFaults() {
  static State state;
  return state;
}

inline bool ArmState(State& s, const std::string& path, std::set<int> failing, int err) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> hold(s.lock);
  s.armed = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.failing = std::move(failing);
  s.err = err;
  s.calls = 0;
  return true;
}

inline void DisarmState(State& s) {
  std::lock_guard<std::mutex> hold(s.lock);
  s.armed = false;
}

// The errno the call on `fd` fails with, 0 when it goes through.
inline int FaultIn(State& s, int fd) {
  std::lock_guard<std::mutex> hold(s.lock);
  struct stat st {};
  if (!s.armed || ::fstat(fd, &st) != 0 || st.st_dev != s.dev || st.st_ino != s.ino) return 0;
  return s.failing.count(++s.calls) ? s.err : 0;
}

// From now on the writes into the file at `path` are counted; those numbered
// in `failing` fail with `err`. False when the file is not there.
inline bool Arm(const std::string& path, std::set<int> failing, int err = EIO) {
  return ArmState(Faults(), path, std::move(failing), err);
}
inline void Disarm() { DisarmState(Faults()); }
inline int FaultOf(int fd) { return FaultIn(Faults(), fd); }

// The same for the reads from the file at `path`.
inline bool ArmReads(const std::string& path, std::set<int> failing, int err = EIO) {
  return ArmState(ReadFaults(), path, std::move(failing), err);
}
inline void DisarmReads() { DisarmState(ReadFaults()); }

}  // namespace writefaults

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  const int saved = errno;
  if (const int err = writefaults::FaultOf(fd)) {
    errno = err;
    return -1;
  }
  errno = saved;
  return next(fd, data, size);
}

extern "C" ssize_t read(int fd, void* data, size_t size) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
  const int saved = errno;
  if (const int err = writefaults::FaultIn(writefaults::ReadFaults(), fd)) {
    errno = err;
    return -1;
  }
  errno = saved;
  return next(fd, data, size);
}
