// A ball on a playfield: rolling down the slope, off a wall, struck by a
// flipper, and the whole table replayed bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Newton.h"
#include "newton_fixture.h"

namespace {

using namespace newton_test;

constexpr float kSlopeDeg = 6.5f;
constexpr float kG = 4000;

// The host's gravity: tilted towards +z by the table slope, floor left flat.
void SlopeGravity() {
  const float t = kSlopeDeg * (3.14159265f / 180.0f);
  GravityAcceleration() = {0, -std::cos(t) * kG, std::sin(t) * kG};
}

TEST(NewtonMotion, BallRollsDownTheSlopeGainingSpeed) {
  World w;
  SlopeGravity();
  w.Floor();
  NewtonBody* ball = w.Ball(0, kBallRadius, -900);
  float last = 0;
  for (int i = 0; i < 10; ++i) {
    w.Step(24);
    const float v = Velocity(ball)[2];
    EXPECT_GT(v, last);
    last = v;
  }
  // Rolling, a solid ball gains 5/7 of the slope's pull.
  const float expected = 5.0f / 7.0f * kG * std::sin(kSlopeDeg * 3.14159265f / 180.0f);
  EXPECT_NEAR(last, expected, expected * 0.03f);
  const Vec p = Position(ball), v = Velocity(ball), o = Omega(ball);
  EXPECT_NEAR(p[1], kBallRadius, 0.2f);
  EXPECT_NEAR(p[0], 0, 1e-3);
  EXPECT_NEAR(v[0], 0, 1e-3);
  EXPECT_NEAR(o[0] * kBallRadius, v[2], 1);  // rolls, does not slide
}

TEST(NewtonMotion, BallBouncesOffAWall) {
  World w;
  GravityAcceleration() = {0, -kG, 0};
  w.Floor();
  w.Static(NewtonCreateBox(w, 20, 100, 400, nullptr), Translation(200, 50, 0));
  NewtonBody* ball = w.Ball(0, kBallRadius, 0);
  SetVelocity(ball, 600, 0, 0);
  float furthest = 0;
  for (int i = 0; i < 240; ++i) {
    w.Step();
    furthest = std::max(furthest, Position(ball)[0]);
  }
  // Back from the wall; its forward spin eats much of the rebound on the floor.
  EXPECT_LT(Velocity(ball)[0], -30);
  EXPECT_LT(Position(ball)[0], furthest - 20);
  EXPECT_LT(furthest, 190 - kBallRadius + 1);
  EXPECT_GT(furthest, 190 - kBallRadius - 1);
  EXPECT_NEAR(Position(ball)[1], kBallRadius, 0.5f);
}

// ---- Bounces and fast balls -------------------------------------------------

// The heights (above resting) of the tops of the first `count` bounces of a
// ball dropped from `drop` above the floor, on a floor of elasticity `e`.
std::vector<float> BounceTops(float e, float drop, int count) {
  World w;
  GravityAcceleration() = {0, -kG, 0};
  w.Floor();
  NewtonBody* ball = w.Ball(0, kBallRadius + drop, 0);
  NewtonMaterialSetDefaultElasticity(w, 0, 0, e);
  NewtonMaterialSetDefaultFriction(w, 0, 0, 0, 0);
  std::vector<float> tops;
  bool rising = false;
  float top = 0;
  for (int i = 0; i < 240 * 20 && int(tops.size()) < count; ++i) {
    w.Step();
    const float y = Position(ball)[1] - kBallRadius, vy = Velocity(ball)[1];
    if (vy > 0) rising = true, top = y;
    if (vy <= 0 && rising) tops.push_back(top), rising = false;
  }
  return tops;
}

TEST(NewtonMotion, ElasticBouncesKeepTheirHeightAndOthersLoseTheirShare) {
  // Height scales with the square of the rebound speed: e^2 per bounce.
  struct Case {
    float e, drop;
  } cases[] = {{1.0f, 100}, {1.0f, 37}, {0.8f, 100}, {0.5f, 200}};
  for (const Case& c : cases) {
    const std::size_t count = c.e == 1.0f ? 10 : 3;
    const std::vector<float> tops = BounceTops(c.e, c.drop, int(count));
    ASSERT_EQ(tops.size(), count) << "e " << c.e;
    float want = c.drop;
    for (std::size_t i = 0; i < tops.size(); ++i) {
      want *= c.e * c.e;
      // The top falls between two steps: it is missed by up to g dt^2 / 2.
      EXPECT_NEAR(tops[i], want, 0.05f) << "e " << c.e << " drop " << c.drop << " bounce " << i + 1;
    }
  }
}

TEST(NewtonMotion, FastBallsDoNotPassThroughThinWalls) {
  // Walls 10 thick, as boxes, hulls and one part of a compound, each hit
  // head-on and at a slant at speeds that cross them within one step.
  enum Kind { kBox, kHull, kCompound };
  struct Case {
    Kind kind;
    float speed, slant;
  } cases[] = {{kBox, 10000, 0},      {kBox, 10000, 0.5f},  {kBox, 30000, 0},   {kHull, 10000, 0},
               {kHull, 10000, 0.5f}, {kCompound, 10000, 0}, {kBox, 4000, 0},    {kHull, 20000, -0.3f}};
  const float hull[] = {-5, -50, -200, 5, -50, -200, 5, -50, 200, -5, -50, 200,
                        -5, 50,  -200, 5, 50,  -200, 5, 50,  200, -5, 50,  200};
  for (const Case& c : cases)
    for (float start : {0.0f, 10.0f, 20.0f, 30.0f}) {  // where the steps fall along the way
      World w;
      NewtonCollision* shape = nullptr;
      if (c.kind == kBox) shape = NewtonCreateBox(w, 10, 100, 400, nullptr);
      if (c.kind == kHull) shape = NewtonCreateConvexHull(w, 8, hull, 12, nullptr);
      if (c.kind == kCompound) {
        const Matrix far = Translation(0, 0, 1000);
        NewtonCollision* parts[] = {NewtonCreateBox(w, 10, 100, 400, far.data()),
                                    NewtonCreateBox(w, 10, 100, 400, nullptr)};
        shape = NewtonCreateCompoundCollision(w, 2, parts);
        for (NewtonCollision* p : parts) NewtonReleaseCollision(w, p);
      }
      w.Static(shape, Translation(300, 50, 0));
      NewtonMaterialSetDefaultElasticity(w, 0, 0, 0.5f);
      NewtonBody* ball = w.Ball(start, 50, 0);
      SetVelocity(ball, c.speed, 0, c.speed * c.slant);
      const std::string what = "shape " + std::to_string(c.kind) + " at " + std::to_string(c.speed) + " slant " +
                               std::to_string(c.slant) + " from " + std::to_string(start);
      bool back = false;
      for (int i = 0; i < 60 && !back; ++i) {
        w.Step();
        EXPECT_LE(Position(ball)[0], 295 - kBallRadius + 0.5f) << what << " step " << i;
        back = Velocity(ball)[0] < 0;
      }
      ASSERT_TRUE(back) << what;
      EXPECT_NEAR(Velocity(ball)[0], -0.5f * c.speed, c.speed * 0.02f) << what;
    }
}

// ---- A flipper built the host's way ----------------------------------------

constexpr float kR1 = 12, kR2 = 6, kLength = 80, kFlipperHeight = 20;

NewtonCollision* FlipperShape(NewtonWorld* w) {
  const Matrix base = XUp(), tip = XUp(0, 0, -kLength);
  const float y0 = -kFlipperHeight / 2, y1 = kFlipperHeight / 2;
  const float hull[] = {-kR1, y0, 0, kR1, y0, 0, kR2, y0, -kLength, -kR2, y0, -kLength,
                        -kR1, y1, 0, kR1, y1, 0, kR2, y1, -kLength, -kR2, y1, -kLength};
  NewtonCollision* parts[] = {NewtonCreateCylinder(w, kR1, kFlipperHeight, base.data()),
                              NewtonCreateCylinder(w, kR2, kFlipperHeight, tip.data()),
                              NewtonCreateConvexHull(w, 8, hull, 12, nullptr)};
  NewtonCollision* compound = NewtonCreateCompoundCollision(w, 3, parts);
  for (NewtonCollision* p : parts) NewtonReleaseCollision(w, p);
  return compound;
}

// Keeps the flipper's origin on its pivot and its y axis upright.
void FlipperHinge(const NewtonJoint* joint) {
  const NewtonBody* body = static_cast<const NewtonBody*>(NewtonJointGetUserData(joint));
  Matrix m;
  NewtonBodyGetMatrix(body, m.data());
  const float* pivot = static_cast<const float*>(NewtonBodyGetUserData(body));
  const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto& dir : axes) NewtonUserJointAddLinearRow(joint, &m[12], pivot, dir);
  NewtonUserJointAddAngularRow(joint, -m[6], axes[0]);
  NewtonUserJointAddAngularRow(joint, m[4], axes[2]);
}

