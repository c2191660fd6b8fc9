// Time, waitable objects (events, timers, threads) and critical sections, all
// following one injectable clock.
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include "kernel_internal.h"

namespace win {

// Drives waits from one clock, one lock and one condition. NowNs reads the installed Clock, or
// else the monotonic clock plus what was skipped. Events, timers and threads keep their state
// under SyncLock; a wait asks each object whether it is signalled, consumes the signal, or sleeps
// in WaitUntil and asks again. Code that makes an object signalled, or moves the clock, changes
// the value first and then notifies, so a woken waiter sees the change. Critical sections stand
// apart: they are pthread mutexes in the caller's own storage.
Clock::~Clock() = default;

FakeClock::FakeClock(int64_t start_ns) : now_(start_ns) {}

int64_t FakeClock::NowNanoseconds() { return now_.load(std::memory_order_acquire); }

// The time moves before the wake-up; the other way round, a waiter could look at the old time and
// sleep again.
void FakeClock::Advance(int64_t ns) {
  now_.fetch_add(ns, std::memory_order_acq_rel);
  ClockChanged();
}

namespace {
// Null selects the real clock. The pointer is borrowed, so an installed clock must outlive its
// last use by a thread reading the time.
std::atomic<Clock*> g_clock{nullptr};
// What SkipClock has moved the real clock on by, in all.
std::atomic<int64_t> g_skipped{0};

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

// Skips add up: 1 s and then 2 s put the real clock 3 s ahead. Zero and negative amounts are
// ignored, so a skip cannot turn time back. An installed Clock does not show the skips.
void SkipClock(int64_t ns) {
  if (ns <= 0) return;
  g_skipped.fetch_add(ns, std::memory_order_acq_rel);
  ClockChanged();
}

void SetClock(Clock* clock) {
  g_clock.store(clock, std::memory_order_release);
  ClockChanged();
}

// The caller must not hold SyncLock: the mutex is not recursive, and taking it again here would
// deadlock.
void ClockChanged() {
  // Taking the lock orders this wake-up after any waiter's check of the clock.
  { std::lock_guard<std::mutex> g(detail::SyncLock()); }
  detail::SyncChanged().notify_all();
}

}  // namespace win

namespace win::detail {

int64_t NowNs() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? c->NowNanoseconds() : MonotonicNs() + g_skipped.load(std::memory_order_acquire);
}

bool UsingRealClock() { return g_clock.load(std::memory_order_acquire) == nullptr; }

bool RealClockSkipped() { return g_skipped.load(std::memory_order_acquire) != 0; }

// Allocated once and not destroyed, like the condition below, so threads still waiting while the
// process exits do not lose it.
std::mutex& SyncLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::condition_variable& SyncChanged() {
  static std::condition_variable* c = new std::condition_variable;
  return *c;
}

// The caller holds `lock`, which is released only while sleeping. A return proves nothing about
// the deadline or the object, hence the loops around the calls. With an installed clock the
// deadline is not used at all: the wait lasts at most about 5 ms.
void WaitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline_ns) {
  if (!UsingRealClock()) {
    // Another clock moves when a test says so; look again now and then in
    // case it does not announce it.
    SyncChanged().wait_for(lock, std::chrono::milliseconds(5));
    return;
  }
  if (deadline_ns == INT64_MAX) {
    SyncChanged().wait(lock);
    return;
  }
  // Timed waits are frame pacing: wake on time rather than within the
  // kernel's default 50 us slack.
  thread_local const bool tight_slack = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)tight_slack;
  // steady_clock reads CLOCK_MONOTONIC, the clock NowNs uses less its skips
  // (a skip wakes every waiter to look again).
  const int64_t skipped = g_skipped.load(std::memory_order_acquire);
  // A deadline of 10 s with 3 s skipped is 7 s on the steady clock. A skip made after the load
  // above is not missed: ClockChanged needs the lock, which is held until the wait has begun.
  std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(deadline_ns - skipped)};
  SyncChanged().wait_until(lock, at);
}

