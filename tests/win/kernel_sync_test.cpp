// Time, timers, events, threads and locks. The fake clock drives every wait,
// so nothing here depends on how fast the machine is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "kernel_test_util.h"

namespace {

// Checks the Win32 time, timer, event, thread and critical section calls. The FakeTime tests
// install a clock that moves when the test advances it, so a poll with a zero timeout can be
// placed exactly before or after a due time. Where a wait has to block, it runs on a second thread
// while the test thread keeps stepping the clock until an atomic flag is set. The other tests run
// without the fake clock. The last of them shifts the real clock for the whole process, so it has
// to stay at the end.
class FakeTime : public ::testing::Test {
 protected:
  void SetUp() override { win::SetClock(&clock); }
  // The installed clock is a member of the fixture, so its pointer must be withdrawn before the
  // fixture is destroyed; gtest runs TearDown before the destructor.
  void TearDown() override { win::SetClock(nullptr); }

  // Advances the clock in steps until `done`, so a waiter on another thread
  // meets its time whenever it started waiting.
  void AdvanceUntil(const std::atomic<bool>& done, int64_t step_ms) {
    // The flag must be the last thing the worker sets, because stepping ends there. The clock can
    // run past the awaited time before the flag is seen, so callers compare elapsed times with "at
    // least" and not with equality.
    while (!done.load()) {
      clock.AdvanceMilliseconds(step_ms);
      std::this_thread::yield();
    }
  }

  // The clock counts nanoseconds: 5000 ms times 1,000,000 starts it at five seconds, which the
  // tick functions report as 5000.
  win::FakeClock clock{int64_t(5000) * 1000000};
};

// A negative due time is relative to now and counts units of 100 ns, 10,000 to the millisecond, so
// 50 ms becomes -500000.
LARGE_INTEGER Relative100ns(int64_t ms) {
  LARGE_INTEGER due;
  due.QuadPart = -ms * 10000;
  return due;
}

TEST_F(FakeTime, CountersFollowTheClock) {
  LARGE_INTEGER f, a, b;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  // One count per nanosecond, so the 250 ms step below has to show up as 250,000,000 counts.
  EXPECT_EQ(f.QuadPart, 1000000000);
  ASSERT_TRUE(QueryPerformanceCounter(&a));
  const DWORD t0 = timeGetTime();
  EXPECT_EQ(t0, 5000u);
  EXPECT_EQ(GetTickCount(), 5000u);
  clock.AdvanceMilliseconds(250);
  ASSERT_TRUE(QueryPerformanceCounter(&b));
  EXPECT_EQ(b.QuadPart - a.QuadPart, 250000000);
  EXPECT_EQ(timeGetTime() - t0, 250u);
  EXPECT_EQ(GetTickCount64(), 5250u);
}

TEST_F(FakeTime, ManualTimerSignalsAtItsDueTimeAndStays) {
  HANDLE t = CreateWaitableTimerA(nullptr, TRUE, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 0), DWORD(WAIT_TIMEOUT));  // never armed
  LARGE_INTEGER due = Relative100ns(50);
  ASSERT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE));
  LONGLONG given = 0;
  // The value comes back as it was given, still negative and relative, not converted to a point on
  // the clock.
  ASSERT_TRUE(win::GetTimerDueTime(t, &given));
  EXPECT_EQ(given, -500000);
  // One millisecond short of the 50, then exactly on it: the timer must not fire early, and must
  // fire at the due time rather than after it.
  clock.AdvanceMilliseconds(49);
  EXPECT_EQ(WaitForSingleObject(t, 0), DWORD(WAIT_TIMEOUT));
  clock.AdvanceMilliseconds(1);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // manual reset: still signalled
  ASSERT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE));  // re-arming clears it
  EXPECT_EQ(WaitForSingleObject(t, 0), DWORD(WAIT_TIMEOUT));
  EXPECT_TRUE(CancelWaitableTimer(t));
  clock.AdvanceMilliseconds(100);
  EXPECT_EQ(WaitForSingleObject(t, 0), DWORD(WAIT_TIMEOUT));  // cancelled before its time
  // A completion routine is refused outright, so the made-up address 1 is there just to be
  // non-null.
  EXPECT_FALSE(SetWaitableTimer(t, &due, 0, reinterpret_cast<PTIMERAPCROUTINE>(1), nullptr, FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(CloseHandle(t));
}

TEST_F(FakeTime, AWaitBlocksUntilTheClockReachesTheTimer) {
  // The frame limiter's pattern: arm, then wait at most 100 ms.
  HANDLE t = CreateWaitableTimerA(nullptr, TRUE, "WaitableTimer");
  LARGE_INTEGER due = Relative100ns(7);
  ASSERT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE));
  // Read before the waiter exists and while the clock stands still, so the 7 ms are counted from
  // the arming even if the thread starts late.
  const DWORD start = timeGetTime();
  std::atomic<bool> done{false};
  // Plain variables are enough here, since the test reads them after join().
  DWORD result = 0, woke_at = 0;
  std::thread waiter([&] {
    // Two things can end this wait, the timer at 7 ms or the timeout at 100 ms, and the result
    // tells them apart. If the clock has already passed both, the manual-reset timer is still
    // signalled and the wait succeeds.
    result = WaitForSingleObject(t, 100);
    woke_at = timeGetTime();
    done = true;
  });
  AdvanceUntil(done, 1);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_GE(woke_at - start, 7u);
  CloseHandle(t);
}

