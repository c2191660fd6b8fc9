// Mini-playfield slots in this process: JIX attached by DllMain over the real
// Newton library, a world built in the host's patterns. Placement matrices in
// every rotation order against rotations composed in the table's own frame,
// capture rules, gravity, inertia impulses, group swaps, physical moves and
// the point queries.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/interceptions.h"
#include "core/module_globals.h"
#include "entry/dllmain.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/ball_storage.h"
#include "physics/mini_playfields.h"
#include "physics/newton_hub.h"
#include "physics_core_world.h"
#include "tracking/view.h"
#include "windows.h"

namespace {

using namespace physics_test;
using V3 = std::array<float, 3>;

// ---- an oracle in table coordinates ----------------------------------------------------

using M3 = std::array<float, 9>;  // row-major
M3 Mul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return r;
}
// Right-handed turns about the table's x (across), y (along) and z (up) axes.
M3 TableTurn(int axis, float deg) {
  const float a = deg * 3.14159265358979f / 180.0f, c = std::cos(a), s = std::sin(a);
  if (axis == 0) return {1, 0, 0, 0, c, -s, 0, s, c};
  if (axis == 1) return {c, 0, s, 0, 1, 0, -s, 0, c};
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}
// The product named by the order, left to right (the rightmost turns first).
M3 Composed(int order, const V3& deg) {
  static const int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  const int* a = kAxes[order];
  return Mul(Mul(TableTurn(a[0], deg[a[0]]), TableTurn(a[1], deg[a[1]])), TableTurn(a[2], deg[a[2]]));
}
V3 Apply(const M3& m, const V3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// A table point through slot `index`'s M, back in table coordinates.
V3 MapTable(int index, const V3& t) {
  float p[3], q[3], out[3];
  TableToPhysics(t.data(), p);
  const float* m = MiniPlayfieldAt(index)->capture.M;
  for (int i = 0; i < 3; ++i) q[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
  PhysicsToTable(q, out);
  return {out[0], out[1], out[2]};
}

class MiniPlayfields : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
    ASSERT_TRUE(NewtonLibAttached());
    TableInfo::Width = int32_t(kWidth);
    TableInfo::Length = int32_t(kLength);
    ResetBallStorage();
    ResetMiniPlayfields();
    for (int i = 0; i < kMiniPlayfieldSlots; ++i) {
      MiniPlayfieldState* s = MiniPlayfieldAt(i);
      *s = MiniPlayfieldState{};
    }
    MiniPlayfieldFrameTime = 0;
    MiniPlayfieldShowOrigin = 0;
    savedClock_ = MiniPlayfieldClockMs;
    MiniPlayfieldClockMs = [] { return g_clock; };
    SwapBufferCount = 100;
  }
  void TearDown() override {
    ResetMiniPlayfields();
    MiniPlayfieldClockMs = savedClock_;
    ResetBallStorage();
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
  }
  // A box (table coordinates) placed at `position` and made active.
  static void Place(int index, const V3& min, const V3& max, const V3& centre, const V3& position,
                    const V3& rotation = {0, 0, 0}, float scale = 1) {
    SetMiniPlayfieldBox(index, min.data(), max.data(), centre.data());
    SetMiniPlayfieldMoveTarget(index, position.data(), scale, rotation.data());
    RebuildActiveMiniPlayfields();
    MiniPlayfieldAt(index)->BuildMatrix();
  }
  static inline double g_clock = 0;
  double (*savedClock_)() = nullptr;
};

void ExpectNear(const V3& got, const V3& want, float tol, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " component " << i;
}

// ---- slots --------------------------------------------------------------------------------