namespace {

// Signalled may itself change state (a timer fires inside it), so it and the Consume that follows
// belong under one hold of the lock.
struct Waitable : Object {
  // Called with SyncLock held.
  virtual bool Signalled(int64_t now) = 0;
  virtual void Consume() {}
  // When the object may become signalled by itself (a timer), else INT64_MAX.
  virtual int64_t NextChange() const { return INT64_MAX; }
};

struct Event : Waitable {
  static constexpr Kind kKind = Kind::Event;
  Kind kind() const override { return kKind; }
  bool manual = false;
  bool state = false;
  bool Signalled(int64_t) override { return state; }
  // An automatic event releases one wait and clears itself; a manual one stays set until
  // ResetEvent.
  void Consume() override {
    if (!manual) state = false;
  }
};

// No thread runs a timer. It fires when a wait calls Signalled at or after `due`, and NextChange
// tells the waiter when to come back for that.
struct Timer : Waitable {
  static constexpr Kind kKind = Kind::Timer;
  Kind kind() const override { return kKind; }
  bool manual = false;
  bool active = false;  // counting down to `due`
  bool state = false;
  // Nanoseconds on the NowNs clock, unlike `given_due`, which keeps the caller's value in 100 ns
  // units.
  int64_t due = 0;
  int64_t period = 0;
  LONGLONG given_due = 0;
  bool Signalled(int64_t now) override {
    if (active && now >= due) {
      state = true;
      // Moves `due` to the first period after `now`, so missed periods give one signal, not
      // several. With due 100, period 30 and now 175, the step is (75 / 30 + 1) * 30 = 90 and the
      // next due is 190.
      if (period > 0)
        due += ((now - due) / period + 1) * period;
      else
        active = false;
    }
    return state;
  }
  void Consume() override {
    if (!manual) state = false;
  }
  int64_t NextChange() const override { return active ? due : INT64_MAX; }
};

// `done` is not cleared again and Consume is not overridden, so any number of waits on an ended
// thread succeed.
struct Thread : Waitable {
  static constexpr Kind kKind = Kind::Thread;
  Kind kind() const override { return kKind; }
  bool started = false;
  bool done = false;
  DWORD id = 0;
  DWORD exit_code = STILL_ACTIVE;
  bool Signalled(int64_t) override { return done; }
};

// The cast is unchecked, so only kinds derived from Waitable may be listed. A new waitable kind
// must be added here, or waits on it fail with ERROR_INVALID_HANDLE.
std::shared_ptr<Waitable> LookupWaitable(HANDLE h) {
  auto o = LookupHandle(h);
  if (!o) return nullptr;
  switch (o->kind()) {
    case Kind::Event:
    case Kind::Timer:
    case Kind::Thread: return std::static_pointer_cast<Waitable>(o);
    default: return nullptr;
  }
}

// Creates a named or unnamed object of type T, or opens the existing one.
template <typename T, typename Init>
HANDLE CreateNamed(LPCSTR name, Init init) {
  // A null name and an empty one both mean an unnamed object.
  std::string n = name ? name : "";
  if (!n.empty()) {
    if (auto existing = FindNamed(n)) {
      if (existing->kind() != T::kKind) return Fail(ERROR_INVALID_HANDLE, HANDLE(nullptr));
      // The existing object keeps its settings, since `init` is not run for it. The error is set
      // after AddHandle so that it is what the caller reads.
      HANDLE h = AddHandle(existing);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  auto o = std::make_shared<T>();
  // Needs no lock: the object has neither a name nor a handle yet, so no other thread can reach
  // it.
  init(*o);
  if (!n.empty()) AddNamed(n, o);
  HANDLE h = AddHandle(o);
  SetLastError(ERROR_SUCCESS);
  return h;
}

// Shares ownership of the Thread, so its state outlives a handle closed while the thread runs.
struct ThreadStart {
  std::shared_ptr<Thread> thread;
  LPTHREAD_START_ROUTINE start;
  LPVOID param;
};

void* RunThread(void* arg) {
  // Takes over the block from CreateThread and frees it when the routine returns.
  std::unique_ptr<ThreadStart> s(static_cast<ThreadStart*>(arg));
  {
    std::lock_guard<std::mutex> g(SyncLock());
    // Only the new thread can ask for its own kernel id, so it is stored here and published
    // together with `started`, which CreateThread waits for.
    s->thread->id = static_cast<DWORD>(syscall(SYS_gettid));
    s->thread->started = true;
  }
  SyncChanged().notify_all();
  DWORD code = s->start(s->param);
  {
    std::lock_guard<std::mutex> g(SyncLock());
    // Set with the exit code under one lock, so whoever sees the thread ended also reads its final
    // code.
    s->thread->done = true;
    s->thread->exit_code = code;
  }
  SyncChanged().notify_all();
  return nullptr;
}

pthread_mutex_t* AsMutex(LPCRITICAL_SECTION cs) {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(cs->opaque));
  return reinterpret_cast<pthread_mutex_t*>(cs->opaque);
}

// The Unix epoch as a FILETIME, which counts 100 ns steps from 1601.
constexpr LONGLONG kFiletimeAt1970 = 116444736000000000LL;

}  // namespace
}  // namespace win::detail

using namespace win::detail;

