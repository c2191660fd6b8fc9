// The physics core in this process: JIX attached by DllMain over the real
// Newton library, a table built in the host's patterns, and the body pools,
// contact trampolines, physics hub and body interceptions checked on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "entry/dllmain.h"
#include "hub/frame_hub.h"
#include "core/interceptions.h"
#include "hud/keys.h"
#include "hud/messages.h"
#include "physics/ball_storage.h"
#include "physics/body_interceptions.h"
#include "physics/contact_trampolines.h"
#include "physics/magnetic_fields.h"
#include "physics/newton_hub.h"
#include "physics/physics_settings.h"
#include "physics_core_world.h"
#include "render/balls/ball_trails.h"
#include "render/router/routed_gl.h"
#include "script/objects/script_objects.h"
#include "settings/reality_settings.h"
#include "win/kernel.h"
#include "windows.h"

namespace {

using namespace physics_test;

// The function-local static gives the captureless recorder below a place to write; SetUp empties
// it, so a test sees the steps of its own updates in call order.
std::vector<std::string>& Steps() {
  static std::vector<std::string> steps;
  return steps;
}
// This has to be a plain function because the hub is handed its address. The name is copied into a
// std::string, so the hub's pointer need not outlive the call.
void Record(const char* step) { Steps().push_back(step); }

// Most of what these tests touch is global and outlives a test, so each test attaches the library
// afresh, starts from the values set here, and detaches again. A test that detaches itself must
// attach again before it returns, or the DllMain call in TearDown has nothing to undo.
class PhysicsCore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
    ASSERT_TRUE(NewtonLibAttached());
    ResetBallStorage();
    CustomBallSettings = {};
    // The default settings carry a speed limit of 1300, as the root script object test shows, and
    // 0 means no limit. Without this line a fast ball in an unrelated test would be slowed.
    CustomBallSettings.speedLimit = 0;
    SlowMotion = {};
    // Tick 0 makes the hub run its reset work, so tests start at tick 1 and the one that wants the
    // reset sets 0 itself.
    NewtonFrameCount = 1;
    LivePhysics.ballMass = 18;
    LivePhysics.ballDamping = 0;
    LivePhysics.ballNewtonDamping = 0;
    // With the live gravity and the host's force both zero, a ball in mid-air keeps the velocity a
    // test gives it, and tests that need a pull set their own.
    LivePhysics.hostGravity[0] = LivePhysics.hostGravity[1] = LivePhysics.hostGravity[2] = 0;
    HostGravity() = {0, 0, 0};
    HostFriction() = 0;
    Seen() = {};
    Steps().clear();
  }
  void TearDown() override {
    // The recorder is a global hook. Left in place, it would go on appending the steps of later
    // tests.
    SetPhysicsStepRecorder(nullptr);
    ResetBallStorage();
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
  }
};

// ---- the library and the interceptions --------------------------------------------

TEST_F(PhysicsCore, MissingLibraryResolvesNothing) {
  const char* missing = nullptr;
  // A null module is reported under the library's own name. The out parameter is written on
  // success too, where it becomes null, as checked further down.
  EXPECT_FALSE(ResolveNewtonApi(nullptr, &missing));
  EXPECT_STREQ(missing, "Newton.dll");
  // SetUp had filled these pointers, so null here shows that a failed resolve clears entry points
  // already saved. Nothing may call through a Real_ pointer until a later resolve succeeds.
  EXPECT_EQ(Real_NewtonUpdate, nullptr);
  EXPECT_EQ(Real_NewtonBodyGetMatrix, nullptr);
  // Resolved again from the loaded library, every entry point is there.
  EXPECT_TRUE(ResolveNewtonApi(GetModuleHandleA("Newton.dll"), &missing));
  EXPECT_NE(Real_NewtonWorldGetVersion, nullptr);
  EXPECT_EQ(missing, nullptr);
  // Detach and attach again from the real state, so TearDown is balanced.
  ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
  ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
}

TEST_F(PhysicsCore, JixOwnCallsReachTheOriginal) {
  World w;
  // Radius 20 differs from the creation height of 13.5, so the two paths give different heights
  // for the same matrix: 20 through the interception, 13.5 through the saved entry point.
  CustomBallSettings.radiusOverride = true;
  CustomBallSettings.radius = 20;
  NewtonBody* ball = w.Ball({0, 100, 0});
  const Matrix created = Translation(0, 13.5f, 0);
  // The host's call is the interception's: the ball is lifted to its radius.
  NewtonBodySetMatrix(ball, created.data());
  EXPECT_FLOAT_EQ(Position(ball)[1], 20.0f);
  // JIX's own call through the saved entry point is the library's.
  Real_NewtonBodySetMatrix(ball, created.data());
  EXPECT_FLOAT_EQ(Position(ball)[1], 13.5f);
}

// ---- recognition while the table is built ---------------------------------------------

TEST_F(PhysicsCore, HostBallsAndFlippersAreRecognised) {
  World w;
  NewtonBody* floor = w.Floor();
  NewtonBody* flipper = w.Flipper(12, 6, 60);
  NewtonBody* ball = w.Ball({0, 100, 0});

  // The joint created with the ball is what enters it in this list, which keeps creation order;
  // the pools checked below are separate records of the same bodies.
  ASSERT_EQ(BallJointList.Entries().size(), 1u);
  EXPECT_EQ(BallJointList.Entries()[0].ball, ball);
  ASSERT_EQ(FlipperShapeList.size(), 1u);
  EXPECT_EQ(FlipperShapeList[0].body, flipper);
  EXPECT_FLOAT_EQ(FlipperShapeList[0].r1, 12);
  EXPECT_FLOAT_EQ(FlipperShapeList[0].r2, 6);
  EXPECT_FLOAT_EQ(FlipperShapeList[0].d, 60);
  // A body has its record in one pool or the other: the ball in the ball pool, the floor and the
  // flipper in the object pool. The list of created bodies holds all three.
  EXPECT_EQ(BallPool.Count(), 1);
  EXPECT_EQ(ObjectPool.Count(), 2);
  EXPECT_NE(BallPool.Find(ball), nullptr);
  EXPECT_NE(ObjectPool.Find(floor), nullptr);
  EXPECT_EQ(CreatedBodyList.size(), 3u);

  // The blade is tangent to both circles: each rebuilt point lies on its
  // circle and the edge between them is perpendicular to both radii.
  ASSERT_TRUE(FlipperShapes.hullRebuilt);
  // Points 1 and 2 are the two ends of one edge of the blade. The base circle is centred on the
  // origin and the tip circle at z = -60, hence the + 60 wherever a tip point is measured.
  const auto& p = FlipperShapes.hullPoints;
  EXPECT_NEAR(std::hypot(p[1][0], p[1][2]), 12, 1e-4);
  EXPECT_NEAR(std::hypot(p[2][0], p[2][2] + 60), 6, 1e-4);
  // A line is tangent to a circle where it meets the radius at a right angle, so both dot products
  // with the edge must vanish. The tolerance is wider here because lengths of about 60 and 12 are
  // multiplied.
  const double ex = p[2][0] - p[1][0], ez = p[2][2] - p[1][2];
  EXPECT_NEAR(ex * p[1][0] + ez * p[1][2], 0, 1e-3);
  EXPECT_NEAR(ex * p[2][0] + ez * (p[2][2] + 60), 0, 1e-3);

  // The floor box is 2000 wider; the world box 1000 wider each side, 300 higher.
  float lo[3], hi[3];
  NewtonBodyGetAABB(floor, lo, hi);
  EXPECT_FLOAT_EQ(hi[0] - lo[0], kWidth + 2000);
  // The 1200 is the 1000 added by the widening plus the 200 by which the host's own box already
  // passes half the table width.
  EXPECT_FLOAT_EQ(WorldBoxMin[0], -kWidth / 2 - 1200);
  EXPECT_FLOAT_EQ(WorldBoxMax[0], kWidth / 2 + 1200);
  EXPECT_FLOAT_EQ(WorldBoxMax[1], 1300);
}