TEST_F(MiniPlayfields, IndexesOutsideTheTableChangeAndGiveNothing) {
  const V3 lo{0, 0, 0}, hi{10, 10, 10}, c{5, 5, 5};
  for (int index : {-1, 48, 1000}) {
    SetMiniPlayfieldBox(index, lo.data(), hi.data(), c.data());
    SetMiniPlayfieldMoveTarget(index, c.data(), 2, lo.data());
    SetMiniPlayfieldName(index, "x");
    const float m[16] = {};
    SetMiniPlayfieldMatrix(index, m);
    float out[3] = {7, 7, 7}, rot[3] = {7, 7, 7}, scale = 7, unused = 7;
    GetMiniPlayfieldMoveTarget(index, out, rot, &scale, &unused);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(scale, 7);
    EXPECT_EQ(unused, 7);
    GetMiniPlayfieldBoxInTable(index, out, rot, rot);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(MiniPlayfieldAt(index), nullptr);
  }
  for (int i = 0; i < kMiniPlayfieldSlots; ++i) {
    EXPECT_EQ(MiniPlayfieldAt(i)->capture.active, 0) << i;
    EXPECT_TRUE(MiniPlayfieldAt(i)->name.empty()) << i;
  }
}

TEST_F(MiniPlayfields, BoxIsKeptInPhysicsCoordinatesAndReadBackInTable) {
  const V3 lo{100, 200, 0}, hi{300, 400, 50}, c{150, 250, 10};
  SetMiniPlayfieldBox(3, lo.data(), hi.data(), c.data());
  float mn[3], mx[3], cen[3];
  GetMiniPlayfieldBox(3, mn, mx, cen);
  // (x - W/2, z, y - L/2).
  EXPECT_FLOAT_EQ(mn[0], 100 - kWidth / 2);
  EXPECT_FLOAT_EQ(mn[1], 0);
  EXPECT_FLOAT_EQ(mn[2], 200 - kLength / 2);
  EXPECT_FLOAT_EQ(mx[1], 50);
  EXPECT_FLOAT_EQ(cen[0], 150);
  EXPECT_FLOAT_EQ(cen[1], 250);
  EXPECT_FLOAT_EQ(cen[2], 10);
  GetMiniPlayfieldBoxInTable(3, mn, mx, cen);
  EXPECT_FLOAT_EQ(mn[1], 200);
  EXPECT_FLOAT_EQ(mx[0], 300);
  EXPECT_FLOAT_EQ(mx[2], 50);
}

TEST_F(MiniPlayfields, FlatBoxStaysInactiveAndChangesNothing) {
  // Depth 0 along the table: placed, yet inactive.
  Place(0, {0, 100, 0}, {100, 100, 1}, {50, 100, 0}, {80, 100, 0}, {0, 0, 30});
  EXPECT_EQ(MiniPlayfieldAt(0)->capture.active, 0);
  EXPECT_TRUE(ActiveMiniPlayfields.empty());
  float g[3] = {0, -10, 0};
  float at[3];
  const float t[3] = {50, 100, 0.5f};
  TableToPhysics(t, at);
  TransformGravityByMiniPlayfield(g, at);
  EXPECT_EQ(g[1], -10);
  float impulse[3];
  EXPECT_FALSE(ComputeMiniPlayfieldImpulse(at, impulse));
  float p[3] = {at[0], at[1], at[2]};
  EXPECT_FALSE(MapThroughContainingMiniPlayfield(p));
  // Given depth, the same placement makes it active; flat again, inactive.
  Place(0, {0, 90, 0}, {100, 110, 1}, {50, 100, 0}, {80, 100, 0});
  EXPECT_EQ(MiniPlayfieldAt(0)->capture.active, 1);
  Place(0, {0, 90, 0}, {100, 110, 0}, {50, 100, 0}, {80, 100, 0});
  EXPECT_EQ(MiniPlayfieldAt(0)->capture.active, 0);
}

// ---- placement ---------------------------------------------------------------------------------

struct OrderCase {
  int order;
  V3 degrees;
};