// The host's ball joint: rolling friction as a bounded row against the spin.
void BallFriction(const NewtonJoint* joint) {
  const NewtonBody* ball = static_cast<const NewtonBody*>(NewtonJointGetUserData(joint));
  Vec o = Omega(ball);
  const float spin = Speed(o);
  const float dir[3] = {spin > 0 ? o[0] / spin : 1, spin > 0 ? o[1] / spin : 0, spin > 0 ? o[2] / spin : 0};
  NewtonUserJointAddAngularRow(joint, 0, dir);
  NewtonUserJointSetRowMinimumFriction(joint, -500);
  NewtonUserJointSetRowMaximumFriction(joint, 500);
}

struct Flipper {
  NewtonBody* body;
  float pivot[3];
};

void MakeFlipper(World& w, Flipper& f, float x, float z, int group) {
  f.pivot[0] = x;
  f.pivot[1] = 15;
  f.pivot[2] = z;
  NewtonCollision* shape = FlipperShape(w);
  f.body = NewtonCreateBody(w, shape);
  NewtonReleaseCollision(w, shape);
  NewtonBodySetMaterialGroupID(f.body, group);
  float inertia[3], origin[3];
  NewtonConvexCollisionCalculateInertialMatrix(NewtonBodyGetCollision(f.body), inertia, origin);
  const float mass = 20;
  NewtonBodySetMassMatrix(f.body, mass, inertia[0] * mass, inertia[1] * mass, inertia[2] * mass);
  const Matrix m = Translation(x, 15, z);
  NewtonBodySetMatrix(f.body, m.data());
  NewtonBodySetUserData(f.body, f.pivot);
  NewtonJoint* j = NewtonConstraintCreateUserJoint(w, 6, FlipperHinge, f.body, nullptr);
  NewtonJointSetUserData(j, f.body);
}