TEST_F(FakeTime, WaitTimeoutsAndSleepFollowTheClock) {
  // Nothing sets this event, so the wait on it can end by its timeout alone.
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> done{false};
  DWORD result = 0, waited = 0, slept = 0;
  std::thread waiter([&] {
    // The start is taken on the waiting thread itself, as the test thread may have moved the clock
    // before this one began to run.
    DWORD t0 = timeGetTime();
    result = WaitForSingleObject(e, 100);
    waited = timeGetTime() - t0;
    t0 = timeGetTime();
    Sleep(1000);
    slept = timeGetTime() - t0;
    done = true;
  });
  AdvanceUntil(done, 10);
  waiter.join();
  EXPECT_EQ(result, DWORD(WAIT_TIMEOUT));
  EXPECT_GE(waited, 100u);
  EXPECT_GE(slept, 1000u);
  CloseHandle(e);
}

TEST_F(FakeTime, AutoResetAndPeriodicTimers) {
  HANDLE t = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  LARGE_INTEGER due = Relative100ns(10);
  // First due after 10 ms, then every 20 ms: the signals fall at 10 and 30 ms, and the polls below
  // look at 10, 29 and 30.
  ASSERT_TRUE(SetWaitableTimer(t, &due, 20, nullptr, nullptr, FALSE));
  clock.AdvanceMilliseconds(10);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), DWORD(WAIT_TIMEOUT));  // taken by the first wait
  clock.AdvanceMilliseconds(19);
  EXPECT_EQ(WaitForSingleObject(t, 0), DWORD(WAIT_TIMEOUT));
  clock.AdvanceMilliseconds(1);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // the next period
  CloseHandle(t);
}

TEST_F(FakeTime, AnAbsoluteDueTimeInThePastFiresAtOnce) {
  HANDLE t = CreateWaitableTimerA(nullptr, TRUE, nullptr);
  LARGE_INTEGER due;
  due.QuadPart = 25;  // a date in 1601
  // A positive due time is an absolute date, and this one is long gone, so the wait succeeds
  // without any step of the clock.
  ASSERT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  CloseHandle(t);
}

TEST_F(FakeTime, NamedObjectsAreShared) {
  HANDLE a = CreateWaitableTimerA(nullptr, TRUE, "jix-test-timer");
  // Creation sets the last error on success too; that is how a caller learns whether the name was
  // new. It has to be read before the next call replaces it.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  HANDLE b = CreateWaitableTimerA(nullptr, TRUE, "jix-test-timer");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_NE(a, b);
  LARGE_INTEGER due = Relative100ns(1);
  // Armed through one handle and awaited through the other: two handle values, one timer behind
  // them.
  ASSERT_TRUE(SetWaitableTimer(a, &due, 0, nullptr, nullptr, FALSE));
  clock.AdvanceMilliseconds(1);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  // Timers and events share one set of names, so a name held by a timer cannot be used for an
  // event.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "jix-test-timer"), nullptr);  // another kind
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  CloseHandle(a);
  CloseHandle(b);
  HANDLE c = CreateWaitableTimerA(nullptr, TRUE, "jix-test-timer");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));  // the last handle took the name away
  CloseHandle(c);
}

TEST(Events, ManualAutoAndMultipleWaits) {
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE autoreset = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(manual && autoreset);
  // The unsignalled event comes first, so that success at index 1 shows the wait looked past index
  // 0.
  HANDLE both[2] = {autoreset, manual};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), DWORD(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(autoreset));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);  // the lowest index wins
  // The wait before this one took the auto-reset signal, so it must be set again before both can
  // be signalled together.
  ASSERT_TRUE(SetEvent(autoreset));
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoreset, 0), DWORD(WAIT_TIMEOUT));  // consumed by the wait
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), DWORD(WAIT_TIMEOUT));
  HANDLE bad[2] = {manual, reinterpret_cast<HANDLE>(0x12345)};
  // One unknown handle fails the whole wait, although the other entry is valid.
  EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForMultipleObjects(0, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(0x12345)));
  CloseHandle(manual);
  CloseHandle(autoreset);
}