TEST_F(MiniPlayfields, EveryRotationOrderTurnsAsItsProductInTheTableFrame) {
  const std::vector<OrderCase> cases = {
      {0, {90, 0, 0}}, {1, {90, 0, 0}},   {2, {0, 90, 0}},   {3, {0, 0, 90}},   {4, {30, 0, 0}},
      {5, {0, 0, -45}}, {0, {90, 90, 0}}, {1, {90, 90, 0}},  {2, {90, 90, 0}},  {3, {90, 90, 0}},
      {4, {90, 90, 0}}, {5, {90, 90, 0}}, {0, {20, 35, 50}}, {1, {20, 35, 50}}, {2, {20, 35, 50}},
      {3, {20, 35, 50}}, {4, {20, 35, 50}}, {5, {20, 35, 50}}};
  const V3 centre{250, 500, 20}, position{200, 600, 80};
  const std::vector<V3> offsets = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, -20, 5}};
  for (const OrderCase& c : cases) {
    MiniPlayfieldAt(0)->rotationOrder = c.order;
    Place(0, {0, 0, 0}, {500, 1000, 100}, centre, position, c.degrees, 2.0f);
    const M3 q = Composed(c.order, c.degrees);
    for (const V3& d : offsets) {
      const V3 turned = Apply(q, d);
      const V3 want{position[0] + 2 * turned[0], position[1] + 2 * turned[1], position[2] + 2 * turned[2]};
      const V3 got = MapTable(0, {centre[0] + d[0], centre[1] + d[1], centre[2] + d[2]});
      SCOPED_TRACE(testing::Message() << "order " << c.order << " angles " << c.degrees[0] << ","
                                      << c.degrees[1] << "," << c.degrees[2]);
      ExpectNear(got, want, 2e-3f, "mapped");
    }
  }
}

TEST_F(MiniPlayfields, QuarterTurnAboutTableXLiftsTheFarEdgeAlikeInEveryOrder) {
  for (int order = 0; order < 6; ++order) {
    MiniPlayfieldAt(0)->rotationOrder = order;
    Place(0, {0, 0, 0}, {500, 1000, 100}, {100, 100, 0}, {100, 100, 0}, {90, 0, 0});
    // A point further along the table rises instead.
    ExpectNear(MapTable(0, {100, 110, 0}), {100, 100, 10}, 1e-3f, "quarter turn");
  }
  // Two turns differ between orders.
  MiniPlayfieldAt(0)->rotationOrder = 0;
  Place(0, {0, 0, 0}, {500, 1000, 100}, {100, 100, 0}, {100, 100, 0}, {90, 90, 0});
  const V3 xyz = MapTable(0, {101, 100, 0});
  MiniPlayfieldAt(0)->rotationOrder = 2;
  Place(0, {0, 0, 0}, {500, 1000, 100}, {100, 100, 0}, {100, 100, 0}, {90, 90, 0});
  const V3 yxz = MapTable(0, {101, 100, 0});
  ExpectNear(xyz, {100, 101, 0}, 1e-3f, "XYZ");
  ExpectNear(yxz, {100, 100, -1}, 1e-3f, "YXZ");
  // An order outside 0..5 does not turn.
  MiniPlayfieldAt(0)->rotationOrder = 9;
  Place(0, {0, 0, 0}, {500, 1000, 100}, {100, 100, 0}, {100, 100, 0}, {90, 90, 0});
  ExpectNear(MapTable(0, {101, 100, 0}), {101, 100, 0}, 1e-5f, "no order");
}

TEST_F(MiniPlayfields, MirroredMatrixNegatesTheHeightRowAndRotationIsKeptTransposed) {
  Place(0, {0, 0, 0}, {500, 1000, 100}, {100, 100, 5}, {150, 300, 40}, {20, 35, 50}, 1.5f);
  const MiniPlayfieldCapture& c = MiniPlayfieldAt(0)->capture;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c.N[4 * j + i], i == 1 ? -c.M[4 * j + i] : c.M[4 * j + i]);
  // R holds the rotation transposed: M's 3x3 part is scale x R^T.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(c.M[4 * j + i], 1.5f * c.R[4 * i + j], 1e-5f);
}

