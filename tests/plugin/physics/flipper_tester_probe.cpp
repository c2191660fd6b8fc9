// Built into a test copy of JIX (with all of JIX's own code): runs the
// flipper tester on the table's LeftFlipper and writes, to the file named by
// JIX_TEST_TESTER_OUT,
//   "B tick x y z vx vy vz on angle" after every physics step (the first
//   active ball, the flipper's solenoid and angle, as the world has them when
//   the tester's step begins), and, once the run is over,
//   "T startStep" and "P x y z hit" per recorded trajectory and point, and
//   "R contactPoint ballSpeed fireStep" per result.
// The run starts at the physics step JIX_TEST_TESTER_START as the "Rain
// drops (user)" test with the solenoid fired JIX_TEST_TESTER_DELAY steps after
// the ball's release, the ball dropped 30 above the middle of the blade.
// With JIX_TEST_TWEAK_PAGE set, the Flippers Tweaks page is opened at that
// step instead, with LeftFlipper chosen and its Omega row selected, and every
// step writes "F tick on omega-y extension-Omega" for LeftFlipper.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interceptions.h"
#include "files/fpt_file_reader/table_info.h"
#include "hud/menu.h"
#include "menus/later_pages.h"
#include "physics/ball_storage.h"
#include "physics/flipper_ext_state.h"
#include "physics/flipper_ext.h"
#include "physics/flipper_tester.h"
#include "physics/newton_hub.h"

namespace {

FILE* g_out = nullptr;
int g_start = -1;
int g_delay = 0;
bool g_started = false, g_done = false;
bool g_page = false;

int LeftJoint() {
  for (std::size_t i = 0; i < flipperJoints.size(); ++i)
    if (flipperJoints[i].hostFlipper && flipperJoints[i].hostFlipper->name == "LeftFlipper") return int(i);
  return -1;
}

void Start() {
  const int j = LeftJoint();
  if (j < 0) return;
  float lo[3], hi[3];
  Real_NewtonBodyGetAABB(flipperJoints[std::size_t(j)].body, lo, hi);
  FlipperTest.flipperChoice = j;
  FlipperTest.testType = kTestRainUser;
  FlipperTest.iterations = 1;
  FlipperTest.solenoidOnDelay = g_delay;
  FlipperTest.timeAfterHit = 200;
  FlipperTest.ballPosX = (lo[0] + hi[0]) * 0.5f + float(TableInfo::Width) * 0.5f;
  FlipperTest.ballPosY = (lo[2] + hi[2]) * 0.5f + float(TableInfo::Length) * 0.5f;
  FlipperTest.ballPosZ = hi[1] + 30;
  FlipperTest.ballVelocity = 0;
  RunFlipperTest();
  g_started = true;
}

void Dump() {
  for (const auto& list : TestTrajectories)
    for (const Trajectory& t : list) {
      std::fprintf(g_out, "T %d\n", t.startStep);
      for (const TrajectoryPoint& p : t.points)
        std::fprintf(g_out, "P %.6f %.6f %.6f %d\n", double(p.x), double(p.y), double(p.z), p.hit);
    }
  for (const FlipperTestResult& r : TestResults)
    std::fprintf(g_out, "R %.6f %.6f %d\n", double(r.contactPoint), double(r.ballSpeed), r.fireStep);
  std::fflush(g_out);
}

void OpenTweakPage() {
  const int j = LeftJoint();
  if (j < 0) return;
  FlipperTest.flipperChoice = j;
  hud::menuOpen = true;
  hud::currentPage = hud::flippersTweaksPage;
  hud::menuStack = nullptr;
  hud::WalkPage(hud::currentPage, [](int i, hud::CMenuBase* item) {
    if (item->id == kIdFlipperOmega) hud::currentIndex = i;
    return item->GetText() != nullptr;
  });
  g_started = true;
}

void WriteFlipper() {
  const int j = LeftJoint();
  if (j < 0) return;
  float w[3];
  Real_NewtonBodyGetOmega(flipperJoints[std::size_t(j)].body, w);
  const FlipperExtState* ext = FindFlipperExtStateByName(L"LeftFlipper");
  std::fprintf(g_out, "F %d %d %.6f %.6f\n", NewtonFrameCount, flipperJoints[std::size_t(j)].solenoidOn ? 1 : 0,
               double(w[1]), ext ? double(ext->Omega) : -1.0);
}

void OnStep(const char* step) {
  if (g_page) {
    // After the step's update and the solenoid's speed.
    if (std::strcmp(step, "StepFlipperTest()") != 0) return;
    if (!g_started && NewtonFrameCount >= g_start && !IdentifyHostFlippers(false)) OpenTweakPage();
    WriteFlipper();
    return;
  }
  if (std::strcmp(step, "StepFlipperTest()") != 0 || g_done) return;
  if (g_started && IsFlipperTestIdle()) {
    Dump();
    g_done = true;
    return;
  }
  if (!g_started && NewtonFrameCount >= g_start && !IdentifyHostFlippers(false)) Start();
  const auto& balls = BallJointList.Entries();
  const int j = LeftJoint();
  if (balls.empty() || j < 0) return;
  float m[16], v[3], f[16];
  Real_NewtonBodyGetMatrix(balls.front().ball, m);
  Real_NewtonBodyGetVelocity(balls.front().ball, v);
  Real_NewtonBodyGetMatrix(flipperJoints[std::size_t(j)].body, f);
  std::fprintf(g_out, "B %d %.6f %.6f %.6f %.6f %.6f %.6f %d %.6f\n", NewtonFrameCount, double(m[12]), double(m[13]),
               double(m[14]), double(v[0]), double(v[1]), double(v[2]), flipperJoints[std::size_t(j)].solenoidOn ? 1 : 0,
               double(FlipperBodyAngle(f)));
}

struct Load {
  Load() {
    const char* path = std::getenv("JIX_TEST_TESTER_OUT");
    if (!path || !*path) return;
    g_out = std::fopen(path, "w");
    if (const char* s = std::getenv("JIX_TEST_TESTER_START")) g_start = std::atoi(s);
    if (const char* d = std::getenv("JIX_TEST_TESTER_DELAY")) g_delay = std::atoi(d);
    g_page = std::getenv("JIX_TEST_TWEAK_PAGE") != nullptr;
    if (g_out) SetPhysicsStepRecorder(OnStep);
  }
  ~Load() {
    if (g_out) std::fclose(g_out);
  }
} g_load;

}  // namespace