int flipperHits = 0;
int CountHit(const NewtonMaterial*, const NewtonBody*, const NewtonBody*) {
  ++flipperHits;
  return 1;
}

TEST(NewtonMotion, FlipperStrikesTheBall) {
  World w;
  GravityAcceleration() = {0, -kG, 0};
  const int ballGroup = NewtonMaterialCreateGroupID(w), rubber = NewtonMaterialCreateGroupID(w);
  NewtonMaterialSetCollisionCallback(w, ballGroup, rubber, nullptr, CountHit, nullptr, nullptr);
  w.Floor();
  Flipper f;
  MakeFlipper(w, f, 0, 0, rubber);
  // Resting just off the blade's +x edge, halfway along.
  NewtonBody* ball = w.Ball(24, kBallRadius, -45, ballGroup);
  w.Step(24);
  EXPECT_LT(Speed(Velocity(ball)), 1);  // nothing happens while the flipper rests
  flipperHits = 0;
  const float swing[3] = {0, -20, 0};  // turns the blade towards +x
  for (int i = 0; i < 12; ++i) {
    NewtonBodySetOmega(f.body, swing);
    w.Step();
  }
  EXPECT_GT(flipperHits, 0);
  const Vec v = Velocity(ball);
  EXPECT_GT(v[0], 300);
  EXPECT_GT(Speed(v), 400);
  // The flipper turned about its pivot and stayed on it.
  const Vec p = Position(f.body);
  EXPECT_NEAR(p[0], 0, 0.5f);
  EXPECT_NEAR(p[1], 15, 0.5f);
  EXPECT_NEAR(p[2], 0, 0.5f);
  Matrix m;
  NewtonBodyGetMatrix(f.body, m.data());
  // The angle JIX reads grows under a negative spin.
  EXPECT_GT(std::atan2(m[2], m[10]), 0.5f);
  EXPECT_NEAR(m[5], 1, 1e-3);
}

// ---- Replay ------------------------------------------------------------------