TEST_F(MiniPlayfields, ExplicitMatrixReplacesTheAngles) {
  // A quarter turn about the physics height axis, column-major.
  const float turn[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  SetMiniPlayfieldMatrix(0, turn);
  Place(0, {0, 0, 0}, {500, 1000, 100}, {100, 100, 0}, {100, 100, 0}, {90, 0, 0});
  float p[3] = {1, 0, 0}, centre[3];
  const float ct[3] = {100, 100, 0};
  TableToPhysics(ct, centre);
  float q[3] = {centre[0] + p[0], centre[1], centre[2]};
  const float* m = MiniPlayfieldAt(0)->capture.M;
  float out[3];
  for (int i = 0; i < 3; ++i) out[i] = m[i] * q[0] + m[4 + i] * q[1] + m[8 + i] * q[2] + m[12 + i];
  EXPECT_NEAR(out[0] - centre[0], 0, 1e-5f);
  EXPECT_NEAR(out[2] - centre[2], -1, 1e-5f);
  SetMiniPlayfieldMatrix(0, nullptr);
  MiniPlayfieldAt(0)->BuildMatrix();
  EXPECT_FALSE(MiniPlayfieldAt(0)->capture.useExplicitMatrix);
}

// ---- capture ------------------------------------------------------------------------------------

NewtonBody* StaticBox(World& w, const V3& size, const V3& at, const Matrix& offset = Translation(0, 0, 0)) {
  NewtonCollision* box = NewtonCreateBox(w.world, size[0], size[1], size[2], offset.data());
  NewtonBody* body = NewtonCreateBody(w.world, box);
  NewtonReleaseCollision(w.world, box);
  NewtonBodySetMaterialGroupID(body, 5);
  const Matrix m = Translation(at[0], at[1], at[2]);
  NewtonBodySetMatrix(body, m.data());
  w.bodies.push_back(body);
  return body;
}

bool Captured(const MiniPlayfieldCapture& c, const NewtonBody* b) {
  for (const CapturedBody& x : c.bodies)
    if (x.body == b) return true;
  return false;
}

TEST_F(MiniPlayfields, BodiesAreCapturedByPositionOrByWholeBoundingBox) {
  World w;
  // Box: physics x -50..50, height 0..40, z -50..50.
  NewtonBody* inside = StaticBox(w, {10, 10, 10}, {0, 5, 0});
  NewtonBody* crossing = StaticBox(w, {40, 10, 10}, {45, 5, 0});  // position inside, box crosses
  NewtonBody* onEdge = StaticBox(w, {4, 4, 4}, {50, 40, -50});    // position on the bounds
  // Origin outside, shape offset into the box: the bounding box lies inside.
  NewtonBody* offsetIn = StaticBox(w, {10, 10, 10}, {80, 5, 0}, Translation(-80, 0, 0));
  NewtonBody* partly = StaticBox(w, {30, 10, 10}, {60, 5, 0});  // origin out, box crosses
  NewtonBody* away = StaticBox(w, {10, 10, 10}, {200, 5, 0});
  // A ball lying in the box stays free to roll on what the box moves.
  NewtonBody* ball = StaticBox(w, {4, 4, 4}, {0, 20, 0});
  NewtonBodySetMaterialGroupID(ball, kBallGroup);
  const V3 lo{kWidth / 2 - 50, kLength / 2 - 50, 0}, hi{kWidth / 2 + 50, kLength / 2 + 50, 40};
  const V3 c{kWidth / 2, kLength / 2, 0};
  SetMiniPlayfieldBox(1, lo.data(), hi.data(), c.data());
  const MiniPlayfieldCapture& cap = MiniPlayfieldAt(1)->capture;
  EXPECT_TRUE(Captured(cap, inside));
  EXPECT_TRUE(Captured(cap, crossing));
  EXPECT_TRUE(Captured(cap, onEdge));
  EXPECT_TRUE(Captured(cap, offsetIn));
  EXPECT_FALSE(Captured(cap, partly));
  EXPECT_FALSE(Captured(cap, away));
  EXPECT_FALSE(Captured(cap, ball));
  for (const CapturedBody& b : cap.bodies) {
    EXPECT_EQ(b.group, 5);
    Matrix m;
    NewtonBodyGetMatrix(b.body, m.data());
    EXPECT_EQ(std::memcmp(m.data(), b.matrix, sizeof b.matrix), 0);
  }
  // A new box captures afresh.
  const V3 lo2{kWidth / 2 + 150, kLength / 2 - 50, 0}, hi2{kWidth / 2 + 250, kLength / 2 + 50, 40};
  SetMiniPlayfieldBox(1, lo2.data(), hi2.data(), c.data());
  ASSERT_EQ(cap.bodies.size(), 1u);
  EXPECT_EQ(cap.bodies[0].body, away);
}

// ---- physics hooks ---------------------------------------------------------------------------------

TEST_F(MiniPlayfields, GravityOverrideTiltsTowardsTheFarEndOfTheTableByItsAngle) {
  Place(0, {0, 0, 0}, {500, 1000, 100}, {250, 500, 0}, {250, 500, 0});
  MiniPlayfieldState* s = MiniPlayfieldAt(0);
  s->gravityOverride = true;  // defaults 9 / 0 / 1
  const float at[3] = {0, 10, 0};
  float g[3] = {0, -4000, 0};
  TransformGravityByMiniPlayfield(g, at);
  const float a = 9 * 3.14159265f / 180;
  EXPECT_NEAR(g[0], 0, 1e-2f);
  EXPECT_NEAR(g[1], -4000 * std::cos(a), 1e-2f);
  EXPECT_NEAR(g[2], 4000 * std::sin(a), 1e-2f);  // +y of the table
  EXPECT_NEAR(std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]), 4000, 1e-2f);
  // Rotation 90 turns the tilt across the table, scale scales it; disabled
  // or outside the box, the force stays.
  s->gravityRotation = 90;
  s->gravityScale = 0.5f;
  float h[3] = {0, -4000, 0};
  TransformGravityByMiniPlayfield(h, at);
  EXPECT_NEAR(h[0], -2000 * std::sin(a), 1e-2f);
  EXPECT_NEAR(h[2], 0, 1e-2f);
  float k[3] = {0, -4000, 0};
  TransformGravityByMiniPlayfield(k, at, false);
  EXPECT_EQ(k[1], -4000);
  const float out[3] = {0, 500, 0};
  TransformGravityByMiniPlayfield(k, out);
  EXPECT_EQ(k[1], -4000);
}

