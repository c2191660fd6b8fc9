// The process's handle table, last-error and errno translation.
#include <cerrno>
#include <map>
#include <unordered_map>

#include "detours.h"
#include "kernel_internal.h"

namespace win::detail {
namespace {

// Handle values start above the small integers and stay far below the
// pseudo-handles some callers use (0x7FFFFFFx, -1, -2).
constexpr uintptr_t kFirstHandle = 0x1004;
constexpr uintptr_t kLastHandle = 0x3FFFFFF0;

struct Table {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
  uintptr_t next = kFirstHandle;
  // Weak, so a name doesn't keep its object alive once the handles and other references are gone.
  std::map<std::string, std::weak_ptr<Object>> named;
};

Table& table() {
  static Table* t = new Table;  // outlives static teardown of every library
  return *t;
}

// Each thread has its own, so one thread's failure can't overwrite another's.
thread_local DWORD last_error = 0;

}  // namespace

HANDLE AddHandle(std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  for (;;) {
    uintptr_t v = t.next;
    // Handles go up in steps of 4 (0x1004, 0x1008, ...) and start over after the last, so a closed
    // value is not reused at once.
    t.next = t.next >= kLastHandle ? kFirstHandle : t.next + 4;
    // After a wrap the value may still belong to an open handle; then the next one is tried.
    if (!t.objects.count(v)) {
      t.objects.emplace(v, std::move(object));
      return reinterpret_cast<HANDLE>(v);
    }
  }
}

std::shared_ptr<Object> LookupHandle(HANDLE h) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  // The copy of the shared_ptr is made under the lock and keeps the object alive after a
  // concurrent RemoveHandle.
  return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE h, Kind k) {
  std::shared_ptr<Object> doomed;  // destroyed outside the lock
  // The guard is built after doomed and so destroyed before it: the lock is released first, and a
  // destructor that closes a descriptor or uses the table can't block on it.
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.objects.end() || it->second->kind() != k) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

std::shared_ptr<Object> FindNamed(const std::string& name) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.named.find(name);
  if (it == t.named.end()) return nullptr;
  auto o = it->second.lock();
  // The object has died; its stale name is dropped here, as nothing removes it earlier.
  if (!o) t.named.erase(it);
  return o;
}

void AddNamed(const std::string& name, std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.named[name] = object;
}

DWORD ErrorFromErrno(int e) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    // The same code stands for a missing folder; callers that must tell them apart look at ENOENT
    // themselves first.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EMFILE:
    case ENFILE: return 4L;  // ERROR_TOO_MANY_OPEN_FILES
    default: return ERROR_GEN_FAILURE;
  }
}

// Only ASCII letters change, whatever the locale, so the bytes of UTF-8 sequences pass through
// intact.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace win::detail

using namespace win::detail;

WIN_EXPORT DWORD WINAPI GetLastError() { return last_error; }
WIN_EXPORT void WINAPI SetLastError(DWORD dwErrCode) { last_error = dwErrCode; }

DETOUR_HOOKABLE(BOOL, CloseHandle, (HANDLE hObject), (hObject)) {
  // The pseudo-handles of the current process and thread need no closing.
  if (hObject == GetCurrentProcess() || hObject == GetCurrentThread()) return TRUE;
  // RemoveHandle needs the exact kind, so each closable one is tried. Kind::Find is not among
  // them: search handles go through FindClose.
  for (Kind k : {Kind::File, Kind::Event, Kind::Timer, Kind::Thread, Kind::Mapping})
    if (RemoveHandle(hObject, k)) return TRUE;
  return Fail(ERROR_INVALID_HANDLE, FALSE);
}
