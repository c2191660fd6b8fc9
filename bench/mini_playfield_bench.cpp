// What 48 active mini-playfields and 16 magnetic fields add to a physics
// step. One table (floor, two flippers, eight balls rolling on it, built in
// the host's patterns) is stepped through JIX's interceptions, the routed
// update a user's table pays for, in pairs of rounds in alternating order:
// bare (no slot active, no field live) and loaded (48 boxes tiling the
// table, every ball inside one, and 16 fields reaching every ball), four
// steps to a drawn frame. The thread's CPU per step in both (another
// process's work does not count), the median of the pairs' ratios with its
// spread (aim: under 1.3x, beaten by more than the spread), and the
// difference, JIX's own work for the slots and fields; wall times beside.
//
// The boxes keep their place (the placement is the identity) and the fields
// come in opposite pairs on one centre, so the balls roll as on the bare
// table: every per-ball check and force is computed and applied, and the
// difference is what they cost, not a different game on the table.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_aim.h"
#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "core/module_globals.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/ball_storage.h"
#include "physics/magnetic_fields.h"
#include "physics/mini_playfields.h"
#include "physics/newton_hub.h"
#include "physics/physics_settings.h"
#include "physics_core_world.h"
#include "windows.h"

namespace {

using namespace physics_test;
using Clock = std::chrono::steady_clock;

constexpr int kBalls = 8, kColumns = 6, kRows = 8, kFields = 16;
// 240 steps a second, 60 frames.
constexpr int kStepsPerFrame = 4;
static_assert(kColumns * kRows == kMiniPlayfieldSlots);

struct Table {
  World w;
  std::vector<NewtonBody*> balls;
  Table() {
    w.Floor();
    w.Flipper(12, 6, 60, 3, -80);
    w.Flipper(12, 6, 60, 3, 80);
    for (int i = 0; i < kBalls; ++i) balls.push_back(w.Ball({0, 0, 0}));
  }
  // Every timed run starts from the same state: balls rolling down the
  // table on the floor, towards the flippers.
  void Place() {
    for (int i = 0; i < kBalls; ++i) {
      const Matrix m = Translation(float(i - 4) * 40, 13.5f, -200);
      const float v[3] = {float(i - 4) * 10, 0, 300};
      NewtonBodySetMatrix(balls[std::size_t(i)], m.data());
      NewtonBodySetVelocity(balls[std::size_t(i)], v);
      NewtonWorldUnfreezeBody(w.world, balls[std::size_t(i)]);
    }
  }
  struct Per {
    double wallUs, cpuUs;
  };
  // The host's frame: its physics steps, then its iteration over the bodies,
  // then the drawn frame (the frame count and the mini-playfields' animation
  // clock move on, as the animation pass moves them).
  Per Run(int steps, float dt) {
    Place();
    const double c0 = bench::ThreadCpuUs();
    const auto t0 = Clock::now();
    for (int s = 0; s < steps; ++s) {
      NewtonUpdate(w.world, dt);
      if ((s + 1) % kStepsPerFrame) continue;
      NewtonWorldForEachBodyDo(w.world, [](const NewtonBody*) {});
      ++SwapBufferCount;
      MiniPlayfieldFrameTime += 1000.0 / 60;
    }
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    return {wall / steps, (bench::ThreadCpuUs() - c0) / steps};
  }
};

// 48 boxes tiling the table from below the floor to above the balls, each
// placed where it stands.
void LayOutMiniPlayfields() {
  const float w = float(kWidth) / kColumns, l = float(kLength) / kRows;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const int i = r * kColumns + c;
      // Table coordinates: x across, y along, z up.
      const float lo[3] = {float(c) * w, float(r) * l, -20};
      const float hi[3] = {float(c + 1) * w, float(r + 1) * l, 60};
      const float centre[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, 0};
      const float rotation[3] = {0, 0, 0};
      SetMiniPlayfieldBox(i, lo, hi, centre);
      SetMiniPlayfieldMoveTarget(i, centre, 1.0f, rotation);
    }
}

void SetMiniPlayfieldsActive(bool on) {
  for (int i = 0; i < kMiniPlayfieldSlots; ++i) MiniPlayfieldAt(i)->capture.active = on ? 1 : 0;
  RebuildActiveMiniPlayfields();  // the frame gate's once-a-frame list
}

// 8 centres over the table, each with a pull and a push of one strength.
std::vector<physics::MagneticFieldData> MakeFields() {
  std::vector<physics::MagneticFieldData> fields(kFields);
  for (int i = 0; i < kFields; ++i) {
    physics::MagneticFieldData& f = fields[std::size_t(i)];
    const int pair = i / 2;
    f.centre[0] = float(pair % 4) * 120 - 180;
    f.centre[1] = 10;
    f.centre[2] = float(pair / 4) * 400 - 200;
    f.range = 2000;  // reaches every ball on the table
    f.strength = i % 2 ? -0.5f : 0.5f;
    f.active = true;
  }
  return fields;
}