TEST(Threads, RunSignalAndReportTheirExitCode) {
  // The thread gets a pointer to this local, so the test must wait for the thread to end before
  // returning.
  struct Args {
    HANDLE go;
    std::atomic<DWORD> seen_id{0};
  } args;
  args.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE th = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        a->seen_id = GetCurrentThreadId();
        // Holding the thread here keeps it alive for the checks of STILL_ACTIVE and of the
        // timed-out poll; without the event they would race with its exit.
        WaitForSingleObject(a->go, INFINITE);
        return 77;
      },
      &args, 0, &id);
  ASSERT_NE(th, nullptr);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(th, &code));
  EXPECT_EQ(code, DWORD(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(th, 0), DWORD(WAIT_TIMEOUT));
  SetEvent(args.go);
  EXPECT_EQ(WaitForSingleObject(th, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(th, &code));
  EXPECT_EQ(code, 77u);
  // Read after the thread has ended, so the id it saw for itself is certain to be stored.
  EXPECT_EQ(args.seen_id.load(), id);
  EXPECT_TRUE(CloseHandle(th));
  CloseHandle(args.go);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));  // a pseudo-handle: nothing to close
  EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
}

TEST(CriticalSections, AreRecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner may enter again
  LeaveCriticalSection(&cs);
  // Starts as true, so a false can come from the other thread's failed attempt and from nothing
  // else.
  std::atomic<bool> other_got_it{true};
  // This needs a different thread, because the owner would be let in. The section is still held
  // once here: two entries, one leave.
  std::thread([&] { other_got_it = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other_got_it.load());
  LeaveCriticalSection(&cs);

  // A plain long on purpose: without mutual exclusion, increments could be lost and the sum would
  // fall short of 4 times 10,000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&cs);
}

TEST(RealClock, TimersFireOnTheMonotonicClock) {
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  Sleep(2);
  QueryPerformanceCounter(&b);
  EXPECT_GE(b.QuadPart - a.QuadPart, 2000000);
  HANDLE t = CreateWaitableTimerA(nullptr, TRUE, nullptr);
  LARGE_INTEGER due = Relative100ns(3);
  ASSERT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  QueryPerformanceCounter(&a);
  // b was read before the timer was armed, so the span covers the full 3 ms, or 3,000,000 counts.
  EXPECT_GE(a.QuadPart - b.QuadPart, 3000000);
  CloseHandle(t);
}

// Runs `work` on a thread of its own, calling `nudge` every 10 ms meanwhile;
// whether it ended within 20 s of real time (if not, the thread is left
// behind: the test has failed).
bool EndsSoon(std::function<void()> work, const std::function<void()>& nudge = [] {}) {
  // Shared ownership, because the detached thread may still write the flag after this function has
  // given up and returned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([work = std::move(work), done] {
    work();
    *done = true;
  }).detach();
  // The limit uses the standard library's clock, so skipping the win clock in a nudge does not use
  // it up.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!*done && std::chrono::steady_clock::now() < give_up) {
    nudge();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return *done;
}

// Last here: a skip of the real clock lasts for the rest of the process.
TEST(RealClock, ASkipMovesTheCountersOnAndEndsWhatFellDueWithinIt) {
  // 61 seconds in nanoseconds, one second longer than either wait below, so a single skip is
  // enough to end one that has begun.
  constexpr int64_t kSkip = int64_t(61) * 1000000000;
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // On the heap and captured by value, since a thread left behind could still write to it after
  // the test has returned.
  auto result = std::make_shared<DWORD>(0);
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  const ULONGLONG tick = GetTickCount64();
  // A minute's wait and a minute's sleep, each ended by the next skip.
  int skips = 0;
  EXPECT_TRUE(EndsSoon(
      [never, result] {
        *result = WaitForSingleObject(never, 60000);
        Sleep(60000);
      },
      [&] {
        // The nudge runs on the test's own thread, so the counter needs no atomic.
        win::SkipClock(kSkip);
        ++skips;
      }));
  QueryPerformanceCounter(&b);
  EXPECT_EQ(*result, DWORD(WAIT_TIMEOUT));
  // The sleep starts after the wait has ended, so the skip that ended the wait cannot end the
  // sleep as well. A skip made before either began only raises the count.
  ASSERT_GE(skips, 2);
  // The counters moved by every skip and the little real time that passed.
  EXPECT_GE(b.QuadPart - a.QuadPart, skips * kSkip);
  // The 20 s are the longest EndsSoon keeps waiting. With two skips the difference must lie from
  // 122 up to 142 seconds.
  EXPECT_LT(b.QuadPart - a.QuadPart, skips * kSkip + int64_t(20) * 1000000000);
  EXPECT_GE(GetTickCount64() - tick, ULONGLONG(skips * kSkip / 1000000));
  // Waits begun after the skips last their own length of real time: neither
  // ended early nor waiting out the skips again.
  *result = 0;
  QueryPerformanceCounter(&a);
  EXPECT_TRUE(EndsSoon([never, result] {
    *result = WaitForSingleObject(never, 300);
    Sleep(300);
  }));
  QueryPerformanceCounter(&b);
  EXPECT_EQ(*result, DWORD(WAIT_TIMEOUT));
  // Two stretches of 300 ms, one after the other and with no nudge, make 600 ms of real time.
  EXPECT_GE(b.QuadPart - a.QuadPart, int64_t(600) * 1000000);
  CloseHandle(never);
}

}  // namespace
