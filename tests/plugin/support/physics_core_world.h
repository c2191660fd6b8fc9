// A table built the way the host builds it, in this process, through the
// real Newton library with JIX's interceptions attached by DllMain: world and
// world box, groups 1..34 with the ball's contact callbacks, the floor, a
// flipper (two cylinders, the blade hull, their compound, a 6-DOF joint) and
// balls (sphere, body, group 2, mass, creation matrix, damping, 1-DOF joint).
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "Newton.h"

namespace physics_test {

using Matrix = std::array<float, 16>;
using Vec = std::array<float, 3>;

constexpr float kWidth = 500, kLength = 1000;

inline Matrix Translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// What the host's contact callbacks saw.
struct HostContacts {
  int begins = 0, processes = 0, ends = 0;
  const NewtonBody* body0 = nullptr;
  const NewtonBody* body1 = nullptr;
  const NewtonMaterial* material = nullptr;
  void* userData = nullptr;
};
inline HostContacts& Seen() {
  static HostContacts s;
  return s;
}
inline int HostBegin(const NewtonMaterial* m, const NewtonBody* b0, const NewtonBody* b1) {
  ++Seen().begins;
  Seen().body0 = b0;
  Seen().body1 = b1;
  Seen().material = m;
  Seen().userData = NewtonMaterialGetMaterialPairUserData(m);
  return 1;
}
inline int HostProcess(const NewtonMaterial*, const NewtonContact*) {
  ++Seen().processes;
  return 1;
}
inline void HostEnd(const NewtonMaterial*) { ++Seen().ends; }

// The host's gravity force and rolling friction limit for its balls.
inline Vec& HostGravity() {
  static Vec g{0, 0, 0};
  return g;
}
inline float& HostFriction() {
  static float f = 0;
  return f;
}
inline void BallForce(const NewtonBody* body) { NewtonBodySetForce(body, HostGravity().data()); }
inline void BallJointCallback(const NewtonJoint* joint) {
  const float dir[3] = {1, 0, 0};
  NewtonUserJointAddAngularRow(joint, 0, dir);
  NewtonUserJointSetRowMinimumFriction(joint, -HostFriction());
  NewtonUserJointSetRowMaximumFriction(joint, HostFriction());
}
inline void FlipperJointCallback(const NewtonJoint*) {}

struct World {
  NewtonWorld* world = nullptr;
  NewtonBody* floor = nullptr;
  std::vector<NewtonBody*> bodies;
  std::vector<NewtonJoint*> joints;

  explicit World(float minX = -kWidth / 2 - 200) {
    world = NewtonCreate(nullptr, nullptr);
    const float lo[3] = {minX, -200, -kLength / 2 - 200};
    const float hi[3] = {kWidth / 2 + 200, 1000, kLength / 2 + 200};
    NewtonSetWorldSize(world, lo, hi);
    for (int i = 1; i <= 34; ++i) NewtonMaterialCreateGroupID(world);
    for (int i = 0; i <= 34; ++i)
      NewtonMaterialSetCollisionCallback(world, 2, i, const_cast<int*>(&HostUserDataRef()), HostBegin, HostProcess,
                                         HostEnd);
  }
  static const int& HostUserDataRef() {
    static const int tag = 7;
    return tag;
  }
  ~World() {
    for (NewtonJoint* j : joints) NewtonDestroyJoint(world, j);
    for (NewtonBody* b : bodies) NewtonDestroyBody(world, b);
    NewtonDestroy(world);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  NewtonBody* Floor() {
    const Matrix offset = Translation(0, -5, 0);
    NewtonCollision* box = NewtonCreateBox(world, kWidth, 10, kLength, offset.data());
    floor = NewtonCreateBody(world, box);
    NewtonReleaseCollision(world, box);
    NewtonBodySetMaterialGroupID(floor, 3);
    bodies.push_back(floor);
    return floor;
  }

  // The host's ball: creation matrix first, then the launch position.
  NewtonBody* Ball(const Vec& at, float mass = 18, float damping = 0) {
    NewtonCollision* sphere = NewtonCreateSphere(world, 13.5f, 13.5f, 13.5f, nullptr);
    NewtonBody* ball = NewtonCreateBody(world, sphere);
    NewtonBodySetMaterialGroupID(ball, 2);
    const float inertia = std::trunc(2 * 13.5f * 13.5f * mass) * 0.2f;
    NewtonBodySetMassMatrix(ball, mass, inertia, inertia, inertia);
    const Matrix created = Translation(0, 13.5f, 0);
    NewtonBodySetMatrix(ball, created.data());
    const float d3[3] = {damping, damping, damping};
    NewtonBodySetLinearDamping(ball, damping);
    NewtonBodySetAngularDamping(ball, d3);
    NewtonBodySetForceAndTorqueCallback(ball, BallForce);
    joints.push_back(NewtonConstraintCreateUserJoint(world, 1, BallJointCallback, ball, nullptr));
    const Matrix launch = Translation(at[0], at[1], at[2]);
    NewtonBodySetMatrix(ball, launch.data());
    NewtonReleaseCollision(world, sphere);
    bodies.push_back(ball);
    return ball;
  }

  void DestroyBall(NewtonBody* ball, NewtonJoint* joint) {
    NewtonDestroyJoint(world, joint);
    NewtonDestroyBody(world, ball);
    std::erase(joints, joint);
    std::erase(bodies, ball);
  }

  // The host's flipper: base circle r1 at z = 0, tip circle r2 at z = -d.
  // `compoundParts` 3 as the host does; 2 leaves the hull out.
  NewtonBody* Flipper(float r1, float r2, float d, int compoundParts = 3, float pivotX = 0) {
    const float h = 20;
    const Matrix base = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, h / 2, 0, 1};
    const Matrix tip = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, h / 2, -d, 1};
    const float points[8][3] = {{-r1, 0, 0}, {r1, 0, 0}, {r2, 0, -d}, {-r2, 0, -d},
                                {-r1, h, 0}, {r1, h, 0}, {r2, h, -d}, {-r2, h, -d}};
    const Matrix identity = Translation(0, 0, 0);
    NewtonCollision* c1 = NewtonCreateCylinder(world, r1, h, base.data());
    NewtonCollision* c2 = NewtonCreateCylinder(world, r2, h, tip.data());
    NewtonCollision* hull = NewtonCreateConvexHull(world, 8, &points[0][0], 12, identity.data());
    NewtonCollision* parts[3] = {c1, c2, hull};
    NewtonCollision* compound = NewtonCreateCompoundCollision(world, compoundParts, parts);
    NewtonBody* body = NewtonCreateBody(world, compound);
    for (NewtonCollision* c : {c1, c2, hull, compound}) NewtonReleaseCollision(world, c);
    NewtonBodySetMaterialGroupID(body, 27);
    NewtonBodySetMassMatrix(body, 40, 1000, 1000, 1000);
    const Matrix pose = Translation(pivotX, 0, 300);
    NewtonBodySetMatrix(body, pose.data());
    joints.push_back(NewtonConstraintCreateUserJoint(world, 6, FlipperJointCallback, body, nullptr));
    bodies.push_back(body);
    return body;
  }
};

inline Vec Position(const NewtonBody* b) {
  Matrix m;
  NewtonBodyGetMatrix(b, m.data());
  return {m[12], m[13], m[14]};
}
inline Vec Velocity(const NewtonBody* b) {
  Vec v;
  NewtonBodyGetVelocity(b, v.data());
  return v;
}
inline float Length(const Vec& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace physics_test