namespace win {
// Gives back the value passed to SetWaitableTimer, relative or absolute, not the time left. It is
// 0 for a timer not yet set and survives firing and cancelling.
bool GetTimerDueTime(HANDLE timer, LONGLONG* due) {
  auto t = Lookup<Timer>(timer);
  if (!t || !due) return false;
  std::lock_guard<std::mutex> g(SyncLock());
  *due = t->given_due;
  return true;
}
}  // namespace win

WIN_EXPORT BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  lpPerformanceCount->QuadPart = NowNs();
  return TRUE;
}

// One tick is one nanosecond because QueryPerformanceCounter returns NowNs unscaled; the two must
// change together.
WIN_EXPORT BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  lpFrequency->QuadPart = 1000000000;
  return TRUE;
}

// The 32-bit millisecond counts wrap after 2^32 ms, about 49.7 days; GetTickCount64 does not.
WIN_EXPORT DWORD WINAPI timeGetTime() { return static_cast<DWORD>(NowNs() / 1000000); }
WIN_EXPORT DWORD WINAPI GetTickCount() { return static_cast<DWORD>(NowNs() / 1000000); }
WIN_EXPORT ULONGLONG WINAPI GetTickCount64() { return static_cast<ULONGLONG>(NowNs() / 1000000); }

WIN_EXPORT void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  // INFINITE is tested first, as its numeric value would otherwise give a finite sleep of about
  // 49.7 days.
  const int64_t deadline =
      dwMilliseconds == INFINITE ? INT64_MAX : NowNs() + int64_t(dwMilliseconds) * 1000000;
  // Once the clock has been skipped, a sleep waits where a skip can end it.
  if (UsingRealClock() && deadline != INT64_MAX && !RealClockSkipped()) {
    // With no skip, the deadline is a plain CLOCK_MONOTONIC time. Being absolute, it can be reused
    // after a signal interrupts the sleep without making the sleep longer.
    timespec at{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    return;
  }
  std::unique_lock<std::mutex> lock(SyncLock());
  while (NowNs() < deadline) WaitUntil(lock, deadline);
}

WIN_EXPORT HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES, BOOL bManualReset,
                                              LPCSTR lpTimerName) {
  return CreateNamed<Timer>(lpTimerName, [&](Timer& t) { t.manual = bManualReset != 0; });
}

WIN_EXPORT BOOL WINAPI SetWaitableTimer(HANDLE hTimer, const LARGE_INTEGER* lpDueTime, LONG lPeriod,
                                        PTIMERAPCROUTINE pfnCompletionRoutine, LPVOID, BOOL) {
  auto t = Lookup<Timer>(hTimer);
  if (!t) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!lpDueTime || lPeriod < 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (pfnCompletionRoutine) return Fail(ERROR_NOT_SUPPORTED, FALSE);
  const LONGLONG due = lpDueTime->QuadPart;
  int64_t from_now;  // nanoseconds
  if (due < 0) {
    // Negative means relative, in 100 ns units: -5000000 becomes 500000000 ns, half a second.
    // Values whose product would overflow become INT64_MAX.
    from_now = due <= INT64_MIN / 100 ? INT64_MAX : -due * 100;
  } else {
    // An absolute time is compared with the wall clock once and turned into a distance, so later
    // wall-clock changes do not move the timer. A time already past gives 0 and fires at once.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const LONGLONG now_ft = kFiletimeAt1970 + LONGLONG(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
    from_now = due > now_ft ? (due - now_ft) * 100 : 0;
  }
  {
    std::lock_guard<std::mutex> g(SyncLock());
    const int64_t now = NowNs();
    t->given_due = due;
    // Setting a timer again also withdraws a signal that no wait has consumed.
    t->state = false;
    t->active = true;
    t->due = from_now > INT64_MAX - now ? INT64_MAX : now + from_now;
    t->period = int64_t(lPeriod) * 1000000;
  }
  // Waiters chose their wake-up time from the old `due` and must work it out again.
  SyncChanged().notify_all();
  return TRUE;
}

// Leaves a signal already given in place. No wake-up is sent: a waiter aiming at the old due time
// wakes then, finds nothing and waits on.
WIN_EXPORT BOOL WINAPI CancelWaitableTimer(HANDLE hTimer) {
  auto t = Lookup<Timer>(hTimer);
  if (!t) return Fail(ERROR_INVALID_HANDLE, FALSE);
  std::lock_guard<std::mutex> g(SyncLock());
  t->active = false;
  return TRUE;
}

WIN_EXPORT HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                                      LPCSTR lpName) {
  return CreateNamed<Event>(lpName, [&](Event& e) {
    e.manual = bManualReset != 0;
    e.state = bInitialState != 0;
  });
}