TEST_F(PhysicsCore, OnlyTheFirstFloorOfAWorldIsWidenedAndOnlyWideWorldsGrow) {
  // The threshold is strict: a box starting at exactly -110 is left alone, while -110.5 is wide
  // enough to grow.
  struct Case {
    float minX;
    bool widened;
  } cases[] = {{-110.0f, false}, {-110.5f, true}, {-400.0f, true}};
  for (const Case& c : cases) {
    // WorldBoxMin is written when a world is widened. The marker 12345 survives a world that is
    // not, so the two checks below tell "widened" from "left over from the previous case".
    WorldBoxMin[0] = 12345;
    World w(c.minX);
    EXPECT_EQ(WorldBoxMin[0] == c.minX - 1000, c.widened) << c.minX;
    EXPECT_EQ(WorldBoxMin[0] == 12345, !c.widened) << c.minX;
    // The first floor grows by 2000 in the narrow world as well, so floor widening does not depend
    // on the world box. Each new world starts the count again, which is why every pass finds a
    // widened first floor.
    NewtonBody* first = w.Floor();
    NewtonBody* second = w.Floor();
    float lo[3], hi[3];
    NewtonBodyGetAABB(first, lo, hi);
    EXPECT_FLOAT_EQ(hi[0] - lo[0], kWidth + 2000);
    NewtonBodyGetAABB(second, lo, hi);
    EXPECT_FLOAT_EQ(hi[0] - lo[0], kWidth);
  }
}

TEST_F(PhysicsCore, FlipperShapesOffThePatternAreNotFlippers) {
  World w;
  // Two parts in the compound: no flipper.
  w.Flipper(12, 6, 60, 2);
  EXPECT_TRUE(FlipperShapeList.empty());
  // A hull off the pattern leaves the sequence waiting for a matching one.
  const Matrix identity = Translation(0, 0, 0);
  // The rotation stands the cylinder's axis, which Newton lays along x, upright along y. The last
  // row moves it to z = -60, which makes the distance between the circles 60, and to y = 10, so
  // its height of 20 runs from 0 to 20.
  const Matrix tip = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 10, -60, 1};
  NewtonCollision* c1 = NewtonCreateCylinder(w.world, 12, 20, identity.data());
  NewtonCollision* c2 = NewtonCreateCylinder(w.world, 6, 20, tip.data());
  // Four bottom points at y = 0 come first, then the four top points at y = 20 in the same order.
  // One x is off by 0.001, which is enough to fail the match.
  const float off[8][3] = {{-12.001f, 0, 0}, {12, 0, 0}, {6, 0, -60}, {-6, 0, -60},
                           {-12, 20, 0},      {12, 20, 0}, {6, 20, -60}, {-6, 20, -60}};
  NewtonCollision* h1 = NewtonCreateConvexHull(w.world, 8, &off[0][0], 12, identity.data());
  // The two cylinders have taken the sequence to step 2. A hull that does not match neither
  // advances nor resets it, so the exact hull that follows still completes step 3.
  EXPECT_EQ(FlipperShapes.step, 2);
  float on[8][3];
  std::memcpy(on, off, sizeof on);
  on[0][0] = -12;
  NewtonCollision* h2 = NewtonCreateConvexHull(w.world, 8, &on[0][0], 12, identity.data());
  EXPECT_EQ(FlipperShapes.step, 3);
  // These four shapes were created directly and not through the world's helpers, so the test gives
  // back its own references.
  for (NewtonCollision* c : {c1, c2, h1, h2}) NewtonReleaseCollision(w.world, c);
}

// Two circles have an outer tangent with two distinct touching points when the distance between
// centres exceeds the difference of the radii. For 12 and 6 the distance must be more than 6: 60
// is accepted, while 6, 5 and 0 are refused, and so is NaN, which compares false with everything.
TEST(FlipperHull, RebuildNeedsTheTipOutsideTheBase) {
  // The source points matter for their heights: 1 for the four lower points and 2 for the four
  // upper ones. The x and z values are computed from the radii and the distance, so zeros do here.
  const float pts[8][3] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 2, 0}, {0, 2, 0}, {0, 2, 0}, {0, 2, 0}};
  struct Case {
    float r1, r2, d;
    bool rebuilt;
  } cases[] = {{12, 6, 60, true}, {6, 12, 60, true}, {12, 12, 60, true},
               {12, 6, 0, false}, {12, 6, 6, false}, {12, 6, 5, false}, {12, 6, NAN, false}};
  for (const Case& c : cases) {
    float out[8][3] = {};
    EXPECT_EQ(RebuildFlipperHull(c.r1, c.r2, c.d, pts, out), c.rebuilt) << c.r1 << " " << c.r2 << " " << c.d;
    // This runs for refused shapes too: a refusal must not leave NaN or infinity in the output,
    // since such points would go on into a collision hull.
    for (const auto& p : out)
      for (float v : p) EXPECT_TRUE(std::isfinite(v));
    if (c.rebuilt) {
      EXPECT_FLOAT_EQ(out[4][1], 2);
      // Point 0 lies on the base circle and point 3 on the tip circle, the opposite side of the
      // blade from points 1 and 2 checked in the recognition test.
      EXPECT_NEAR(std::hypot(out[0][0], out[0][2]), c.r1, 1e-4);
      EXPECT_NEAR(std::hypot(out[3][0], out[3][2] + c.d), c.r2, 1e-4);
    }
  }
}

