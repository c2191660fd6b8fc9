#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "detour_target.h"
#include "detours.h"

namespace {

using Fn = int (*)(int);

Fn Real_A = Twice;
Fn Real_B = Twice;
Fn Real_C = Twice;
int Routed_A(int x) { return Real_A(x) + 1000; }
int Routed_B(int x) { return Real_B(x) + 100000; }
int Routed_C(int x) { return Real_C(x) + 10000000; }

LONG attach(Fn* real, Fn routed) {
  DetourTransactionBegin();
  DetourUpdateThread(nullptr);
  LONG e = DetourAttach(reinterpret_cast<void**>(real), reinterpret_cast<void*>(routed));
  LONG c = DetourTransactionCommit();
  return e ? e : c;
}

LONG detach(Fn* real, Fn routed) {
  DetourTransactionBegin();
  LONG e = DetourDetach(reinterpret_cast<void**>(real), reinterpret_cast<void*>(routed));
  LONG c = DetourTransactionCommit();
  return e ? e : c;
}

TEST(Detours, AttachRoutesEveryCallerAndDetachRestores) {
  ASSERT_EQ(attach(&Real_A, Routed_A), NO_ERROR);
  EXPECT_EQ(Twice(1), 1002);        // caller outside the library
  EXPECT_EQ(TwicePlusOne(1), 1003);  // caller inside the library
  auto looked_up = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "Twice"));
  EXPECT_EQ(looked_up(2), 1004);     // caller that resolved the name itself
  EXPECT_EQ(Real_A(1), 2);           // saved pointer reaches the original
  ASSERT_EQ(detach(&Real_A, Routed_A), NO_ERROR);
  EXPECT_EQ(Twice(1), 2);
  EXPECT_EQ(Real_A, &Twice);
}

TEST(Detours, ChainsAndDetachesInAnyOrder) {
  // Attach A, B, C; remove the middle one, then the bottom, then the top.
  ASSERT_EQ(attach(&Real_A, Routed_A), NO_ERROR);
  ASSERT_EQ(attach(&Real_B, Routed_B), NO_ERROR);
  ASSERT_EQ(attach(&Real_C, Routed_C), NO_ERROR);
  EXPECT_EQ(Twice(1), 10101002);
  EXPECT_EQ(detour_slots::ChainLength(reinterpret_cast<void*>(&Twice)), 3);
  EXPECT_EQ(detour_slots::Current(reinterpret_cast<void*>(&Twice)), reinterpret_cast<void*>(&Routed_C));
  ASSERT_EQ(detach(&Real_B, Routed_B), NO_ERROR);
  EXPECT_EQ(Twice(1), 10001002);
  ASSERT_EQ(detach(&Real_A, Routed_A), NO_ERROR);
  EXPECT_EQ(Twice(1), 10000002);
  EXPECT_EQ(Real_C(1), 2);
  ASSERT_EQ(detach(&Real_C, Routed_C), NO_ERROR);
  EXPECT_EQ(Twice(1), 2);
  EXPECT_EQ(detour_slots::ChainLength(reinterpret_cast<void*>(&Twice)), 0);
  EXPECT_EQ(reinterpret_cast<Fn>(detour_slots::Current(reinterpret_cast<void*>(&Twice)))(4), 8);
  EXPECT_EQ(detour_slots::Current(reinterpret_cast<void*>(&Routed_A)), nullptr);
}

TEST(Detours, TransactionRules) {
  Fn unknown = [](int x) { return x; };
  // Outside a transaction nothing is accepted.
  EXPECT_EQ(DetourAttach(reinterpret_cast<void**>(&Real_A), reinterpret_cast<void*>(Routed_A)),
            ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_OPERATION);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourTransactionBegin(), ERROR_INVALID_OPERATION);  // one at a time
  // A function the kit does not know, and a detach of something never attached.
  EXPECT_NE(DetourAttach(reinterpret_cast<void**>(&unknown), reinterpret_cast<void*>(Routed_A)),
            NO_ERROR);
  EXPECT_NE(DetourDetach(reinterpret_cast<void**>(&Real_B), reinterpret_cast<void*>(Routed_B)),
            NO_ERROR);
  // An abort drops queued attachments.
  EXPECT_EQ(DetourAttach(reinterpret_cast<void**>(&Real_A), reinterpret_cast<void*>(Routed_A)),
            NO_ERROR);
  EXPECT_EQ(DetourTransactionAbort(), NO_ERROR);
  EXPECT_EQ(Twice(3), 6);
  EXPECT_EQ(Real_A, &Twice);
  // The same attach twice in one transaction is refused, as it is across two:
  // taken, the detour's saved pointer would name the detour itself.
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourAttach(reinterpret_cast<void**>(&Real_A), reinterpret_cast<void*>(Routed_A)),
            NO_ERROR);
  EXPECT_NE(DetourAttach(reinterpret_cast<void**>(&Real_A), reinterpret_cast<void*>(Routed_A)),
            NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(Twice(3), 1006);
  EXPECT_EQ(detour_slots::ChainLength(reinterpret_cast<void*>(&Twice)), 1);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_NE(DetourAttach(reinterpret_cast<void**>(&Real_A), reinterpret_cast<void*>(Routed_A)),
            NO_ERROR);
  EXPECT_EQ(DetourDetach(reinterpret_cast<void**>(&Real_A), reinterpret_cast<void*>(Routed_A)),
            NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(Twice(3), 6);
  EXPECT_TRUE(DetourRestoreAfterWith());
}

TEST(Detours, CommitWhileOtherThreadsCall) {
  std::atomic<bool> stop{false};
  std::atomic<long> bad{0}, calls{0};
  std::atomic<int> firstBad{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      while (!stop.load()) {
        int r = TwicePlusOne(5);
        // Every stacking of A and B on Twice gives 11, 1011, 100011 or 101011.
        // A call in flight inside a detour while it is detached goes on
        // through its saved pointer, which names the whole function again, so
        // it may pass a detour twice (201011 after A left from under B). Any
        // other sum is a call that went astray.
        const int extra = r - 11;
        const int a = extra / 1000 % 100, b = extra / 100000;
        if (extra < 0 || extra % 1000 != 0 || a > 2 || b > 2 || (a + b) > 3 || a * 1000 + b * 100000 != extra) {
          int none = 0;
          firstBad.compare_exchange_strong(none, r);
          bad++;
        }
        calls++;
      }
    });
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(attach(&Real_A, Routed_A), NO_ERROR);
    ASSERT_EQ(attach(&Real_B, Routed_B), NO_ERROR);
    if (i % 2) {
      ASSERT_EQ(detach(&Real_A, Routed_A), NO_ERROR);
      ASSERT_EQ(detach(&Real_B, Routed_B), NO_ERROR);
    } else {
      ASSERT_EQ(detach(&Real_B, Routed_B), NO_ERROR);
      ASSERT_EQ(detach(&Real_A, Routed_A), NO_ERROR);
    }
  }
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_EQ(bad.load(), 0) << "first stray result " << firstBad.load();
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(Twice(5), 10);
}

}  // namespace