void SetFieldsLive(std::vector<physics::MagneticFieldData>& fields, bool on) {
  for (physics::MagneticFieldData& f : fields) {
    physics::RemoveMagneticField(&f);
    if (on) physics::AddMagneticField(&f);
  }
}

}  // namespace

int main() {
  // A 6.5 degree table whose ball gravity JIX replaces with its settings'
  // (the same force), so the gravity passes through the boxes as on a table.
  const float slope = 6.5f * 3.14159265f / 180;
  HostGravity() = {0, -std::cos(slope) * 18 * 4000, std::sin(slope) * 18 * 4000};
  if (!DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr) || !NewtonLibAttached()) {
    std::fprintf(stderr, "JIX did not attach to the Newton library\n");
    return 1;
  }
  for (int i = 0; i < 3; ++i) LivePhysics.hostGravity[i] = HostGravity()[std::size_t(i)];
  LivePhysics.ballGravity = 4000;
  LivePhysics.gravityDirection[0] = 0;
  LivePhysics.gravityDirection[1] = -std::cos(slope);
  LivePhysics.gravityDirection[2] = std::sin(slope);
  CustomBallSettings.speedLimit = 1300;
  TableInfo::Width = int32_t(kWidth);
  TableInfo::Length = int32_t(kLength);
  int failed = 0;
  {
    auto table = std::make_unique<Table>();
    auto fields = MakeFields();
    LayOutMiniPlayfields();
    SetMiniPlayfieldsActive(true);
    if (BallPool.InUse() == nullptr) {
      std::fprintf(stderr, "JIX did not see the balls of its table\n");
      failed = 1;
    }
    // Every ball stands in a box: the loaded step runs the boxes' gravity.
    table->Place();
    for (NewtonBody* b : table->balls) {
      float m[16];
      NewtonBodyGetMatrix(b, m);
      if (!ActiveMiniPlayfieldHolding(m + 12)) {
        std::fprintf(stderr, "a ball lies outside every box\n");
        failed = 1;
      }
    }
    if (int(ActiveMiniPlayfields.size()) != kMiniPlayfieldSlots) {
      std::fprintf(stderr, "%zu of %d slots active\n", ActiveMiniPlayfields.size(), kMiniPlayfieldSlots);
      failed = 1;
    }
    NewtonFrameCount = 1000;  // past the start-up work
    const float dt = 1.0f / 240;
    const int kRounds = bench::Count(100, 2), kSteps = 20, kTries = 3;
    std::vector<double> loadedWall, loadedCpu, bareWall, bareCpu;
    // A sample is the least of a few runs from the same state: another
    // process's work only ever adds to a run, so the least is the step's own.
    const auto run = [&](bool loaded) {
      SetMiniPlayfieldsActive(loaded);
      SetFieldsLive(fields, loaded);
      Table::Per least{};
      for (int t = 0; t < kTries; ++t) {
        const Table::Per per = table->Run(kSteps, dt);
        if (t == 0 || per.cpuUs < least.cpuUs) least = per;
      }
      (loaded ? loadedWall : bareWall).push_back(least.wallUs);
      return least.cpuUs;
    };
    if (!failed) bench::Alternate(kRounds, [&] { return run(false); }, [&] { return run(true); }, &bareCpu, &loadedCpu);
    SetMiniPlayfieldsActive(false);
    SetFieldsLive(fields, false);
    if (physics::MagneticFieldCount() != 0 || AnyMiniPlayfieldActive) {
      std::fprintf(stderr, "the slots or fields stayed on\n");
      failed = 1;
    }
    if (!failed) {
      const bench::Figure ratio = bench::PairRatios(bareCpu, loadedCpu);
      const bench::Figure lc = bench::MedianAndSpread(loadedCpu), bc = bench::MedianAndSpread(bareCpu);
      const bench::Figure lw = bench::MedianAndSpread(loadedWall), bw = bench::MedianAndSpread(bareWall);
      std::printf("physics step through JIX, %d balls, thread CPU (median +- spread of %d pairs in alternating "
                  "order): %d mini-playfields and %d fields %.2f +- %.2f us, bare %.2f +- %.2f us, ratio %.3f +- %.3f\n",
                  kBalls, kRounds, kMiniPlayfieldSlots, kFields, lc.value, lc.spread, bc.value, bc.spread, ratio.value,
                  ratio.spread);
      std::printf("  JIX's own for the slots and fields %.2f us a step; wall: loaded %.2f us, bare %.2f us\n",
                  lc.value - bc.value, lw.value, bw.value);
      bench::AimBelow("48 mini-playfields and 16 fields under 1.3x the bare step", ratio, 1.3);
    }
    SetFieldsLive(fields, false);
    ResetMiniPlayfields();
    if (NewtonLibAttached()) table.reset();
  }
  DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr);
  // A missed aim is a finding; only a run that could not measure fails.
  return failed;
}