// ---- ball size, mass, damping, friction from the settings -----------------------------------

TEST_F(PhysicsCore, BallSizeAndMassFollowTheScriptAndTheSettings) {
  // The mass override counts only together with the radius override. That is why the second row,
  // with a script mass of 30, still expects the settings' 25, and the last row gets 30.
  struct Case {
    bool radiusOverride, massOverride;
    float radius, mass;
    float wantRadius, wantMass;
  } cases[] = {
      {false, false, 13.5f, 18, 13.5f, 25},  // settings mass for every ball
      {false, true, 13.5f, 30, 13.5f, 25},   // a script mass alone changes nothing
      {true, false, 20, 18, 20, 25},
      {true, true, 20, 30, 20, 30},
  };
  for (const Case& c : cases) {
    World w;
    CustomBallSettings.radiusOverride = c.radiusOverride;
    CustomBallSettings.massOverride = c.massOverride;
    CustomBallSettings.radius = c.radius;
    CustomBallSettings.mass = c.mass;
    // This is set before the ball is made because the mass is applied as the ball is created. 25
    // differs from the host's usual 18, so a ball that kept the host's mass would fail.
    LivePhysics.ballMass = 25;
    NewtonBody* ball = w.Ball({0, 200, 0});
    float lo[3], hi[3];
    NewtonBodyGetAABB(ball, lo, hi);
    EXPECT_NEAR((hi[1] - lo[1]) / 2, c.wantRadius, 1e-4);
    float m, ixx, iyy, izz;
    NewtonBodyGetMassMatrix(ball, &m, &ixx, &iyy, &izz);
    EXPECT_FLOAT_EQ(m, c.wantMass);
    // This is the solid sphere's 2/5 x mass x radius squared, with the doubled product cut to a
    // whole number before the 0.2. For radius 13.5 and mass 25, 9112.5 becomes 9112 and the
    // inertia 1822.4; for radius 20 it is 20000 x 0.2 = 4000.
    EXPECT_FLOAT_EQ(ixx, std::trunc(2 * c.radius * c.radius * c.wantMass) * 0.2f);
    EXPECT_FLOAT_EQ(izz, ixx);
    // The launch matrix is the host's; only the creation matrix is lifted.
    EXPECT_FLOAT_EQ(Position(ball)[1], 200);
    const Matrix created = Translation(0, 13.5f, 0);
    NewtonBodySetMatrix(ball, created.data());
    // A matrix at height 13.5 is taken as the creation matrix and raised to the script's radius,
    // here 20. Without the override the same matrix passes unchanged.
    EXPECT_FLOAT_EQ(Position(ball)[1], c.radiusOverride ? c.radius : 13.5f);
  }
}

TEST_F(PhysicsCore, BallDampingAndRollingFrictionComeFromTheSettings) {
  World w;
  // The two dampings do different work: the Newton damping becomes the body's linear and angular
  // damping, and the other one sets the rolling friction limit checked after the step.
  LivePhysics.ballNewtonDamping = 0.25f;
  LivePhysics.ballDamping = 0.5f;
  // The host's value is far from the expected limit, so it would show at once if it got through in
  // place of the settings' friction.
  HostFriction() = 77;
  NewtonBody* ball = w.Ball({0, 300, 0}, 18, 0.9f);
  EXPECT_FLOAT_EQ(NewtonBodyGetLinearDamping(ball), 0.25f);
  float ang[3];
  NewtonBodyGetAngularDamping(ball, ang);
  EXPECT_FLOAT_EQ(ang[0], 0.25f);
  EXPECT_FLOAT_EQ(ang[2], 0.25f);
  // The flipper keeps the host's damping.
  NewtonBody* flipper = w.Flipper(12, 6, 60);
  NewtonBodySetLinearDamping(flipper, 0.6f);
  EXPECT_FLOAT_EQ(NewtonBodyGetLinearDamping(flipper), 0.6f);

  // The friction limit is worked out while the library runs the ball's joint, so a step has to
  // pass before it can be read.
  NewtonUpdate(w.world, 1.0f / 240);
  float m, ixx, iyy, izz;
  NewtonBodyGetMassMatrix(ball, &m, &ixx, &iyy, &izz);
  // The limit is radius x damping x inertia. With mass 18 the inertia is 6561 x 0.2 = 1312.2, so
  // the limit is 13.5 x 0.5 x 1312.2, about 8857; the tolerance is relative to suit that size.
  EXPECT_NEAR(BallFriction.limit, 13.5f * 0.5f * ixx, 1e-5 * BallFriction.limit);
  EXPECT_FALSE(BallFriction.armed) << "the maximum row took the limit";
}

TEST_F(PhysicsCore, GravityFromTheSettingsReplacesTheHostsAsComputed) {
  World w;
  // The host's gravity for a 6.5 degree table, as the host computes it.
  const float t = 6.5f * float(3.14159265358979323846 / 180.0);
  // The host supplies a force and not an acceleration, so its mass of 18 is a factor here; the
  // settings below hold a bare acceleration and a direction.
  HostGravity() = {0, -std::cos(t) * 18 * 4000, std::sin(t) * 18 * 4000};
  // The settings as a document load leaves them.
  for (int i = 0; i < 3; ++i) LivePhysics.hostGravity[i] = HostGravity()[std::size_t(i)];
  // Zero is the telling case: the ball must stay at rest, which happens only if the host's force
  // is taken out completely and not merely added to.
  struct Case {
    float gravity;
  } cases[] = {{4000}, {2000}, {0}};
  for (const Case& c : cases) {
    NewtonBody* ball = w.Ball({0, 500, 0});
    LivePhysics.ballGravity = c.gravity;
    LivePhysics.gravityDirection[0] = 0;
    LivePhysics.gravityDirection[1] = -std::cos(t);
    LivePhysics.gravityDirection[2] = std::sin(t);
    const float dt = 1.0f / 240;
    NewtonUpdate(w.world, dt);
    const Vec v = Velocity(ball);
    // A free ball: velocity = acceleration x dt, acceleration = direction x g.
    EXPECT_NEAR(v[1], -std::cos(t) * c.gravity * dt, 1e-3) << c.gravity;
    EXPECT_NEAR(v[2], std::sin(t) * c.gravity * dt, 1e-3) << c.gravity;
    // The next pass puts its ball at the same place, so this one has to go first. The last joint
    // in the list belongs to the ball made in this pass.
    w.DestroyBall(ball, w.joints.back());
  }
}

