// File mappings without a file: POSIX shared memory, named or anonymous.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "kernel_internal.h"
#include "win/mapped_view_io.h"

using namespace win::detail;

namespace {

// One shared memory object as this process holds it. Handles and views keep
// it alive; the process that created the name removes it with the last one.
struct Section {
  int fd = -1;
  bool writable = false;
  std::string windows_name;
  std::string shm_name;  // empty when unnamed
  bool created = false;
  ~Section() {
    if (fd >= 0) close(fd);
    if (created && !shm_name.empty()) shm_unlink(shm_name.c_str());
  }
};

struct Mapping : Object {
  static constexpr Kind kKind = Kind::Mapping;
  Kind kind() const override { return kKind; }
  std::shared_ptr<Section> section;
};

struct View {
  std::size_t size;
  std::shared_ptr<Section> section;
  uint64_t offset = 0;
  bool copy = false;  // private pages: the object is not what it shows
};

struct State {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<Section>> named;
  std::map<const void*, View> views;
};

State& state() {
  static State* s = new State;
  return *s;
}

bool Portable(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// A valid shm name for a Windows object name; changed names get a hash of
// the original so two names never meet.
std::string ShmName(const std::string& name) {
  const char* env = std::getenv("JIX_SHM_PREFIX");
  std::string prefix = env ? env : "jix-";
  std::string body;
  bool changed = false;
  for (char c : prefix + name) {
    const bool ok = Portable(c);
    body += ok ? c : '_';
    changed |= !ok;
  }
  if (body.size() > 200) {
    body.resize(200);
    changed = true;
  }
  if (changed) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : prefix + name) h = (h ^ c) * 16777619u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "-%08x", h);
    body += buf;
  }
  return "/" + body;
}

std::shared_ptr<Section> FindSection(State& s, const std::string& name) {
  auto it = s.named.find(name);
  if (it == s.named.end()) return nullptr;
  auto sec = it->second.lock();
  if (!sec) s.named.erase(it);
  return sec;
}

// A named object another process has made but not yet sized (its creation
// is two calls here, one on Windows): the size it gets, waited for briefly;
// 0 while it is still unsized.
off_t SizeOnceMade(int fd, int waitMs) {
  for (int waited = 0;; ++waited) {
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    if (st.st_size > 0 || waited >= waitMs) return st.st_size;
    usleep(1000);
  }
}

HANDLE NewHandle(std::shared_ptr<Section> section) {
  auto m = std::make_shared<Mapping>();
  m->section = std::move(section);
  return AddHandle(m);
}

}  // namespace

WIN_EXPORT HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect,
                                            DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow,
                                            LPCSTR lpName) {
  if (hFile != INVALID_HANDLE_VALUE) return Fail(ERROR_NOT_SUPPORTED, HANDLE(nullptr));
  const DWORD protect = flProtect & 0xFF;
  bool writable;
  switch (protect) {
    case PAGE_READONLY:
    case PAGE_EXECUTE_READ: writable = false; break;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: writable = true; break;
    default: return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  }
  const uint64_t size = (uint64_t(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
  if (size == 0 || size > (uint64_t(1) << 40)) return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto sec = std::make_shared<Section>();
  sec->writable = writable;  // what views may ask for; the object itself is read-write
  if (lpName && *lpName) {
    if (auto existing = FindSection(s, lpName)) {
      HANDLE h = NewHandle(existing);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
    sec->windows_name = lpName;
    sec->shm_name = ShmName(lpName);
    sec->fd = shm_open(sec->shm_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool existed = false;
    if (sec->fd < 0 && errno == EEXIST) {
      sec->fd = shm_open(sec->shm_name.c_str(), O_RDWR | O_CLOEXEC, 0600);
      existed = true;
    }
    if (sec->fd < 0) return Fail(ErrorFromErrno(errno), HANDLE(nullptr));
    if (existed && SizeOnceMade(sec->fd, 1000) == 0) return Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE(nullptr));
    if (!existed) {
      sec->created = true;
      if (ftruncate(sec->fd, static_cast<off_t>(size)) != 0)
        return Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE(nullptr));
    }
    s.named[lpName] = sec;
    HANDLE h = NewHandle(sec);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  }
  sec->fd = memfd_create("jix-mapping", MFD_CLOEXEC);
  if (sec->fd < 0) return Fail(ErrorFromErrno(errno), HANDLE(nullptr));
  if (ftruncate(sec->fd, static_cast<off_t>(size)) != 0)
    return Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE(nullptr));
  HANDLE h = NewHandle(sec);
  SetLastError(ERROR_SUCCESS);
  return h;
}

WIN_EXPORT HANDLE WINAPI OpenFileMappingA(DWORD dwDesiredAccess, BOOL, LPCSTR lpName) {
  if (!lpName || !*lpName) return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (auto existing = FindSection(s, lpName)) return NewHandle(existing);
  const bool write = dwDesiredAccess & (FILE_MAP_WRITE | FILE_MAP_COPY);
  auto sec = std::make_shared<Section>();
  sec->windows_name = lpName;
  sec->shm_name = ShmName(lpName);
  sec->writable = write;
  sec->fd = shm_open(sec->shm_name.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0600);
  if (sec->fd < 0) {
    return Fail(errno == ENOENT ? DWORD(ERROR_FILE_NOT_FOUND) : ErrorFromErrno(errno),
                HANDLE(nullptr));
  }
  // Not sized yet: its maker is between the two calls; it is not there yet.
  if (SizeOnceMade(sec->fd, 10) == 0) return Fail(ERROR_FILE_NOT_FOUND, HANDLE(nullptr));
  s.named[lpName] = sec;
  return NewHandle(sec);
}

WIN_EXPORT LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess,
                                       DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                                       SIZE_T dwNumberOfBytesToMap) {
  auto m = Lookup<Mapping>(hFileMappingObject);
  if (!m) return Fail(ERROR_INVALID_HANDLE, LPVOID(nullptr));
  const uint64_t offset = (uint64_t(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  const bool copy = (dwDesiredAccess & FILE_MAP_COPY) && !(dwDesiredAccess & FILE_MAP_WRITE);
  const bool write = (dwDesiredAccess & FILE_MAP_WRITE) || copy;
  if (write && !copy && !m->section->writable) return Fail(ERROR_ACCESS_DENIED, LPVOID(nullptr));
  if (offset % static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) != 0)
    return Fail(ERROR_MAPPED_ALIGNMENT, LPVOID(nullptr));
  struct stat st;
  if (fstat(m->section->fd, &st) != 0) return Fail(ErrorFromErrno(errno), LPVOID(nullptr));
  const uint64_t total = static_cast<uint64_t>(st.st_size);
  if (offset >= total) return Fail(ERROR_INVALID_PARAMETER, LPVOID(nullptr));
  const uint64_t size = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : total - offset;
  if (size > total - offset) return Fail(ERROR_ACCESS_DENIED, LPVOID(nullptr));
  void* p = mmap(nullptr, size, PROT_READ | (write ? PROT_WRITE : 0), copy ? MAP_PRIVATE : MAP_SHARED,
                 m->section->fd, static_cast<off_t>(offset));
  if (p == MAP_FAILED) return Fail(ErrorFromErrno(errno), LPVOID(nullptr));
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.views[p] = View{static_cast<std::size_t>(size), m->section, offset, copy};
  return p;
}

WIN_EXPORT BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
  std::shared_ptr<Section> keep;  // released after the lock
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.views.find(lpBaseAddress);
  if (it == s.views.end()) return Fail(ERROR_INVALID_ADDRESS, FALSE);
  munmap(const_cast<void*>(lpBaseAddress), it->second.size);
  keep = std::move(it->second.section);
  s.views.erase(it);
  return TRUE;
}

