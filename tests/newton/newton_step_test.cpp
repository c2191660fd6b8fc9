// What one NewtonUpdate does with forces, joints and the world box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Newton.h"
#include "newton_fixture.h"

namespace {

using namespace newton_test;

std::vector<std::string> events;

void LogForce(const NewtonBody* body) {
  events.push_back("force " + std::to_string(NewtonBodyGetMaterialGroupID(body)));
  const float up[3] = {0, 36, 0}, side[3] = {18, 0, 0}, junk[3] = {1000, 1000, 1000};
  NewtonBodyAddForce(body, junk);
  NewtonBodySetForce(body, up);  // replaces what was added
  NewtonBodyAddForce(body, side);
}

void LogJoint(const NewtonJoint* joint) {
  events.push_back("joint " + std::to_string(reinterpret_cast<intptr_t>(NewtonJointGetUserData(joint))));
}

TEST(NewtonStep, ForceAndJointCallbacksRunInsideTheStepInOrder) {
  World w;
  NewtonMaterialCreateGroupID(w);
  NewtonMaterialCreateGroupID(w);
  NewtonBody* a = w.Ball(0, 0, 0, 1);
  NewtonBody* b = w.Ball(100, 0, 0, 2);
  NewtonBodySetForceAndTorqueCallback(a, LogForce);
  NewtonBodySetForceAndTorqueCallback(b, LogForce);
  NewtonJointSetUserData(NewtonConstraintCreateUserJoint(w, 1, LogJoint, b, nullptr), reinterpret_cast<void*>(7));
  NewtonJointSetUserData(NewtonConstraintCreateUserJoint(w, 1, LogJoint, a, nullptr), reinterpret_cast<void*>(8));
  events.clear();
  w.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"force 1", "force 2", "joint 7", "joint 8"}));
  // Set replaced the junk, Add added to it: (18, 36, 0) on 18 mass units.
  EXPECT_NEAR(Velocity(a)[0], 1 * kStep, 1e-7);
  EXPECT_NEAR(Velocity(a)[1], 2 * kStep, 1e-7);
  float force[3];
  NewtonBodyGetForce(a, force);
  EXPECT_EQ(force[1], 36.0f);
  events.clear();
  w.Step();
  EXPECT_EQ(events.size(), 4u);
}

TEST(NewtonStep, ForcesOutsideTheForceCallbacksDoNothing) {
  World w;
  NewtonBody* still = w.Ball(0, 0, 0);
  NewtonBodySetForceAndTorqueCallback(still, nullptr);
  NewtonBody* pulled = w.Ball(100, 0, 0);  // Gravity callback, gravity zero
  const float push[3] = {1000, 0, 0};
  for (NewtonBody* b : {still, pulled}) {
    NewtonBodySetForce(b, push);
    NewtonBodyAddForce(b, push);
    NewtonBodyAddTorque(b, push);
  }
  w.Step(3);
  EXPECT_EQ(Velocity(still), (Vec{0, 0, 0}));
  EXPECT_EQ(Velocity(pulled), (Vec{0, 0, 0}));
  EXPECT_EQ(Omega(still), (Vec{0, 0, 0}));
  // Nor is the force of the last step overwritten between steps.
  NewtonBodySetForce(pulled, push);
  NewtonBodyAddForce(pulled, push);
  float force[3];
  NewtonBodyGetForce(pulled, force);
  EXPECT_EQ(force[0], 0.0f);
  // Static bodies get no force callback at all.
  events.clear();
  NewtonBodySetMassMatrix(still, 0, 0, 0, 0);
  NewtonBodySetForceAndTorqueCallback(still, LogForce);
  w.Step();
  EXPECT_TRUE(events.empty());
}

// Joint rows: the ball's spin about y, each step, under a row with these settings.
struct RowCase {
  const char* name;
  bool bounded;      // force limited to +-24000 (0.1 rad/s per step on I = 1000)
  bool accelerate;   // row acceleration set
  float acceleration;
  int maxRows;
  float spinAfterOneStep;
  float spinAfterTwentySteps;
};

RowCase currentRow;

void SpinRow(const NewtonJoint* joint) {
  const float y[3] = {0, 1, 0}, x[3] = {1, 0, 0};
  // A first row that holds x spin, so that maxRows = 1 leaves the y row out.
  NewtonUserJointAddAngularRow(joint, 0, x);
  NewtonUserJointAddAngularRow(joint, 0, y);
  if (currentRow.bounded) {
    NewtonUserJointSetRowMinimumFriction(joint, -24000);
    NewtonUserJointSetRowMaximumFriction(joint, 24000);
  }
  if (currentRow.accelerate) NewtonUserJointSetRowAcceleration(joint, currentRow.acceleration);
}

