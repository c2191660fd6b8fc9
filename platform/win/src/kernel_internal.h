// Shared inside the kernel services: the handle table, error helpers, the
// clock and the one lock and condition that every wait uses.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "win/kernel.h"

namespace win::detail {

enum class Kind { File, Event, Timer, Thread, Mapping, Find, Key };

struct Object {
  virtual ~Object() = default;
  virtual Kind kind() const = 0;
};

// Handles are small multiples of four, never a pseudo-handle value.
HANDLE AddHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> LookupHandle(HANDLE h);
template <typename T>
std::shared_ptr<T> Lookup(HANDLE h) {
  auto o = LookupHandle(h);
  if (!o || o->kind() != T::kKind) return nullptr;
  return std::static_pointer_cast<T>(o);
}
// Removes the handle when its object is of kind `k`; false otherwise.
bool RemoveHandle(HANDLE h, Kind k);

// Sets the thread's last error and returns `result`, for one-line failures.
template <typename R>
R Fail(DWORD error, R result) {
  SetLastError(error);
  return result;
}
DWORD ErrorFromErrno(int e);

// Clock.
int64_t NowNs();
bool UsingRealClock();
// Whether SkipClock has moved the real clock on.
bool RealClockSkipped();

// Every waitable object's state is guarded by this lock; any change of it (or
// of the clock) notifies the condition.
std::mutex& SyncLock();
std::condition_variable& SyncChanged();
// Waits on SyncChanged until `deadline_ns` (INT64_MAX: no deadline) on the
// current clock, or until woken; the caller checks its condition again.
void WaitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline_ns);

// Named kernel objects (events and timers) of this process.
std::shared_ptr<Object> FindNamed(const std::string& name);
void AddNamed(const std::string& name, std::shared_ptr<Object> object);

// ASCII case folding for names.
std::string Lower(std::string s);
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace win::detail