TEST_F(MiniPlayfields, GravityIsTurnedIntoTheBoxFrameUnlessBodiesMovePhysically) {
  // A quarter turn about table x: the box's "down" is the table's -y.
  Place(0, {0, 0, 0}, {500, 1000, 100}, {250, 500, 0}, {250, 500, 0}, {90, 0, 0});
  const float at[3] = {0, 10, 0};
  float g[3] = {0, -10, 0};
  TransformGravityByMiniPlayfield(g, at);
  // In the box's frame world gravity points along the box's -y... of the table
  // turned back: Q^T (0, 0, -10) in table terms is (0, -10, 0), physics z.
  EXPECT_NEAR(g[0], 0, 1e-5f);
  EXPECT_NEAR(g[1], 0, 1e-5f);
  EXPECT_NEAR(g[2], -10, 1e-5f);
  MiniPlayfieldAt(0)->capture.physicsMove = true;
  float h[3] = {0, -10, 0};
  TransformGravityByMiniPlayfield(h, at);
  EXPECT_EQ(h[1], -10);
  EXPECT_EQ(h[2], 0);
}

// Three history steps of slot 0 with its pivot moved along table x to x0, x1, x2.
void History(float inertia, float x0, float x1, float x2, bool physicsMove = false) {
  MiniPlayfieldState* s = MiniPlayfieldAt(0);
  s->inertia = inertia;
  s->capture.physicsMove = physicsMove;
  const float xs[3] = {x0, x1, x2};
  for (int i = 0; i < 3; ++i) {
    const float p[3] = {250 + xs[i], 500, 0}, r[3] = {0, 0, 0};
    SetMiniPlayfieldMoveTarget(0, p, 1, r);
    MiniPlayfieldFrameTime = 10.0 * (i + 1);  // 1, 2, 3 in 10 ms units
    ++SwapBufferCount;
    s->UpdateTransform();
  }
}