// Every field that reaches the ball adds its pull in the ball's force
// callback; one out of reach adds nothing.
TEST_F(PhysicsCore, EveryMagneticFieldInReachPullsTheBallOnce) {
  World w;
  NewtonBody* ball = w.Ball({0, 500, 0});
  // The same 4000 is passed to MagneticForce below; the two must agree, or the expected pull is
  // worked out for another strength than the one the step uses.
  LivePhysics.ballGravity = 4000;
  physics::MagneticFieldData fields[3];
  const float centres[3][3] = {{100, 500, 0}, {0, 500, 100}, {-50, 500, 0}};
  // The third field is the strongest, but its centre is 50 away with a range of 10, so any
  // contribution from it would be plain to see in the velocity.
  const float strengths[3] = {2, 1, 5}, ranges[3] = {1000, 1000, 10};
  for (int i = 0; i < 3; ++i) {
    std::copy(centres[i], centres[i] + 3, fields[i].centre);
    fields[i].strength = strengths[i];
    fields[i].range = ranges[i];
    fields[i].active = true;
  }
  // The registry is given pointers into the local array. The destructor takes them out again even
  // when a failed ASSERT leaves the test early, so none is left pointing at a dead stack frame.
  struct Live {
    physics::MagneticFieldData* f;
    explicit Live(physics::MagneticFieldData* fields) : f(fields) {
      for (int i = 0; i < 3; ++i) physics::AddMagneticField(f + i);
    }
    ~Live() {
      for (int i = 0; i < 3; ++i) physics::RemoveMagneticField(f + i);
    }
  } live(fields);
  const float at[3] = {0, 500, 0};
  float pull[2][3];
  // The expected force comes from the same function the callback relies on, so this test is about
  // the summing: a field counted twice or left out changes the velocity, while the force law
  // itself is not checked.
  ASSERT_TRUE(physics::MagneticForce(fields[0], ball, at, 4000, pull[0]));
  ASSERT_TRUE(physics::MagneticForce(fields[1], ball, at, 4000, pull[1]));
  ASSERT_GT(pull[0][0], 1000.0f) << "a pull the velocity shows";
  const float dt = 1.0f / 240;
  NewtonUpdate(w.world, dt);
  const Vec v = Velocity(ball);
  // A free ball without gravity: velocity = the fields' force / mass x dt.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(v[std::size_t(k)], (pull[0][k] + pull[1][k]) / 18 * dt, 1e-3) << k;
}

// ---- pools ------------------------------------------------------------------------------

TEST(BallPools, AcquireReleaseAndReuse) {
  BallInfoStorage pool(3);
  // The addresses are made up and serve purely as keys, which works because acquiring and
  // releasing a record compare and store the pointer without following it.
  auto body = [](int i) { return reinterpret_cast<const NewtonBody*>(std::uintptr_t(0x1000 + 16 * i)); };
  NewtonFrameCount = 42;
  BallInfo* a = pool.Acquire(body(1));
  BallInfo* b = pool.Acquire(body(2));
  BallInfo* c = pool.Acquire(body(3));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(pool.Acquire(body(4)), nullptr) << "a full pool gives nothing";
  EXPECT_EQ(pool.Count(), 3);
  EXPECT_EQ(pool.InUse(), c) << "newest first";
  EXPECT_EQ((std::vector<int>{a->poolIndex, b->poolIndex, c->poolIndex}), (std::vector<int>{1, 2, 3}));
  // The first stamp takes the tick at which the record is given out; the second starts at -1, a
  // value no tick counted up from 0 can equal.
  EXPECT_EQ(a->timerStamp[0], 42);
  EXPECT_EQ(a->timerStamp[1], -1);

  b->extInt[0] = 9;
  b->extFloat[2] = 1.5f;
  b->position[0] = 77;
  EXPECT_EQ(pool.Release(body(2)), 1);
  // Freed records are handed out last in, first out, so b comes back under a new body. Its script
  // slots are cleared, so one ball's values do not show on the next, but its position stays stale
  // until a refresh.
  BallInfo* again = pool.Acquire(body(5));
  EXPECT_EQ(again, b) << "the record just freed is the next one given";
  EXPECT_EQ(again->extInt[0], 0);
  EXPECT_EQ(again->extFloat[2], 0);
  EXPECT_EQ(again->position[0], 77) << "kept until the next refresh";
  pool.Reset();
  EXPECT_EQ(pool.Count(), 0);
  // After a reset the numbering starts from 1 again, so a poolIndex or record pointer kept from
  // before the reset may now belong to another body.
  EXPECT_EQ(pool.Acquire(body(6))->poolIndex, 1);
}

TEST_F(PhysicsCore, TheBallPoolHolds250AndDestroyedBodiesLeaveBothPools) {
  World w;
  w.Floor();
  std::vector<NewtonBody*> balls;
  // Twenty balls to a row, 20 apart, with 30 between rows, keep the 251 balls in distinct places.
  // The last one is still a real body but gets no record, so code that looks up a ball must cope
  // with a null result.
  for (int i = 0; i < 251; ++i) balls.push_back(w.Ball({float(i % 20) * 20 - 200, 50, float(i / 20) * 30 - 200}));
  EXPECT_EQ(BallPool.Count(), 250);
  EXPECT_EQ(BallPool.Find(balls[250]), nullptr);
  BallInfo* freed = BallPool.Find(balls[3]);
  // Joints are appended one per ball in creation order, and no flipper was built here, so index 3
  // in both lists means the same ball.
  w.DestroyBall(balls[3], w.joints[3]);
  EXPECT_EQ(BallPool.Count(), 249);
  NewtonBody* next = w.Ball({0, 400, 0});
  EXPECT_EQ(BallPool.Find(next), freed);

  // Other bodies give their record back too, and a second group call makes
  // no second record.
  NewtonBody* floor = w.floor;
  // The object record is tied to the material group call. Repeating that call with another group
  // must find the existing record, so the count stays at 1.
  NewtonBodySetMaterialGroupID(floor, 4);
  EXPECT_EQ(ObjectPool.Count(), 1);
  // The floor leaves the world's own list before it is destroyed by hand, so that the list does
  // not keep a pointer to a dead body.
  w.bodies.erase(std::find(w.bodies.begin(), w.bodies.end(), floor));
  NewtonDestroyBody(w.world, floor);
  EXPECT_EQ(ObjectPool.Count(), 0);
  EXPECT_EQ(ObjectPool.Find(floor), nullptr);
}