TEST(NewtonStep, UserJointRows) {
  const RowCase cases[] = {
      {"unbounded row stops the spin", false, false, 0, 2, 0, 0},
      {"friction row slows it by its limit", true, false, 0, 2, 9.9f, 8.0f},
      {"acceleration row", false, true, -240, 2, 9, -10},
      {"bounded acceleration row", true, true, -480, 2, 9.9f, 8.0f},
      {"rows beyond maxDOF are dropped", false, false, 0, 1, 10, 10},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    currentRow = c;
    World w;
    NewtonBody* ball = w.Ball(0, 0, 0);
    NewtonBodySetMassMatrix(ball, 1, 1000, 1000, 1000);
    const float spin[3] = {0, 10, 0};
    NewtonBodySetOmega(ball, spin);
    NewtonConstraintCreateUserJoint(w, c.maxRows, SpinRow, ball, nullptr);
    w.Step();
    EXPECT_NEAR(Omega(ball)[1], c.spinAfterOneStep, 1e-4);
    w.Step(19);
    EXPECT_NEAR(Omega(ball)[1], c.spinAfterTwentySteps, 1e-3);
  }
  // With the limit, the spin runs down and then stays at zero.
  currentRow = cases[1];
  World w;
  NewtonBody* ball = w.Ball(0, 0, 0);
  NewtonBodySetMassMatrix(ball, 1, 1000, 1000, 1000);
  const float spin[3] = {0, 10, 0};
  NewtonBodySetOmega(ball, spin);
  NewtonConstraintCreateUserJoint(w, 2, SpinRow, ball, nullptr);
  w.Step(150);
  EXPECT_NEAR(Omega(ball)[1], 0, 1e-4);
}

TEST(NewtonStep, RowCallsOutsideTheirCallbackAreIgnored) {
  World w;
  NewtonBody* ball = w.Ball(0, 0, 0);
  const float spin[3] = {0, 10, 0}, y[3] = {0, 1, 0};
  NewtonBodySetOmega(ball, spin);
  NewtonJoint* idle = NewtonConstraintCreateUserJoint(w, 1, nullptr, ball, nullptr);
  NewtonUserJointAddAngularRow(idle, 0, y);
  NewtonUserJointSetRowMinimumFriction(idle, 0);
  w.Step();
  EXPECT_EQ(Omega(ball)[1], 10.0f);
  // A joint's callback cannot add rows to another joint either.
  static NewtonJoint* victim;
  victim = idle;
  NewtonConstraintCreateUserJoint(w, 1, [](const NewtonJoint*) {
    const float dir[3] = {0, 1, 0};
    NewtonUserJointAddAngularRow(victim, 0, dir);
  }, w.Ball(500, 0, 0), nullptr);
  w.Step();
  EXPECT_EQ(Omega(ball)[1], 10.0f);
}

// A hinge as the host makes one for a flipper: the body's origin pinned to a
// world point by three linear rows, its y axis held upright by two angular rows.
void Hinge(const NewtonJoint* joint) {
  const NewtonBody* body = static_cast<const NewtonBody*>(NewtonJointGetUserData(joint));
  Matrix m;
  NewtonBodyGetMatrix(body, m.data());
  const float pivot[3] = {0, 20, 0};
  const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto& dir : axes) NewtonUserJointAddLinearRow(joint, &m[12], pivot, dir);
  // The turn that brings the body's y axis back up: y_body x (0, 1, 0).
  NewtonUserJointAddAngularRow(joint, -m[6], axes[0]);
  NewtonUserJointAddAngularRow(joint, m[4], axes[2]);
}

TEST(NewtonStep, LinearAndAngularRowsHoldAHinge) {
  World w;
  GravityAcceleration() = {3, -4000, 2};
  NewtonBody* arm = w.Ball(0, 20, 0);
  NewtonJoint* j = NewtonConstraintCreateUserJoint(w, 6, Hinge, arm, nullptr);
  NewtonJointSetUserData(j, arm);
  const float spin[3] = {0.5f, 8, -0.5f};
  NewtonBodySetOmega(arm, spin);
  w.Step(480);
  const Vec p = Position(arm);
  EXPECT_NEAR(p[0], 0, 0.05);
  EXPECT_NEAR(p[1], 20, 0.05);
  EXPECT_NEAR(p[2], 0, 0.05);
  Matrix m;
  NewtonBodyGetMatrix(arm, m.data());
  EXPECT_NEAR(m[5], 1, 1e-3);  // y axis still up
  // The hinge leaves the turn about y alone.
  EXPECT_GT(std::fabs(m[2]), 0.1);
}

int forceCalls = 0;
void CountForce(const NewtonBody*) { ++forceCalls; }