struct Table {
  World w;
  Flipper left, right;
  std::vector<NewtonBody*> balls;
  int steps = 0;
};

int KeepContact(const NewtonMaterial* m, const NewtonContact*) {
  float pos[3], normal[3];
  NewtonMaterialGetContactPositionAndNormal(m, pos, normal);
  return 1;
}

void BuildTable(Table& t) {
  NewtonWorld* w = t.w;
  SlopeGravity();
  for (int i = 0; i < 4; ++i) NewtonMaterialCreateGroupID(w);  // 1..4: walls, ball, rubber, spare
  const int walls = 1, ballGroup = 2, rubber = 3;
  NewtonMaterialSetDefaultElasticity(w, ballGroup, walls, 0.6f);
  NewtonMaterialSetDefaultElasticity(w, ballGroup, rubber, 0.8f);
  NewtonMaterialSetCollisionCallback(w, ballGroup, rubber, nullptr, CountHit, KeepContact, nullptr);
  t.w.Floor(walls, 500, 1000);
  t.w.Static(NewtonCreateBox(w, 20, 60, 1000, nullptr), Translation(-260, 30, 0), walls);
  t.w.Static(NewtonCreateBox(w, 20, 60, 1000, nullptr), Translation(260, 30, 0), walls);
  t.w.Static(NewtonCreateBox(w, 500, 60, 20, nullptr), Translation(0, 30, -510), walls);
  t.w.Static(NewtonCreateBox(w, 500, 60, 20, nullptr), Translation(0, 30, 510), walls);
  MakeFlipper(t.w, t.left, -120, 400, rubber);
  MakeFlipper(t.w, t.right, 120, 400, rubber);
  const float starts[3][2] = {{-100, -400}, {30, -300}, {150, -450}};
  for (const auto& s : starts) {
    NewtonBody* ball = t.w.Ball(s[0], kBallRadius, s[1], ballGroup);
    SetVelocity(ball, s[0] * -0.5f, 0, 50);
    NewtonJoint* j = NewtonConstraintCreateUserJoint(w, 1, BallFriction, ball, nullptr);
    NewtonJointSetUserData(j, ball);
    t.balls.push_back(ball);
  }
}

void Play(Table& t, int steps) {
  for (int i = 0; i < steps; ++i, ++t.steps) {
    const bool up = (t.steps / 120) % 2 == 1;
    const float left[3] = {0, up ? -15.0f : 15.0f, 0}, right[3] = {0, up ? 15.0f : -15.0f, 0};
    NewtonBodySetOmega(t.left.body, left);
    NewtonBodySetOmega(t.right.body, right);
    t.w.Step();
  }
}

std::vector<unsigned char>& Snapshot() {
  static std::vector<unsigned char> bytes;
  return bytes;
}

std::vector<unsigned char> State(NewtonWorld* w) {
  Snapshot().clear();
  NewtonWorldForEachBodyDo(w, [](const NewtonBody* b) {
    float state[22];
    NewtonBodyGetMatrix(b, state);
    NewtonBodyGetVelocity(b, state + 16);
    NewtonBodyGetOmega(b, state + 19);
    const auto* p = reinterpret_cast<const unsigned char*>(state);
    Snapshot().insert(Snapshot().end(), p, p + sizeof state);
  });
  return Snapshot();
}

TEST(NewtonMotion, TwoIdenticalTablesReplayBitForBit) {
  Table a, b;
  BuildTable(a);
  BuildTable(b);
  const std::vector<unsigned char> start = State(a.w);
  for (int round = 0; round < 10; ++round) {
    Play(a, 100);
    Play(b, 100);
    ASSERT_EQ(State(a.w), State(b.w)) << "after " << (round + 1) * 100 << " steps";
  }
  EXPECT_NE(State(a.w), start);
  // The balls are still on the table, and one that came down has been moving.
  for (NewtonBody* ball : a.balls) {
    const Vec p = Position(ball);
    EXPECT_LT(std::fabs(p[0]), 250);
    EXPECT_LT(std::fabs(p[2]), 500);
    EXPECT_NEAR(p[1], kBallRadius, 1);
  }
  // A third table built after the others were stepped replays the same.
  Table c;
  BuildTable(c);
  Play(c, 1000);
  EXPECT_EQ(State(c.w), State(a.w));
}

}  // namespace