// Only setting notifies, since clearing cannot release a waiter. Setting an automatic event twice
// before a wait still releases just one wait.
static BOOL SetEventState(HANDLE h, bool state) {
  auto e = Lookup<Event>(h);
  if (!e) return Fail(ERROR_INVALID_HANDLE, FALSE);
  {
    std::lock_guard<std::mutex> g(SyncLock());
    e->state = state;
  }
  if (state) SyncChanged().notify_all();
  return TRUE;
}

WIN_EXPORT BOOL WINAPI SetEvent(HANDLE hEvent) { return SetEventState(hEvent, true); }
WIN_EXPORT BOOL WINAPI ResetEvent(HANDLE hEvent) { return SetEventState(hEvent, false); }

WIN_EXPORT DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles)
    return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  // These references keep the objects alive if another thread closes a handle during the wait.
  std::vector<std::shared_ptr<Waitable>> objects;
  for (DWORD i = 0; i < nCount; ++i) {
    auto w = LookupWaitable(lpHandles[i]);
    if (!w) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    objects.push_back(std::move(w));
  }
  std::unique_lock<std::mutex> lock(SyncLock());
  const int64_t start = NowNs();
  const int64_t deadline =
      dwMilliseconds == INFINITE ? INT64_MAX : start + int64_t(dwMilliseconds) * 1000000;
  for (;;) {
    const int64_t now = NowNs();
    if (bWaitAll) {
      bool all = true;
      // Signalled stands left of && so that it runs for each object even after one said no; a due
      // timer must be advanced before NextChange is asked below.
      for (auto& o : objects) all = o->Signalled(now) && all;
      if (all) {
        // Consumed only once all are signalled, so a wait that times out takes nothing from the
        // objects that were ready.
        for (auto& o : objects) o->Consume();
        return WAIT_OBJECT_0;
      }
    } else {
      // The lowest signalled index wins and only that object is consumed.
      for (DWORD i = 0; i < nCount; ++i) {
        if (objects[i]->Signalled(now)) {
          objects[i]->Consume();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    // Tested after the objects, so a timeout of 0 is a poll that can still succeed.
    if (now >= deadline) return WAIT_TIMEOUT;
    int64_t wake = deadline;
    for (auto& o : objects) wake = std::min(wake, o->NextChange());
    WaitUntil(lock, wake);
  }
}

WIN_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

WIN_EXPORT HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                                      LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                      DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
  if (dwCreationFlags & CREATE_SUSPENDED) return Fail(ERROR_NOT_SUPPORTED, HANDLE(nullptr));
  auto thread = std::make_shared<Thread>();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize) {
    // pthreads refuse stacks below a minimum, so a request for 4096 bytes becomes 65536.
    SIZE_T size = dwStackSize < 65536 ? 65536 : dwStackSize;
    pthread_attr_setstacksize(&attr, size);
  }
  // Belongs to RunThread once pthread_create succeeds; it is deleted here only when no thread was
  // made.
  auto* start = new ThreadStart{thread, lpStartAddress, lpParameter};
  pthread_t tid;
  const int rc = pthread_create(&tid, &attr, RunThread, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return Fail(ERROR_NOT_ENOUGH_MEMORY, HANDLE(nullptr));
  }
  {
    std::unique_lock<std::mutex> lock(SyncLock());
    // The condition is shared by all waits, so other wake-ups arrive here too and the predicate
    // sorts them out. The start routine may already be running, or done, when this returns.
    SyncChanged().wait(lock, [&] { return thread->started; });
    if (lpThreadId) *lpThreadId = thread->id;
  }
  return AddHandle(thread);
}

WIN_EXPORT BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto t = Lookup<Thread>(hThread);
  if (!t) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!lpExitCode) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> g(SyncLock());
  *lpExitCode = t->exit_code;
  return TRUE;
}

// Fixed pseudo-handle values, here and in GetCurrentProcess; AddHandle does not give them out.
WIN_EXPORT HANDLE WINAPI GetCurrentThread() { return reinterpret_cast<HANDLE>(LONG_PTR(-2)); }
WIN_EXPORT DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
WIN_EXPORT HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(LONG_PTR(-1)); }
WIN_EXPORT DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// Must come before any other call on `cs`. Recursive, because a Windows critical section may be
// entered again by its owner; each entry needs its own leave.
WIN_EXPORT void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(AsMutex(cs), &attr);
  pthread_mutexattr_destroy(&attr);
}

WIN_EXPORT void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(AsMutex(cs)); }

WIN_EXPORT BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  return pthread_mutex_trylock(AsMutex(cs)) == 0;
}

WIN_EXPORT void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutex_unlock(AsMutex(cs));
}

// No thread may hold the section or be waiting for it. The storage stays the caller's.
WIN_EXPORT void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutex_destroy(AsMutex(cs));
}