TEST(NewtonStep, BodiesLeavingTheWorldBoxFreeze) {
  World w;
  const float lo[3] = {-200, -200, -200}, hi[3] = {200, 200, 200};
  NewtonSetWorldSize(w, lo, hi);
  NewtonBody* ball = w.Ball(155, 0, 0);
  NewtonBodySetForceAndTorqueCallback(ball, CountForce);
  SetVelocity(ball, 2400, 0, 0);  // 10 units a step
  forceCalls = 0;
  w.Step(4);  // at 195
  EXPECT_EQ(NewtonBodyGetFreezeState(ball), 0);
  w.Step();   // leaves
  EXPECT_EQ(NewtonBodyGetFreezeState(ball), 1);
  const Vec there = Position(ball);
  EXPECT_NEAR(there[0], 205, 1e-3);
  EXPECT_EQ(Velocity(ball), (Vec{0, 0, 0}));
  EXPECT_EQ(forceCalls, 5);
  SetVelocity(ball, 2400, 0, 0);
  w.Step(10);
  EXPECT_EQ(Position(ball), there);
  EXPECT_EQ(forceCalls, 5);
  int visited = 0;
  static int* count;
  count = &visited;
  NewtonWorldForEachBodyDo(w, [](const NewtonBody*) { ++*count; });
  EXPECT_EQ(visited, 1);
  // Moved back and woken, it goes on.
  const Matrix back = Translation(0, 0, 0);
  NewtonBodySetMatrix(ball, back.data());
  NewtonWorldUnfreezeBody(w, ball);
  SetVelocity(ball, -240, 0, 0);
  w.Step(2);
  EXPECT_EQ(forceCalls, 7);
  EXPECT_NEAR(Position(ball)[0], -2, 1e-4);
  // Freezing by hand.
  NewtonWorldFreezeBody(w, ball);
  w.Step();
  EXPECT_EQ(forceCalls, 7);
}

NewtonWorld* doomWorld;
NewtonBody* doomed;
void DestroyOther(const NewtonBody*) { NewtonDestroyBody(doomWorld, doomed); }

TEST(NewtonStep, DestroyingBodiesFromCallbacksIsSafe) {
  World w;
  doomWorld = w;
  NewtonBody* killer = w.Ball(0, 0, 0);
  doomed = w.Ball(100, 0, 0);
  NewtonConstraintCreateUserJoint(w, 1, LogJoint, doomed, nullptr);
  NewtonBodySetForceAndTorqueCallback(killer, DestroyOther);
  events.clear();
  w.Step();
  EXPECT_TRUE(events.empty());  // the joint went with its body
  int visited = 0;
  static int* count;
  count = &visited;
  NewtonWorldForEachBodyDo(w, [](const NewtonBody*) { ++*count; });
  EXPECT_EQ(visited, 1);
  // A body iterator may destroy the body it is shown.
  static NewtonWorld* iterWorld;
  iterWorld = w;
  NewtonWorldForEachBodyDo(w, [](const NewtonBody* b) { NewtonDestroyBody(iterWorld, b); });
  NewtonWorldForEachBodyDo(w, [](const NewtonBody*) { ++*count; });
  EXPECT_EQ(visited, 1);
  w.Step();
}

TEST(NewtonStep, SliderKeepsTheBodyOnItsPin) {
  World w;
  GravityAcceleration() = {300, -4000, 100};
  NewtonBody* plunger = w.Ball(0, 50, 0);
  const float pivot[3] = {0, 50, 0}, pin[3] = {1, 0, 0};
  NewtonJoint* slider = NewtonConstraintCreateSlider(w, pivot, pin, plunger, nullptr);
  ASSERT_NE(slider, nullptr);
  w.Step(240);
  const Vec p = Position(plunger);
  EXPECT_NEAR(p[1], 50, 0.05);
  EXPECT_NEAR(p[2], 0, 0.05);
  EXPECT_NEAR(p[0], 0.5f * 300, 2);  // free along the pin: x = a t^2 / 2
  EXPECT_NEAR(NewtonSliderGetJointPosit(slider), p[0], 1e-3);
  EXPECT_NEAR(NewtonSliderGetJointVeloc(slider), 300, 1);
  // A slider callback that stops it where it is.
  NewtonSliderSetUserCallback(slider, [](const NewtonJoint* s, NewtonHingeSliderUpdateDesc* desc) -> unsigned {
    desc->m_accel = NewtonSliderCalculateStopAccel(s, desc, 150);
    return 1;
  });
  w.Step(60);
  EXPECT_NEAR(NewtonSliderGetJointPosit(slider), 150, 0.5);
  EXPECT_NEAR(NewtonSliderGetJointVeloc(slider), 0, 1);
}

}  // namespace