struct ImpulseCase {
  float inertia;
  float x2;  // the third position (the first two are 0)
  bool physicsMove;
  bool due;
  float impulseX;
};

TEST_F(MiniPlayfields, InertiaImpulseFollowsTheBoxAcceleration) {
  const std::vector<ImpulseCase> cases = {
      // k = -0.5 x inertia; a = (x2 / 1 - 0) / 1 x k.
      {2, 1, false, true, 0},       // |a|^2 exactly 1: due, zero
      {2, 2, false, true, -1.5f},   // a = -2: a x (4 - 1) / 4
      {2, 0.5f, false, false, 0},   // |a|^2 below 1
      {100, 2, true, false, 0},     // bodies move physically: no inertia
      {200, -1, false, true, 99.99f},  // a = 100: 100 x 9999 / 10000
  };
  Place(0, {0, 0, 0}, {500, 1000, 100}, {250, 500, 0}, {250, 500, 0});
  const float at[3] = {0, 10, 0};
  for (const ImpulseCase& c : cases) {
    MiniPlayfieldAt(0)->capture.historyTime[0] = MiniPlayfieldAt(0)->capture.historyTime[1] =
        MiniPlayfieldAt(0)->capture.historyTime[2] = 0;
    History(c.inertia, 0, 0, c.x2, c.physicsMove);
    float impulse[3] = {9, 9, 9};
    const bool due = ComputeMiniPlayfieldImpulse(at, impulse);
    EXPECT_EQ(due, c.due) << c.inertia << " " << c.x2;
    if (due) {
      EXPECT_NEAR(impulse[0], c.impulseX, 1e-3f) << c.inertia << " " << c.x2;
      EXPECT_NEAR(impulse[1], 0, 1e-5f);
      EXPECT_NEAR(impulse[2], 0, 1e-5f);
    }
  }
}

TEST_F(MiniPlayfields, NoImpulseUntilThreeStepsExistOrWhileTheClockStands) {
  Place(0, {0, 0, 0}, {500, 1000, 100}, {250, 500, 0}, {250, 500, 0});
  MiniPlayfieldState* s = MiniPlayfieldAt(0);
  s->inertia = 200;
  const float at[3] = {0, 10, 0};
  float impulse[3];
  for (int i = 0; i < 2; ++i) {
    const float p[3] = {250 + 5.0f * float(i * i), 500, 0}, r[3] = {0, 0, 0};
    SetMiniPlayfieldMoveTarget(0, p, 1, r);
    MiniPlayfieldFrameTime = 10.0 * (i + 1);
    ++SwapBufferCount;
    s->UpdateTransform();
    EXPECT_FALSE(ComputeMiniPlayfieldImpulse(at, impulse)) << i;
  }
  // Same frame: no new step; same clock: no step either.
  s->UpdateTransform();
  ++SwapBufferCount;
  s->UpdateTransform();
  EXPECT_FALSE(ComputeMiniPlayfieldImpulse(at, impulse));
  EXPECT_EQ(s->capture.historyTime[2], 0);
}