namespace {

// The bytes of the view that its object backs now (lock held).
SIZE_T Backing(const View& v) {
  struct stat st;
  if (fstat(v.section->fd, &st) != 0) return 0;
  const uint64_t total = static_cast<uint64_t>(st.st_size);
  if (total <= v.offset) return 0;
  return static_cast<SIZE_T>(std::min<uint64_t>(total - v.offset, v.size));
}

}  // namespace

namespace win {

SIZE_T MappedViewBacking(LPCVOID base) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.views.find(base);
  return it == s.views.end() ? 0 : Backing(it->second);
}

SIZE_T RegrowMappedView(LPCVOID base) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.views.find(base);
  if (it == s.views.end()) return 0;
  const View& v = it->second;
  if (Backing(v) < v.size) {
    // Grows only: another process may have made it larger meanwhile.
    struct stat st;
    const off_t need = static_cast<off_t>(v.offset + v.size);
    if (fstat(v.section->fd, &st) == 0 && st.st_size < need && ftruncate(v.section->fd, need) != 0)
      return Backing(v);
  }
  return Backing(v);
}

uint64_t GrowMapping(HANDLE mapping, uint64_t size) {
  auto m = Lookup<Mapping>(mapping);
  if (!m) return 0;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  struct stat st;
  if (fstat(m->section->fd, &st) != 0) return 0;
  // Grows only: another process may have made it larger meanwhile.
  if (static_cast<uint64_t>(st.st_size) < size && ftruncate(m->section->fd, static_cast<off_t>(size)) == 0 &&
      fstat(m->section->fd, &st) != 0)
    return 0;
  return static_cast<uint64_t>(st.st_size);
}

namespace {

// The view at `base` when [offset, offset + size) lies inside it and it
// shows its object (lock held).
const View* SharedRange(State& s, LPCVOID base, SIZE_T offset, SIZE_T size) {
  auto it = s.views.find(base);
  if (it == s.views.end() || it->second.copy || offset > it->second.size || size > it->second.size - offset)
    return nullptr;
  return &it->second;
}

}  // namespace

bool ReadMappedView(LPCVOID base, SIZE_T offset, void* out, SIZE_T size) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  const View* v = SharedRange(s, base, offset, size);
  if (!v) return false;
  const ssize_t n = pread(v->section->fd, out, size, static_cast<off_t>(v->offset + offset));
  return n >= 0 && static_cast<SIZE_T>(n) == size;
}

bool WriteMappedView(LPCVOID base, SIZE_T offset, const void* data, SIZE_T size) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  const View* v = SharedRange(s, base, offset, size);
  if (!v) return false;
  // Not past the object's end: a write there would grow it behind the
  // back of whoever shrank it. One shrunk after this look is grown by the
  // write (the system's doing), still without a fault.
  const uint64_t at = v->offset + offset;
  struct stat st;
  if (fstat(v->section->fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < at + size) return false;
  const ssize_t n = pwrite(v->section->fd, data, size, static_cast<off_t>(at));
  return n >= 0 && static_cast<SIZE_T>(n) == size;
}

}  // namespace win