TEST_F(PhysicsCore, ClosestBallAndObjectQueries) {
  World w;
  NewtonBody* floor = w.Floor();
  NewtonBody* older = w.Ball({-50, 100, 0});
  NewtonBody* newer = w.Ball({50, 100, 0});
  NewtonBody* far = w.Ball({0, 100, 400});
  // The third point is 50 from both of the near balls. The pool is walked newest first and keeps
  // the first of equals, so it answers with the newer ball.
  struct Case {
    Vec point;
    const NewtonBody* want;
  } cases[] = {
      {{-60, 100, 0}, older}, {{45, 90, 0}, newer}, {{0, 100, 0}, newer} /* equal: the newer */,
      {{0, 100, 350}, far},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindClosestBallBody(c.point[0], c.point[1], c.point[2]), c.want) << c.point[0] << " " << c.point[2];
    // Only the tie differs between the two searches: the joint list runs from oldest to newest and
    // so answers with the older ball. Changing the order or the comparison of either walk changes
    // this result.
    EXPECT_EQ(BallJointList.FindClosest(c.point.data()), c.want == newer && c.point[0] == 0 ? older : c.want)
        << "the joint list keeps creation order: the first of equals";
  }
  EXPECT_TRUE(BallJointList.Contains(far));
  EXPECT_FALSE(BallJointList.Contains(floor));
  // The first argument filters by material group: -1 accepts any, 3 is the floor's own and 5
  // matches nothing, which gives null. Balls are not candidates, as they have no object record.
  EXPECT_EQ(FindClosestObjectInfo(-1, 0, 0, 0)->body, floor);
  EXPECT_EQ(FindClosestObjectInfo(3, 0, 0, 0)->body, floor);
  EXPECT_EQ(FindClosestObjectInfo(5, 0, 0, 0), nullptr);

  bool found = true;
  float pos[3], vel[3], m[16];
  int tick = 0;
  NewtonFrameCount = 9;
  // GetBallState reads the stored record and not the body, so without this refresh it would return
  // old positions. The tick it reports is the one current at the refresh.
  RefreshBallStates();
  GetBallState(far, pos, vel, m, &found, &tick);
  EXPECT_TRUE(found);
  EXPECT_FLOAT_EQ(pos[2], 400);
  EXPECT_EQ(m[14], 0) << "the translation is cleared";
  EXPECT_EQ(tick, 9);
  // The floor has no ball record, so the flag, still true from the call before, must be actively
  // set to false. The matrix pointer may be null when the caller does not want it.
  GetBallState(floor, pos, vel, nullptr, &found, &tick);
  EXPECT_FALSE(found);
}

TEST_F(PhysicsCore, BallsSortBySpeed) {
  World w;
  std::vector<NewtonBody*> balls;
  for (int i = 0; i < 5; ++i) {
    balls.push_back(w.Ball({float(i) * 40, 100, 0}));
    const float v[3] = {float(i + 1) * 10, 0, 0};
    NewtonBodySetVelocity(balls.back(), v);
  }
  // Sorting uses the squared speeds held in the records, so velocities set on the bodies count
  // only after a refresh.
  RefreshBallStates();
  // The count goes in as a wish and comes back as the number given: 0 asks for all five, and 9 is
  // cut down to 5.
  struct Case {
    int count, wantCount, listed;
  } cases[] = {{0, 5, 5}, {3, 3, 3}, {9, 5, 5}, {1, 1, 1}};
  for (const Case& c : cases) {
    int count = c.count;
    BallInfo** order = SortBallsBySpeed(count);
    EXPECT_EQ(count, c.wantCount) << c.count;
    // The list ends with a null entry placed right after the requested number, so a caller can
    // walk it without the count, as done here.
    int listed = 0;
    while (order[listed]) ++listed;
    EXPECT_EQ(listed, c.listed) << c.count;
    for (int i = 1; i < listed; ++i) EXPECT_GE(order[i - 1]->speedSquared, order[i]->speedSquared);
    EXPECT_EQ(order[0]->body, balls[4]);
  }
}