TEST_F(MiniPlayfields, NonCollidableBodiesTakeGroupOneAroundUpdatesAndAlternateAroundIterations) {
  World w;
  NewtonBody* body = StaticBox(w, {10, 10, 10}, {0, 5, 0});
  static std::vector<int> seen;
  seen.clear();
  static const NewtonBody* watched = nullptr;
  watched = body;
  auto look = [](const NewtonBody* b) {
    if (b == watched) seen.push_back(NewtonBodyGetMaterialGroupID(b));
  };
  // A moving body: its force callback sees its group inside the real update.
  NewtonBodySetMassMatrix(body, 1, 1, 1, 1);
  NewtonBodySetForceAndTorqueCallback(body, look);
  Place(0, {kWidth / 2 - 50, kLength / 2 - 50, 0}, {kWidth / 2 + 50, kLength / 2 + 50, 40},
        {kWidth / 2, kLength / 2, 0}, {kWidth / 2, kLength / 2, 0});
  MiniPlayfieldAt(0)->capture.collidable = false;
  // The host's physics step: group 1 inside, back after.
  NewtonUpdate(w.world, 1.0f / 240);
  ASSERT_FALSE(seen.empty()) << "the force callback ran";
  EXPECT_EQ(seen.back(), 1);
  seen.clear();
  EXPECT_EQ(NewtonBodyGetMaterialGroupID(body), 5);
  MiniPlayfieldsPreUpdate();
  EXPECT_EQ(NewtonBodyGetMaterialGroupID(body), 1);
  MiniPlayfieldsPostUpdate();
  EXPECT_EQ(NewtonBodyGetMaterialGroupID(body), 5);
  // The host's iteration: group 1 in the first 250 ms of every 500 ms.
  for (double ms : {100.0, 300.0, 600.0, 999.0}) {
    g_clock = ms;
    NewtonWorldForEachBodyDo(w.world, look);
    EXPECT_EQ(NewtonBodyGetMaterialGroupID(body), 5) << ms;
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 5, 1, 5}));
  // Collidable again: nothing swaps.
  MiniPlayfieldAt(0)->capture.collidable = true;
  seen.clear();
  g_clock = 100;
  NewtonWorldForEachBodyDo(w.world, look);
  EXPECT_EQ(seen, (std::vector<int>{5}));
}

TEST_F(MiniPlayfields, PhysicalMovesCarryBodiesUntilTheNextCapture) {
  World w;
  NewtonBody* body = StaticBox(w, {10, 10, 10}, {0, 5, 0});
  MiniPlayfieldAt(0)->capture.physicsMove = true;
  Place(0, {kWidth / 2 - 50, kLength / 2 - 50, 0}, {kWidth / 2 + 50, kLength / 2 + 50, 40},
        {kWidth / 2, kLength / 2, 0}, {kWidth / 2 + 100, kLength / 2, 30});
  EXPECT_TRUE(MiniPlayfieldAt(0)->capture.bodiesMoved);
  V3 p = Position(body);
  EXPECT_NEAR(p[0], 100, 1e-4f);
  EXPECT_NEAR(p[1], 35, 1e-4f);
  // A new capture puts it back first, then takes it where it stands.
  const V3 lo{kWidth / 2 - 60, kLength / 2 - 60, 0}, hi{kWidth / 2 + 60, kLength / 2 + 60, 40};
  const V3 c{kWidth / 2, kLength / 2, 0};
  SetMiniPlayfieldBox(0, lo.data(), hi.data(), c.data());
  p = Position(body);
  EXPECT_NEAR(p[0], 0, 1e-4f);
  EXPECT_NEAR(p[1], 5, 1e-4f);
  EXPECT_FALSE(MiniPlayfieldAt(0)->capture.bodiesMoved);
  ASSERT_EQ(MiniPlayfieldAt(0)->capture.bodies.size(), 1u);
}

