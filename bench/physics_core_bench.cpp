// The physics hub's own cost per step: a table built in the host's patterns
// (floor, two flippers, eight balls rolling on it) stepped through JIX's hub
// and, in the same run, through the saved entry point straight into Newton.
// Prints both medians and their ratio (aim: the hub under 10 % on top).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "entry/dllmain.h"
#include "entry/interceptions.h"
#include "physics/ball_storage.h"
#include "physics/newton_hub.h"
#include "physics_core_world.h"
#include "windows.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  using namespace physics_test;
  if (!DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr) || !NewtonLibAttached()) {
    std::fprintf(stderr, "JIX did not attach to the Newton library\n");
    return 1;
  }
  CustomBallSettings.speedLimit = 1300;
  int failed = 0;
  {
    World w;
    w.Floor();
    w.Flipper(12, 6, 60, 3, -80);
    w.Flipper(12, 6, 60, 3, 80);
    HostGravity() = {0, -70000, 3500};
    std::vector<NewtonBody*> balls;
    for (int i = 0; i < 8; ++i) balls.push_back(w.Ball({0, 0, 0}));
    // Every timed run starts from the same state: balls rolling down the
    // table on the floor, towards the flippers.
    auto place = [&] {
      for (int i = 0; i < 8; ++i) {
        const Matrix m = Translation(float(i - 4) * 40, 13.5f, -200);
        const float v[3] = {float(i - 4) * 10, 0, 300};
        Real_NewtonBodySetMatrix(balls[std::size_t(i)], m.data());
        Real_NewtonBodySetVelocity(balls[std::size_t(i)], v);
        Real_NewtonWorldUnfreezeBody(w.world, balls[std::size_t(i)]);
      }
    };
    NewtonFrameCount = 1000;  // past the start-up work
    const float dt = 1.0f / 240;
    constexpr int kRounds = 200, kSteps = 20;
    std::vector<double> hub, bare;
    for (int r = 0; r < kRounds; ++r) {
      place();
      const auto t0 = Clock::now();
      for (int s = 0; s < kSteps; ++s) NewtonUpdate(w.world, dt);
      const auto t1 = Clock::now();
      place();
      const auto t2 = Clock::now();
      for (int s = 0; s < kSteps; ++s) Real_NewtonUpdate(w.world, dt);
      const auto t3 = Clock::now();
      hub.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / kSteps);
      bare.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count() / kSteps);
    }
    const double h = Median(hub), b = Median(bare);
    const double ratio = b > 0 ? h / b : 0;
    std::printf("physics step, 8 balls: hub %.2f us, bare %.2f us, ratio %.3f (aim < 1.10)\n", h, b, ratio);
    failed = ratio >= 1.10 ? 1 : 0;
  }
  DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  return failed;
}