// Angles come back in degrees from 0 up to but not including 360, so a turn of -30 about x reads
// as 330. About y the sense is reversed: a turn of 30 reads as 330.
TEST(BallAngles, MatrixToEulerAngles) {
  const float r = 30 * float(M_PI) / 180, c = std::cos(r), s = std::sin(r);
  struct Case {
    const char* name;
    Matrix m;
    Vec want;
  } cases[] = {
      {"identity", Translation(0, 0, 0), {0, 0, 0}},
      {"30 about x", {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}, {30, 0, 0}},
      {"-30 about x", {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1}, {330, 0, 0}},
      {"30 about y", {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}, {0, 330, 0}},
      {"30 about z", {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 30}},
      {"180 about x", {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {180, 0, 0}},
      // Two angles at 180: normalised to the one turn about y.
      {"180 about y", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {0, 180, 0}},
  };
  for (const Case& k : cases) {
    float a[3];
    MatrixToAngles(k.m.data(), a);
    for (int i = 0; i < 3; ++i) {
      const float diff = std::fabs(a[i] - k.want[std::size_t(i)]);
      // Rounding can turn an angle of 0 into one just below 360, so a difference near 360 counts
      // as a match. The range itself is checked separately below.
      EXPECT_TRUE(diff < 1e-3f || std::fabs(diff - 360) < 1e-3f) << k.name << " axis " << i << ": " << a[i];
      EXPECT_GE(a[i], 0) << k.name;
      EXPECT_LT(a[i], 360) << k.name;
    }
  }
}

TEST_F(PhysicsCore, AnglesRefreshAtMostOncePerTick) {
  World w;
  w.Floor();
  BallInfo* r = ObjectPool.InUse();
  ASSERT_NE(r, nullptr);
  NewtonFrameCount = 5;
  // The record remembers the tick of its last refresh, and a second call at the same tick returns
  // false without work. Any other tick refreshes, even an earlier one, so setting the counter back
  // does no harm.
  EXPECT_TRUE(r->UpdateAngles());
  EXPECT_FALSE(r->UpdateAngles());
  EXPECT_EQ(r->GetAnglesTick(), 5);
  NewtonFrameCount = 6;
  EXPECT_TRUE(r->UpdateAngles());
  NewtonFrameCount = 1;
  EXPECT_TRUE(r->UpdateAngles());
  EXPECT_TRUE(r->UpdateAngles()) << "ticks up to 1 always refresh";
  // At tick 1 the stored stamp is 0 and not 1, so the next call at tick 1 does not look up to date
  // and refreshes again.
  EXPECT_EQ(r->GetAnglesTick(), 0);
}

// ---- contact trampolines ------------------------------------------------------------------

TEST_F(PhysicsCore, TrampolinesPassEveryContactToTheHostAndRecordTheLastHit) {
  World w;
  NewtonBody* floor = w.Floor();
  // Entries are keyed by the host's callback and not by the material pair, so the counts taken
  // here must not move when a second world registers the same callbacks.
  const int begins = BeginTrampolinesUsed(), processes = ProcessTrampolinesUsed(), ends = EndTrampolinesUsed();
  {
    World again;  // the same three callbacks for 35 more pairs: no new entries
  }
  EXPECT_EQ(BeginTrampolinesUsed(), begins);
  EXPECT_EQ(ProcessTrampolinesUsed(), processes);
  EXPECT_EQ(EndTrampolinesUsed(), ends);

  // The centre starts 0.5 above its resting height of 13.5. A force of 72000 on mass 18 is 4000,
  // so five steps would drop it about 1.04, enough to reach the floor.
  NewtonBody* ball = w.Ball({0, 14, 0});
  HostGravity() = {0, -72000, 0};
  NewtonFrameCount = 50;
  for (int i = 0; i < 5; ++i) NewtonUpdate(w.world, 1.0f / 240);
  EXPECT_GT(Seen().begins, 0);
  EXPECT_GT(Seen().processes, 0);
  EXPECT_EQ(Seen().ends, Seen().begins);
  EXPECT_EQ(Seen().userData, &World::HostUserDataRef()) << "the host's user data passes unchanged";
  // The library does not promise which body of a pair comes first, so both orders are accepted
  // here and in the ball pair check below.
  EXPECT_TRUE((Seen().body0 == ball && Seen().body1 == floor) || (Seen().body0 == floor && Seen().body1 == ball));
  EXPECT_EQ(LastBallContact.ball, ball);
  // The tick counter goes up before the library's update, so the earliest contact carries 51
  // although the counter was set to 50.
  EXPECT_GT(LastBallContact.tick, 50);
  EXPECT_NEAR(LastBallContact.position[1], Position(ball)[1], 2.0f);
  EXPECT_TRUE(BallContactPair.body0 == ball || BallContactPair.body1 == ball);
  EXPECT_EQ(CurrentContactPair.body0, nullptr) << "the end callback clears the pair";
}

TEST_F(PhysicsCore, ContactsWithoutABallAndPairsOutsideTheBallsKeepTheirState) {
  World w;
  NewtonBody* a = w.Floor();
  NewtonBody* b = w.Floor();
  // Asking again for a callback that already has an entry returns that entry's trampoline, so the
  // test can call it directly with two bodies of its choice.
  NewtonContactBegin begin = BeginTrampolineFor(HostBegin);
  ASSERT_NE(begin, nullptr);
  LastBallContact = {};
  BallContactPair = {};
  // The result is the host callback's own 1. The current pair is noted for any two bodies, while
  // the ball pair and the last ball contact stay empty because neither floor is a ball.
  EXPECT_EQ(begin(nullptr, a, b), 1);
  EXPECT_EQ(Seen().begins, 1) << "the host's callback ran";
  EXPECT_EQ(CurrentContactPair.body0, a);
  EXPECT_EQ(CurrentContactPair.body1, b);
  EXPECT_EQ(BallContactPair.body0, nullptr);
  EXPECT_EQ(LastBallContact.ball, nullptr);

  // Pairs (2, 35) and (3, 2) keep the host's callbacks: no entry claimed.
  auto other = [](const NewtonMaterial*, const NewtonBody*, const NewtonBody*) { return 1; };
  const int used = BeginTrampolinesUsed();
  NewtonMaterialSetCollisionCallback(w.world, 2, 35, nullptr, other, HostProcess, HostEnd);
  NewtonMaterialSetCollisionCallback(w.world, 3, 2, nullptr, other, HostProcess, HostEnd);
  EXPECT_EQ(BeginTrampolinesUsed(), used);
}

TEST_F(PhysicsCore, FullTrampolineTablesKeepFurtherHostCallbacks) {
  World w;  // claims the host callbacks first
  // Null callbacks get trampolines: the contact is still seen and kept.
  NewtonContactProcess nullProcess = ProcessTrampolineFor(nullptr);
  ASSERT_NE(nullProcess, nullptr);
  // With no host callback to ask, the trampoline itself answers 1, which tells Newton to keep the
  // contact. Returning 0 would make bodies pass through each other.
  EXPECT_EQ(nullProcess(nullptr, nullptr), 1);
  NewtonContactEnd nullEnd = EndTrampolineFor(nullptr);
  ASSERT_NE(nullEnd, nullptr);
  // The address 16 is a made-up marker that is compared but not followed; the end trampoline has
  // to clear the pair even though it has no host callback to call.
  CurrentContactPair = {reinterpret_cast<const NewtonBody*>(16), nullptr};
  nullEnd(nullptr);
  EXPECT_EQ(CurrentContactPair.body0, nullptr);

  // The array is static so that the lambdas can reach it without a capture, which they need in
  // order to convert to plain function pointers. Each counts in its own slot, so a trampoline that
  // calls the wrong one is noticed.
  static int calls[12];
  using Begin = int (*)(const NewtonMaterial*, const NewtonBody*, const NewtonBody*);
  const Begin distinct[] = {
      [](const NewtonMaterial*, const NewtonBody*, const NewtonBody*) { return ++calls[0]; },
      [](const NewtonMaterial*, const NewtonBody*, const NewtonBody*) { return ++calls[1]; },
      [](const NewtonMaterial*, const NewtonBody*, const NewtonBody*) { return ++calls[2]; },
      [](const NewtonMaterial*, const NewtonBody*, const NewtonBody*) { return ++calls[3]; },
      [](const NewtonMaterial*, const NewtonBody*, const NewtonBody*) { return ++calls[4]; },
      [](const NewtonMaterial*, const NewtonBody*, const NewtonBody*) { return ++calls[5]; },
  };
  int passedThrough = 0;
  for (int i = 0; i < 6; ++i) {
    NewtonContactBegin t = BeginTrampolineFor(distinct[i]);
    // A null answer means the table is full and the host's callback has to be registered directly.
    // The contact then works as the host intended but is not recorded.
    if (!t) {
      ++passedThrough;
      continue;
    }
    const int before = calls[i];
    t(nullptr, nullptr, nullptr);
    EXPECT_EQ(calls[i], before + 1) << "trampoline " << i << " calls its own host callback";
  }
  EXPECT_EQ(BeginTrampolinesUsed(), kBeginTrampolines);
  // At least two of the six find no free entry, because the world's callbacks and any earlier
  // claims already take up part of the table.
  EXPECT_GE(passedThrough, 2);
  // The host's own callbacks still have their entries.
  EXPECT_NE(BeginTrampolineFor(HostBegin), nullptr);
}

// ---- the physics hub ------------------------------------------------------------------------

TEST_F(PhysicsCore, EachStepRunsInOrderAroundTheRealUpdate) {
  World w;
  w.Ball({0, 200, 0});
  // Tick 0 brings the reset work into the recorded list; any other starting tick would leave out
  // its first entry.
  NewtonFrameCount = 0;
  SetPhysicsStepRecorder(Record);
  const int64_t samples = ProfileSampleCount();
  NewtonUpdate(w.world, 1.0f / 240);
  // The order carries the results: speeds are limited before the library moves the balls, the
  // counter rises before anything stamps a tick, and the ball records are refreshed after the
  // update so that the trail and flipper steps see where it ended.
  const std::vector<std::string> want = {
      "ResetWork()",        "LimitBallSpeeds()",          "++NewtonFrameCount",          "StepFlipperSolenoids()",
      "ScriptPhysicsTick()", "MiniPlayfieldsPreUpdate()", "Real_NewtonUpdate(world, timestep)",
      "MiniPlayfieldsPostUpdate()", "RefreshBallStates()", "ExpireBallTrail()", "SampleFlipperStates()",
      "StepFlipperTest()"};
  EXPECT_EQ(Steps(), want);
  EXPECT_EQ(NewtonFrameCount, 1);
  // Two timing samples around the real update.
  ASSERT_EQ(ProfileSampleCount(), samples + 2);
  hud::FrameTimingEvent before{}, after{};
  // Samples are read backwards from the newest, so index 1 is the one that opens the interval
  // before the library's update and index 0 the one that closes it.
  ASSERT_TRUE(ProfileSampleAt(1, &before));
  ASSERT_TRUE(ProfileSampleAt(0, &after));
  EXPECT_EQ(before.series, 1);
  EXPECT_EQ(before.closes, 0);
  EXPECT_EQ(after.series, 1);
  EXPECT_EQ(after.closes, 1);
  Steps().clear();
  NewtonUpdate(w.world, 1.0f / 240);
  EXPECT_NE(Steps().front(), "ResetWork()") << "the reset work runs only at tick 0";
}

// Each step's trail snapshot of a ball is where that step left it, at the
// speed it left it with (the hub hands the trail the balls' refreshed records).
TEST_F(PhysicsCore, TrailSnapshotsHoldWhereTheStepLeftEachBall) {
  World w;
  NewtonBody* balls[2] = {w.Ball({-100, 200, 0}), w.Ball({100, 200, 0})};
  const float speeds[2] = {500, 1500};
  for (int i = 0; i < 2; ++i) {
    // The factors 0.6 and 0.8 form a unit vector, so the ball's speed is exactly the table value
    // while two axes are in use.
    const float v[3] = {speeds[i] * 0.6f, 0, speeds[i] * 0.8f};
    NewtonBodySetVelocity(balls[i], v);
  }
  // The trail level is not among the settings SetUp restores, so the test puts it back itself.
  const double level = LiveReality.trailsLevel;
  LiveReality.trailsLevel = 1.0;
  RE::BallTrail.Clear();
  NewtonUpdate(w.world, 1.0f / 240);
  for (int i = 0; i < 2; ++i) {
    float m[16], v[3];
    NewtonBodyGetMatrix(balls[i], m);
    NewtonBodyGetVelocity(balls[i], v);
    ASSERT_NE(m[14], 0.0f) << "the ball moved in the step";
    // The trail finds its ball by comparing the last drawn matrix with its snapshots, so the test
    // plays the renderer by copying in the ball's matrix after the step.
    std::memcpy(RE::LastObjectMatrix, m, sizeof m);
    ASSERT_TRUE(RE::FindTrailBall()) << i;
    float alpha = 0;
    const float* local = nullptr;
    ASSERT_TRUE(RE::BallTrail.NextStep(1.0, uint32_t(NewtonFrameCount), &alpha, &local)) << i;
    // Exact equality is meant: the snapshot is a copy of the matrix the library reports, and a
    // snapshot taken before the step would differ in z by over a unit.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(local[k], m[k]) << i << " " << k;
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The opacity grows with speed from 100 upwards over a span of 1900, up to 0.27. At 500 it is
    // 400 / 1900 x 0.27, about 0.057, and at 1500 about 0.199.
    EXPECT_NEAR(alpha, (speed - 100) / 1900 * 0.27, 1e-5) << i;
  }
  RE::BallTrail.Clear();
  std::memset(RE::LastObjectMatrix, 0, sizeof RE::LastObjectMatrix);
  LiveReality.trailsLevel = level;
}

// A limit works only above 1000: at exactly 1000 a ball at 1200 keeps its speed, at 1000.5 it is
// cut to 1000.5. A limit above the ball's speed, or 0, changes nothing.
TEST_F(PhysicsCore, SpeedLimitScalesFastBallsOnly) {
  World w;
  NewtonBody* ball = w.Ball({0, 500, 0});
  struct Case {
    float limit, speed, want;
  } cases[] = {{1000, 1200, 1200}, {1000.5f, 1200, 1000.5f}, {1300, 1200, 1200}, {1100, 2000, 1100}, {0, 5000, 5000}};
  for (const Case& c : cases) {
    CustomBallSettings.speedLimit = c.limit;
    const float v[3] = {c.speed * 0.6f, 0, c.speed * 0.8f};
    NewtonBodySetVelocity(ball, v);
    LimitBallSpeeds();
    const Vec got = Velocity(ball);
    EXPECT_NEAR(Length(got), c.want, c.want * 1e-5) << c.limit << " " << c.speed;
    EXPECT_NEAR(got[2] / got[0], 0.8f / 0.6f, 1e-4) << "the direction stays";
  }
  // Through the hub: the limited speed is what the real step starts from.
  CustomBallSettings.speedLimit = 1100;
  const float v[3] = {0, 0, 3000};
  NewtonBodySetVelocity(ball, v);
  NewtonUpdate(w.world, 1.0f / 240);
  EXPECT_NEAR(Length(Velocity(ball)), 1100, 1.0f);
}

TEST_F(PhysicsCore, TheRootScriptObjectSwitchesTheSpeedLimitOff) {
  World w;
  NewtonBody* ball = w.Ball({0, 500, 0});
  auto stepAt = [&](float speed) {
    const float v[3] = {0, 0, speed};
    NewtonBodySetVelocity(ball, v);
    NewtonUpdate(w.world, 1.0f / 240);
    return Length(Velocity(ball));
  };
  // This undoes the 0 from SetUp and brings back the default limit of 1300, which the first step
  // then shows on a ball sent off at 2000.
  CustomBallSettings = {};
  EXPECT_NEAR(stepAt(2000), 1300, 1.0f) << "the limit at load";
  // Forgetting first makes the next call build the root object here, whatever an earlier test left
  // behind. It is this first access that sets the limit to 0.
  ForgetRootObject();
  ASSERT_NE(GetRootObject(), nullptr);
  EXPECT_EQ(CustomBallSettings.speedLimit, 0.0f);
  EXPECT_NEAR(stepAt(2000), 2000, 1.0f);
  DeleteScriptObjects();
  ForgetRootObject();
}

TEST_F(PhysicsCore, SlowMotionHonoursOneHostUpdatePerFrameWithItsSubSteps) {
  World w;
  struct Case {
    int level;
    int period;    // drawn frames between honoured host updates
    int subSteps;  // real updates per honoured host update
  } cases[] = {{0, 1, 5}, {3, 1, 2}, {4, 1, 1}, {5, 2, 1}, {6, 3, 1}, {7, 5, 1}, {9, 1, 1}};
  for (const Case& c : cases) {
    SlowMotion = {};
    SlowMotion.enabled = true;
    SlowMotion.level = c.level;
    // The tick lies past the first 100, where host updates start to be skipped; below that the
    // second half of the test applies.
    NewtonFrameCount = 200;
    const int frames = 15;
    int real = 0;
    std::vector<int> perFrame;
    for (int f = 0; f < frames; ++f) {
      SwapBufferCount = 1000 + f;
      const int before = NewtonFrameCount;
      // The host calls three times within one drawn frame, and at most the first is honoured. Each
      // real update raises the tick counter by one, so its growth counts the real updates.
      for (int call = 0; call < 3; ++call) NewtonUpdate(w.world, 1.0f / 240);
      perFrame.push_back(NewtonFrameCount - before);
      real += NewtonFrameCount - before;
    }
    // The first frame is honoured and then every period-th one, so the division rounds up: 15
    // frames give 8 at period 2, 5 at period 3 and 3 at period 5. At level 0, 15 honoured calls
    // with 5 sub-steps make 75 real updates.
    const int honoured = (frames + c.period - 1) / c.period;
    EXPECT_EQ(real, honoured * c.subSteps) << "level " << c.level;
    EXPECT_EQ(perFrame[0], c.subSteps) << "level " << c.level << ": the first call of a frame";
  }
  // During the first 100 ticks every host call is honoured, each with the
  // level's sub-steps; with slow motion off, one real update per call.
  struct Early {
    bool enabled;
    int level, perCall;
  } early[] = {{true, 0, 5}, {true, 3, 2}, {true, 7, 1}, {false, 0, 1}};
  for (const Early& c : early) {
    SlowMotion = {};
    SlowMotion.enabled = c.enabled;
    SlowMotion.level = c.level;
    NewtonFrameCount = 10;
    // The frame counter stands still for the three calls, so past the first 100 ticks two of them
    // would be dropped. Even with 5 sub-steps each, the counter reaches just 25 and stays in the
    // early range.
    SwapBufferCount = 5000;
    for (int call = 0; call < 3; ++call) NewtonUpdate(w.world, 1.0f / 240);
    EXPECT_EQ(NewtonFrameCount, 10 + 3 * c.perCall) << "level " << c.level << (c.enabled ? " on" : " off");
  }
}

TEST_F(PhysicsCore, SlowMotionKeyTogglesAfterTheFirstHundredTicks) {
  World w;
  constexpr int kKey = 'K';
  SlowMotion.key = kKey;
  win::ResetKeyState();
  // One press is a down and an up, each polled and followed by a step. The step after the release
  // lets the hub see the key up, so that the next press counts as a new one.
  auto press = [&] {
    win::SetKeyDown(kKey, true);
    PollKeyboard();
    NewtonUpdate(w.world, 1.0f / 240);
    win::SetKeyDown(kKey, false);
    PollKeyboard();
    NewtonUpdate(w.world, 1.0f / 240);
  };
  NewtonFrameCount = 50;
  press();
  EXPECT_FALSE(SlowMotion.enabled) << "not polled in the first 100 ticks";
  NewtonFrameCount = 150;
  // Clearing the queue makes sure that the last message read below was posted by this press.
  hud::ClearMessages();
  press();
  EXPECT_TRUE(SlowMotion.enabled);
  ASSERT_FALSE(hud::QueuedMessages().empty());
  const hud::HudMessage on = hud::QueuedMessages().back();
  EXPECT_EQ(on.text, "#c0f0#Slow motion ON.#m0#");
  EXPECT_EQ(on.x, 540);
  EXPECT_EQ(on.y, 30);
  EXPECT_FLOAT_EQ(on.size, 2.0f);
  EXPECT_TRUE(on.shadow);
  // Slow motion is now on, and host updates are honoured by drawn frame, so the frame counter
  // moves on before the next press.
  SwapBufferCount += 10;
  press();
  EXPECT_FALSE(SlowMotion.enabled);
  EXPECT_EQ(hud::QueuedMessages().back().text, "#c0f0#Slow motion OFF.#m0#");
  SlowMotion.key = -1;
  SwapBufferCount += 10;
  press();
  EXPECT_FALSE(SlowMotion.enabled) << "a key of -1 is never polled";
  // The key state is shared by the whole process and SetUp does not restore it, so it is cleared
  // here for the tests that follow.
  win::ResetKeyState();
}

}  // namespace