TEST_F(MiniPlayfields, ANewWorldForgetsTheOldTablesBoxes) {
  World* first = new World;
  StaticBox(*first, {10, 10, 10}, {0, 5, 0});
  MiniPlayfieldAt(0)->capture.physicsMove = true;
  Place(0, {kWidth / 2 - 50, kLength / 2 - 50, 0}, {kWidth / 2 + 50, kLength / 2 + 50, 40},
        {kWidth / 2, kLength / 2, 0}, {kWidth / 2 + 100, kLength / 2, 30});
  ASSERT_EQ(MiniPlayfieldAt(0)->capture.bodies.size(), 1u);
  delete first;  // the old table's bodies are gone
  World second;
  // Nothing of the old world is kept, and the old box no longer acts.
  EXPECT_TRUE(MiniPlayfieldAt(0)->capture.bodies.empty());
  EXPECT_FALSE(MiniPlayfieldAt(0)->capture.bodiesMoved);
  EXPECT_EQ(MiniPlayfieldAt(0)->capture.active, 0);
  EXPECT_TRUE(ActiveMiniPlayfields.empty());
  // A capture on the new world restores nothing of the old one.
  const V3 lo{0, 0, 0}, hi{10, 10, 10}, c{5, 5, 5};
  SetMiniPlayfieldBox(0, lo.data(), hi.data(), c.data());
  EXPECT_TRUE(MiniPlayfieldAt(0)->capture.bodies.empty());
}

// ---- point queries ------------------------------------------------------------------------------

TEST_F(MiniPlayfields, PointsAreMappedThroughTheFirstBoxHoldingThem) {
  Place(2, {0, 0, 0}, {100, 100, 50}, {50, 50, 0}, {350, 850, 20});
  Place(5, {0, 0, 0}, {200, 200, 50}, {50, 50, 0}, {50, 50, 0}, {0, 0, 90});  // holds the same points
  ++SwapBufferCount;
  const float t[3] = {60, 50, 10};
  float p[3];
  TableToPhysics(t, p);
  float q[3] = {p[0], p[1], p[2]};
  ASSERT_TRUE(MapThroughContainingMiniPlayfield(q));
  float back[3];
  PhysicsToTable(q, back);
  EXPECT_NEAR(back[0], 360, 1e-3f);
  EXPECT_NEAR(back[1], 850, 1e-3f);
  EXPECT_NEAR(back[2], 30, 1e-3f);
  // A light position, with its w.
  float light[4] = {p[0], p[1], p[2], 1};
  MapPointThroughMiniPlayfield(light);
  EXPECT_NEAR(light[0], q[0], 1e-4f);
  EXPECT_NEAR(light[3], 1, 1e-6f);
  float m[16];
  EXPECT_EQ(FindMiniPlayfieldAt(m, p), MiniPlayfieldAt(2));
  EXPECT_FLOAT_EQ(m[12], MiniPlayfieldAt(2)->capture.M[12]);
  // "Orgin" shows everything where it was: no mapping for models.
  MiniPlayfieldShowOrigin = 1;
  EXPECT_EQ(FindMiniPlayfieldAt(m, p), nullptr);
  EXPECT_FALSE(MiniPlayfieldTransformAt(p, m));
  MiniPlayfieldShowOrigin = 0;
  // Outside every box nothing moves.
  const float far[3] = {400, 400, 10};
  TableToPhysics(far, p);
  float f[3] = {p[0], p[1], p[2]};
  EXPECT_FALSE(MapThroughContainingMiniPlayfield(f));
  EXPECT_EQ(f[0], p[0]);
}

TEST_F(MiniPlayfields, TableLightsInABoxMoveWithIt) {
  Place(2, {0, 0, 0}, {100, 100, 50}, {50, 50, 0}, {350, 850, 20});
  const float t[3] = {60, 50, 10};
  float p[4] = {0, 0, 0, 1};
  TableToPhysics(t, p);
  const GLfloat* params = p;
  view::OnLightPosition(GL_LIGHT1, GL_POSITION, params);
  ASSERT_NE(params, p) << "the light's call gets the moved position";
  float back[3];
  PhysicsToTable(params, back);
  EXPECT_NEAR(back[0], 360, 1e-3f);
  EXPECT_NEAR(back[1], 850, 1e-3f);
  EXPECT_NEAR(back[2], 30, 1e-3f);
  EXPECT_FLOAT_EQ(params[3], 1);
}

}  // namespace
