// The physics hub's own cost per step: the same table (floor, two flippers,
// eight balls rolling on it, built in the host's patterns) twice in one run.
// The baseline table is built and stepped while JIX's Newton interceptions
// are detached, so its steps reach no interception and no contact trampoline;
// the other is built and stepped through JIX. Prints both medians and their
// ratio, and where the difference goes: the stand-in library checks every
// handle it is given, which the real library does not, and JIX's calls pay
// for that too; the same runs with the checks off leave JIX's own work,
// which JIX's table stepped with the interceptions detached (the library's
// work on the bodies as JIX shaped them, with JIX's contact callbacks)
// splits into the hub's per-step work and the library's extra work on that
// table. Rounds alternate their order; the aim (JIX's own part under 10 %
// on top) is judged on the rounds' ratios without the checks, beaten by
// more than their spread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_aim.h"
#include "detours.h"
#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "physics/ball_storage.h"
#include "physics/newton_hub.h"
#include "newton_stand_in.h"
#include "physics_core_world.h"
#include "windows.h"

namespace {

using namespace physics_test;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// JIX's Newton interceptions alone, in a transaction of their own.
bool SetNewtonInterceptions(bool on) {
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  if (on)
    AttachNewtonLib();
  else
    DetachNewtonLib();
  return DetourTransactionCommit() == NO_ERROR && NewtonLibAttached() == on;
}

struct Table {
  World w;
  std::vector<NewtonBody*> balls;
  Table() {
    w.Floor();
    w.Flipper(12, 6, 60, 3, -80);
    w.Flipper(12, 6, 60, 3, 80);
    for (int i = 0; i < 8; ++i) balls.push_back(w.Ball({0, 0, 0}));
  }
  // Every timed run starts from the same state: balls rolling down the
  // table on the floor, towards the flippers. The calls go wherever the
  // library's entry points lead at the time.
  void Place() {
    for (int i = 0; i < 8; ++i) {
      const Matrix m = Translation(float(i - 4) * 40, 13.5f, -200);
      const float v[3] = {float(i - 4) * 10, 0, 300};
      NewtonBodySetMatrix(balls[std::size_t(i)], m.data());
      NewtonBodySetVelocity(balls[std::size_t(i)], v);
      NewtonWorldUnfreezeBody(w.world, balls[std::size_t(i)]);
    }
  }
  double Run(int steps, float dt) {
    Place();
    const auto t0 = Clock::now();
    for (int s = 0; s < steps; ++s) NewtonUpdate(w.world, dt);
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / steps;
  }
};

}  // namespace

int main() {
  HostGravity() = {0, -70000, 3500};
  // Built before JIX is attached: the host's calls reach the library itself.
  auto bare = std::make_unique<Table>();
  if (!DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr) || !NewtonLibAttached()) {
    std::fprintf(stderr, "JIX did not attach to the Newton library\n");
    return 1;
  }
  CustomBallSettings.speedLimit = 1300;
  int failed = 0;
  {
    auto jix = std::make_unique<Table>();
    if (BallPool.InUse() == nullptr) {
      std::fprintf(stderr, "JIX did not see the balls of its table\n");
      failed = 1;
    }
    NewtonFrameCount = 1000;  // past the start-up work
    const float dt = 1.0f / 240;
    const int kRounds = bench::Count(200, 2), kSteps = 20;
    // [checks on, off]: JIX's table through JIX and the library alone; and
    // without the checks, JIX's table with the interceptions detached.
    std::vector<double> hub[2], baseline[2], shaped, ownRatio;
    // One round: the three runs with the library's handle checks on or off,
    // the runs through JIX first or last as `jixFirst` says.
    auto runs = [&](int off, bool jixFirst) {
      NewtonStandInCheckHandles(off ? 0 : 1);
      if (jixFirst) hub[off].push_back(jix->Run(kSteps, dt));
      if (!SetNewtonInterceptions(false)) {
        std::fprintf(stderr, "JIX's Newton interceptions did not detach\n");
        return false;
      }
      baseline[off].push_back(bare->Run(kSteps, dt));
      if (off) shaped.push_back(jix->Run(kSteps, dt));
      if (!SetNewtonInterceptions(true)) {
        std::fprintf(stderr, "JIX's Newton interceptions did not attach again\n");
        return false;
      }
      if (!jixFirst) hub[off].push_back(jix->Run(kSteps, dt));
      return true;
    };
    for (int r = 0; r < kRounds && !failed; ++r) {
      // The order alternates: which check mode first, and JIX's runs first
      // or last.
      const int first = r % 2;
      if (!runs(first, r % 4 < 2) || !runs(1 - first, r % 4 >= 2)) failed = 1;
      else ownRatio.push_back(hub[1].back() / baseline[1].back());
    }
    NewtonStandInCheckHandles(1);
    if (!failed) {
      const double h = Median(hub[0]), b = Median(baseline[0]);
      const double h1 = Median(hub[1]), b1 = Median(baseline[1]), s1 = Median(shaped);
      std::printf("physics step, 8 balls: with JIX %.2f us, JIX detached %.2f us, ratio %.3f\n", h, b, b > 0 ? h / b : 0);
      std::printf("  of the difference, %.2f us: the stand-in library's handle checks (which the real library does "
                  "not make) %.2f us, JIX's own work %.2f us\n",
                  h - b, (h - b) - (h1 - b1), h1 - b1);
      std::printf("  without the handle checks: with JIX %.2f us, the library alone %.2f us; of JIX's own work, its "
                  "per-step work %.2f us, the library's extra work on JIX's table %.2f us\n",
                  h1, b1, h1 - s1, s1 - b1);
      const bench::Figure ratio = bench::MedianAndSpread(ownRatio);
      std::printf("  JIX's own part: ratio %.3f +- %.3f (the rounds' median and spread)\n", ratio.value, ratio.spread);
      bench::AimBelow("with JIX under 1.10x the library alone, the stand-in's handle checks left out", ratio, 1.10);
    }
    if (NewtonLibAttached()) jix.reset();
  }
  DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  bare.reset();  // JIX detached: the baseline table goes as it came
  // A missed aim is a finding; only a run that could not measure fails.
  return failed;
}
