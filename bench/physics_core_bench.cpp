// The physics hub's own cost per step: the same table (floor, two flippers,
// eight balls rolling on it, built in the host's patterns) twice in one run.
// The baseline table is built and stepped while JIX's Newton interceptions
// are detached, so its steps reach no interception and no contact trampoline;
// the other is built and stepped through JIX. Prints both medians and their
// ratio (aim: JIX under 10 % on top), and where the difference goes: JIX's
// table stepped with the interceptions detached as well (the library's work
// on the bodies as JIX shaped them, with JIX's contact callbacks) splits it
// into the hub's own per-step work and the library's extra work on that table.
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
    std::vector<double> hub, shaped, baseline;
    for (int r = 0; r < kRounds && !failed; ++r) {
      hub.push_back(jix->Run(kSteps, dt));
      if (!SetNewtonInterceptions(false)) {
        std::fprintf(stderr, "JIX's Newton interceptions did not detach\n");
        failed = 1;
        break;
      }
      baseline.push_back(bare->Run(kSteps, dt));
      shaped.push_back(jix->Run(kSteps, dt));
      if (!SetNewtonInterceptions(true)) {
        std::fprintf(stderr, "JIX's Newton interceptions did not attach again\n");
        failed = 1;
      }
    }
    if (!failed) {
      const double h = Median(hub), b = Median(baseline), s = Median(shaped);
      const double ratio = b > 0 ? h / b : 0;
      std::printf("physics step, 8 balls: with JIX %.2f us, JIX detached %.2f us, ratio %.3f\n", h, b, ratio);
      std::printf("  JIX's table stepped with the interceptions detached: %.2f us\n", s);
      std::printf("  of the difference: JIX's per-step work %.2f us, the library's extra work on JIX's table %.2f us\n",
                  h - s, s - b);
      bench::Aim("with JIX under 1.10x the library alone", ratio < 1.10);
    }
    if (NewtonLibAttached()) jix.reset();
  }
  DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  bare.reset();  // JIX detached: the baseline table goes as it came
  // A missed aim is a finding; only a run that could not measure fails.
  return failed;
}
