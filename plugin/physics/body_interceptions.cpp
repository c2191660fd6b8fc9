// The twenty body, force and joint interceptions.
#include "physics/body_interceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/debug_log.h"
#include "core/interceptions.h"
#include "physics/ball_storage.h"
#include "physics/newton_hub.h"
#include "physics/physics_services.h"
#include "physics/physics_settings.h"

// Stands between the host and Newton: each routed call may note what is being built, swap in
// configured values, and then calls the real function. Flippers are recognised by a sequence kept
// in FlipperShapes: two cylinders, a hull, a three-part compound, a body and finally a 6-DOF joint
// to the world. Balls are told apart by their material group, so the group must be set before the
// matrix, mass, force and joint calls that depend on it. Bodies and joints found this way go into
// the shared lists and pools, and destroying them takes them out again.
FlipperShapeState FlipperShapes;
// Passes the limit computed for a row's minimum friction to the maximum friction call that
// follows.
BallFrictionState BallFriction;
const char* const kBallSizeMessage = "#+#+Changeing ball size will not work for this table.";

namespace {

// Gives -1 for a null body or while the real function is not resolved, so such a body counts as no
// ball.
int GroupOf(const NewtonBody* body) {
  return body && Real_NewtonBodyGetMaterialGroupID ? Real_NewtonBodyGetMaterialGroupID(body) : -1;
}
bool IsBall(const NewtonBody* body) { return GroupOf(body) == kBallGroup; }

void ReportNotABall() { JIX_hudDebugLong("%s", kBallSizeMessage); }

// A solid sphere's inertia, as the host computes it (truncated first).
float SphereInertia(float radius, float mass) { return std::trunc(2.0f * radius * radius * mass) * 0.2f; }

// The matrix the host places every new ball at.
bool IsBallCreationMatrix(const dFloat* m) {
  static const float kCreation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, kHostBallRadius, 0, 1};
  for (int i = 0; i < 16; ++i)
    if (m[i] != kCreation[i]) return false;
  return true;
}

// The host's pattern for the blade between a flipper's two circles.
bool IsFlipperHullPattern(const float p[8][3], float r1, float r2, float d) {
  const float xs[8] = {-r1, r1, r2, -r2, -r1, r1, r2, -r2};
  const float zs[8] = {0, 0, -d, -d, 0, 0, -d, -d};
  for (int i = 0; i < 8; ++i)
    if (p[i][0] != xs[i] || p[i][2] != zs[i]) return false;
  return p[0][1] == p[1][1] && p[1][1] == p[2][1] && p[2][1] == p[3][1] && p[4][1] == p[5][1] &&
         p[5][1] == p[6][1] && p[6][1] == p[7][1];
}

}  // namespace

bool RebuildFlipperHull(float r1, float r2, float d, const float points[8][3], float out[8][3]) {
  // asin needs |r1 - r2| < d; otherwise one circle holds the other and the
  // tangent does not exist (its points would be NaN).
  if (!(d > std::fabs(r1 - r2)) || !std::isfinite(d) || !std::isfinite(r1) || !std::isfinite(r2)) return false;
  // Moves the points to where the common outer tangents touch both circles, so the blade meets
  // them without a step. With r1 20, r2 8 and d 20 the sine is 0.6 and the cosine 0.8: the base
  // points go to x = +-16, z = -12, the tip points to x = +-6.4, z = -24.8. Heights are kept.
  const float a = std::asin((r1 - r2) / d);
  const float c = std::cos(a), s = std::sin(a);
  const float sign[8] = {-1, 1, 1, -1, -1, 1, 1, -1};
  for (int i = 0; i < 8; ++i) {
    const bool base = i == 0 || i == 1 || i == 4 || i == 5;
    out[i][0] = sign[i] * (base ? r1 : r2) * c;
    out[i][1] = points[i][1];
    out[i][2] = base ? -r1 * s : -d - r2 * s;
  }
  return true;
}

// ---- shapes and bodies ------------------------------------------------------------

NewtonCollision* Routed_NewtonCreateCylinder(const NewtonWorld* world, dFloat radius, dFloat height,
                                             const dFloat* offsetMatrix) {
  FlipperShapeState& f = FlipperShapes;
  // Steps 1 and 2 are the first two cylinders since the last body; another one gives -1, which
  // lasts until the next body is created.
  f.step = f.step == 0 ? 1 : f.step == 1 ? 2 : -1;
  NewtonCollision* c = Real_NewtonCreateCylinder(world, radius, height, offsetMatrix);
  if (f.cylinderCount == 0) {
    f.r1 = radius;
  } else if (f.cylinderCount == 1) {
    f.r2 = radius;
    // The tip circle is offset along negative z (element 14 of the matrix), so d comes out
    // positive for it.
    f.d = offsetMatrix ? -offsetMatrix[14] : 0.0f;
  }
  ++f.cylinderCount;
  if (f.step == 1) f.cylinder1 = c;
  if (f.step == 2) f.cylinder2 = c;
  return c;
}

NewtonCollision* Routed_NewtonCreateConvexHull(const NewtonWorld* world, int count, const dFloat* vertexCloud,
                                               int strideInBytes, const dFloat* offsetMatrix) {
  FlipperShapeState& f = FlipperShapes;
  // The pattern needs eight tightly packed points of three floats straight after the two
  // cylinders; the stride of 12 is also what lets the copy below take them as one block.
  if (count != 8 || strideInBytes != 12 || f.step != 2 || !vertexCloud) {
    f.step = -1;
    return Real_NewtonCreateConvexHull(world, count, vertexCloud, strideInBytes, offsetMatrix);
  }
  float p[8][3];
  std::memcpy(p, vertexCloud, sizeof p);
  if (!IsFlipperHullPattern(p, f.r1, f.r2, f.d))
    return Real_NewtonCreateConvexHull(world, count, vertexCloud, strideInBytes, offsetMatrix);

  f.step = 3;
  // The host's points go in first, so the creation call below has a full set even when the rebuild
  // is refused.
  std::memcpy(f.hullPoints, p, sizeof p);
  if (offsetMatrix) std::memcpy(f.hullOffset, offsetMatrix, sizeof f.hullOffset);
  float rebuilt[8][3];
  f.hullRebuilt = RebuildFlipperHull(f.r1, f.r2, f.d, p, rebuilt);
  if (f.hullRebuilt) {
    std::memcpy(f.hullPoints, rebuilt, sizeof rebuilt);
    RecordPhysicsStep("flipper hull rebuilt");
  } else {
    WriteDebugLog("physics: a flipper's circles overlap; its hull is kept as the host made it\n");
  }
  f.hull = Real_NewtonCreateConvexHull(world, 8, &f.hullPoints[0][0], 12, offsetMatrix);
  return const_cast<NewtonCollision*>(f.hull);
}

NewtonCollision* Routed_NewtonCreateCompoundCollision(const NewtonWorld* world, int count,
                                                      NewtonCollision* const collisionPrimitiveArray[]) {
  NewtonCollision* c = Real_NewtonCreateCompoundCollision(world, count, collisionPrimitiveArray);
  FlipperShapeState& f = FlipperShapes;
  // Remembered by its part count alone, while step reaches 4 only when a matched hull came
  // directly before.
  f.compound = count == 3 ? c : nullptr;
  f.step = f.step == 3 && count == 3 ? 4 : -1;
  return c;
}

NewtonCollision* Routed_NewtonCreateSphere(const NewtonWorld* world, dFloat radiusX, dFloat radiusY,
                                           dFloat radiusZ, const dFloat* offsetMatrix) {
  // Only a sphere of exactly the host's ball size and without an offset is replaced. Its collision
  // is kept so that Routed_NewtonCreateBody can tell the ball's body by it.
  if (CustomBallSettings.radiusOverride && !offsetMatrix && radiusX == kHostBallRadius &&
      radiusY == kHostBallRadius && radiusZ == kHostBallRadius) {
    const float r = CustomBallSettings.radius;
    NewtonCollision* c = Real_NewtonCreateSphere(world, r, r, r, nullptr);
    CustomBallSettings.ballCollision = c;
    return c;
  }
  return Real_NewtonCreateSphere(world, radiusX, radiusY, radiusZ, offsetMatrix);
}

NewtonBody* Routed_NewtonCreateBody(const NewtonWorld* world, const NewtonCollision* collision) {
  FlipperShapeState& f = FlipperShapes;
  // Starts the next sequence, even if the creation below fails. r1, r2 and d are left alone
  // because the joint that completes a flipper arrives after its body and still reads them.
  f.step = 0;
  f.cylinderCount = 0;
  NewtonBody* body = Real_NewtonCreateBody(world, collision);
  if (!body) return body;
  CreatedBodyList.push_back(body);
  // Names the newest body only: a flipper's joint has to be created before the next body is, or it
  // is not recognised.
  f.flipperBody = nullptr;
  if (CustomBallSettings.ballCollision && collision == CustomBallSettings.ballCollision) {
    CustomBallSettings.ballBody = body;
  } else if (f.compound && collision == f.compound) {
    f.flipperBody = body;
  } else {
    f.compound = nullptr;
  }
  return body;
}

void Routed_NewtonBodySetMaterialGroupID(const NewtonBody* body, int id) {
  // Set first, so that the group Newton reports already matches the pool chosen below.
  Real_NewtonBodySetMaterialGroupID(body, id);
  // One record per body, in the pool of its group.
  if (id == kBallGroup) {
    ReleaseObjectByBody(body);
    // The lookup keeps a repeated call from taking a second record. With the pool empty Acquire
    // gives null and the body simply has no record.
    if (!BallPool.Find(body)) BallPool.Acquire(body);
    BindBallStyleToBody(body);
  } else {
    ReleaseBallByBody(body);
    if (!ObjectPool.Find(body)) ObjectPool.Acquire(body);
  }
  if (body == CustomBallSettings.ballBody && id != kBallGroup) ReportNotABall();
}

void Routed_NewtonDestroyBody(const NewtonWorld* world, const NewtonBody* body) {
  // No record, list entry or remembered pointer outlives its body, whatever
  // group it is in now (a parked ball is in another).
  if (BallPool.Find(body)) UnbindBallStyle(body);
  ReleaseBallByBody(body);
  ReleaseObjectByBody(body);
  auto& joints = BallJointList;
  // Removing an entry changes the vector being walked, so the inner loop stops at once and the
  // outer one searches again until no joint names the body.
  while (joints.Contains(body))
    for (const BallJoint& j : joints.Entries())
      if (j.ball == body) {
        joints.Remove(j.joint);
        break;
      }
  std::erase_if(FlipperShapeList, [&](const FlipperShape& s) { return s.body == body; });
  std::erase(CreatedBodyList, body);
  if (CustomBallSettings.ballBody == body) CustomBallSettings.ballBody = nullptr;
  if (FlipperShapes.flipperBody == body) FlipperShapes.flipperBody = nullptr;
  // Last, while the pointer is still valid for the lookups above.
  Real_NewtonDestroyBody(world, body);
}

void Routed_NewtonBodySetMatrix(const NewtonBody* body, const dFloat* matrix) {
  // ballBody is set only for a body made from the replaced sphere, so balls of the host's own size
  // skip this block.
  if (body && body == CustomBallSettings.ballBody && matrix) {
    if (!IsBall(body)) {
      ReportNotABall();
    } else if (IsBallCreationMatrix(matrix)) {
      float placed[16];
      std::memcpy(placed, matrix, sizeof placed);
      // Height follows the radius: at radius 20 the centre goes from 13.5 to 20, which keeps the
      // ball's lowest point at 0. Later placements do not match the creation matrix and pass
      // unchanged.
      placed[13] = CustomBallSettings.radius;
      Real_NewtonBodySetMatrix(body, placed);
      return;
    }
  }
  // The flipper handler decides whether the matrix reaches Newton; on false the body keeps its
  // present one.
  if (OnFlipperSetMatrix(body, matrix)) Real_NewtonBodySetMatrix(body, matrix);
}

void Routed_NewtonBodySetMassMatrix(const NewtonBody* body, dFloat mass, dFloat Ixx, dFloat Iyy, dFloat Izz) {
  const bool ball = IsBall(body);
  float m = mass;
  // A script's mass wins over the configured ball mass, but only on the body made from the
  // replaced sphere. Other balls take the setting, and other bodies keep the host's values.
  if (body && body == CustomBallSettings.ballBody && CustomBallSettings.massOverride) {
    if (!ball) {
      ReportNotABall();
      Real_NewtonBodySetMassMatrix(body, mass, Ixx, Iyy, Izz);
      return;
    }
    m = CustomBallSettings.mass;
  } else if (ball) {
    m = LivePhysics.ballMass;
  } else {
    Real_NewtonBodySetMassMatrix(body, mass, Ixx, Iyy, Izz);
    return;
  }
  if (!std::isfinite(m) || !(m > 0)) m = mass;  // nothing usable configured: the host's
  // The host's three moments are dropped, since they belong to its own radius and mass and would
  // not fit the replaced ones.
  const float inertia = SphereInertia(CustomBallSettings.radius, m);
  Real_NewtonBodySetMassMatrix(body, m, inertia, inertia, inertia);
}

// ---- forces, damping, friction, spin ---------------------------------------------------

void Routed_NewtonBodySetForce(const NewtonBody* body, const dFloat* force) {
  if (!force || !IsBall(body)) {
    Real_NewtonBodySetForce(body, force);
    return;
  }
  float m[16];
  Real_NewtonBodyGetMatrix(body, m);
  float f[3] = {force[0], force[1], force[2]};
  // Stops the held ball through the real functions, so that the routed ones are not entered again,
  // and clears the copy of the force, not the host's array.
  if (IsTestBallHeld(body)) {
    const float zero[3] = {0, 0, 0};
    Real_NewtonBodySetVelocity(body, zero);
    Real_NewtonBodySetOmega(body, zero);
    f[0] = f[1] = f[2] = 0;
  }
  float gravity[3];
  if (ReplaceHostGravityForce(body, gravity, f)) {
    TransformGravityByMiniPlayfield(gravity, m + 12);
    Real_NewtonBodySetForce(body, gravity);
  } else {
    Real_NewtonBodySetForce(body, f);
  }
  // Has to follow the calls above: setting a force replaces what was there, while the fields add
  // to it.
  ApplyMagneticFields(body, m + 12);
}

void Routed_NewtonBodyAddForce(const NewtonBody* body, const dFloat* force) {
  if (force && IsBall(body) && IsTestBallHeld(body)) {
    const float zero[3] = {0, 0, 0};
    Real_NewtonBodyAddForce(body, zero);
    return;
  }
  Real_NewtonBodyAddForce(body, force);
}

void Routed_NewtonAddBodyImpulse(const NewtonBody* body, const dFloat* pointDeltaVeloc, const dFloat* pointPosit) {
  Real_NewtonAddBodyImpulse(body, pointDeltaVeloc, pointPosit);
}

void Routed_NewtonBodySetAngularDamping(const NewtonBody* body, const dFloat* angularDamp) {
  if (IsBall(body)) {
    // One setting serves both angular and linear damping of balls; the host's values are ignored
    // for them.
    const float n = LivePhysics.ballNewtonDamping;
    const float damping[3] = {n, n, n};
    Real_NewtonBodySetAngularDamping(body, damping);
    return;
  }
  Real_NewtonBodySetAngularDamping(body, angularDamp);
}

void Routed_NewtonBodySetLinearDamping(const NewtonBody* body, dFloat linearDamp) {
  Real_NewtonBodySetLinearDamping(body, IsBall(body) ? LivePhysics.ballNewtonDamping : linearDamp);
}

void Routed_NewtonUserJointSetRowMinimumFriction(const NewtonJoint* joint, dFloat friction) {
  const NewtonBody* ball = BallJointList.BallOf(joint);
  if (!ball) {
    Real_NewtonUserJointSetRowMinimumFriction(joint, friction);
    return;
  }
  // Rolling friction from the ball's size, the settings' damping and its inertia.
  float mass = 0, ixx = 0, iyy = 0, izz = 0, lo[3] = {}, hi[3] = {};
  Real_NewtonBodyGetMassMatrix(ball, &mass, &ixx, &iyy, &izz);
  Real_NewtonBodyGetAABB(ball, lo, hi);
  // Half the box width stands for the radius. A box 27 wide, a damping of 0.1 and an inertia of
  // 1312.2 give 13.5 * 0.1 * 1312.2, about 1771; the row is then limited to -1771 here and +1771
  // in the maximum call.
  const float v = std::fabs((hi[0] - lo[0]) * 0.5f) * LivePhysics.ballDamping * ixx;
  BallFriction.limit = v;
  BallFriction.armed = true;
  Real_NewtonUserJointSetRowMinimumFriction(joint, -v);
}

void Routed_NewtonUserJointSetRowMaximumFriction(const NewtonJoint* joint, dFloat friction) {
  // The joint is not compared, so the host's maximum call must come straight after the minimum
  // call of the same row. Disarming makes the limit serve once.
  if (BallFriction.armed) {
    BallFriction.armed = false;
    Real_NewtonUserJointSetRowMaximumFriction(joint, BallFriction.limit);
    return;
  }
  Real_NewtonUserJointSetRowMaximumFriction(joint, friction);
}

void Routed_NewtonUserJointSetRowAcceleration(const NewtonJoint* joint, dFloat acceleration) {
  const NewtonBody* ball = BallJointList.BallOf(joint);
  Real_NewtonUserJointSetRowAcceleration(joint, ball && IsTestBallHeld(ball) ? 0.0f : acceleration);
}

NewtonJoint* Routed_NewtonConstraintCreateUserJoint(const NewtonWorld* world, int maxDOF,
                                                    NewtonUserBilateralCallBack submitConstraints,
                                                    const NewtonBody* childBody, const NewtonBody* parentBody) {
  NewtonJoint* joint = Real_NewtonConstraintCreateUserJoint(world, maxDOF, submitConstraints, childBody, parentBody);
  // Only joints to the world, with no parent body, identify a ball or a flipper.
  if (!joint || parentBody) return joint;
  if (maxDOF == 1 && IsBall(childBody)) {
    BallJointList.Add(joint, childBody);
    RecordPhysicsStep("ball recognised");
  } else if (maxDOF == 6 && childBody && childBody == FlipperShapes.flipperBody) {
    RegisterFlipperJoint(joint, childBody);
    FlipperShapeList.push_back({FlipperShapes.r1, FlipperShapes.r2, FlipperShapes.d, childBody});
    RecordPhysicsStep("flipper recognised");
  }
  return joint;
}

void Routed_NewtonDestroyJoint(const NewtonWorld* world, const NewtonJoint* joint) {
  Real_NewtonDestroyJoint(world, joint);
  // A joint is registered as a ball's or a flipper's, never both, so the flipper side is asked
  // only when no ball entry was removed.
  if (!BallJointList.Remove(joint)) RemoveFlipperJoint(joint);
}

void Routed_NewtonBodySetOmega(const NewtonBody* body, const dFloat* omega) {
  if (!omega) {
    Real_NewtonBodySetOmega(body, omega);
    return;
  }
  float w[3] = {omega[0], omega[1], omega[2]};
  const bool ball = IsBall(body);
  // Only a spin purely around y goes to the flipper handler. It gets the local copy, the same
  // array that is passed to Newton below.
  if (!ball && w[0] == 0.0f && w[2] == 0.0f) OnFlipperSetOmega(body, w);
  if (ball && IsTestBallHeld(body)) w[0] = w[1] = w[2] = 0;
  Real_NewtonBodySetOmega(body, w);
}

// Each live magnetic field adds its pull to the ball, after the ball's own
// force of this step.
void ApplyMagneticFields(const NewtonBody* ball, const dFloat* position) {
  const int n = physics::MagneticFieldCount();
  if (n == 0 || !position || !Real_NewtonBodyAddForce) return;
  // The tester's held ball stays still.
  if (IsTestBallHeld(ball)) return;
  const float g = LivePhysics.ballGravity;
  // Summed here and added once: a call into the library per field cost more
  // than the fields' own arithmetic.
  float sum[3] = {0, 0, 0};
  bool any = false;
  for (int i = 0; i < n; ++i) {
    float f[3];
    // f has no value until the field reports a force, so it must not be read when this returns
    // false.
    if (!physics::MagneticForce(*physics::MagneticFieldAt(i), ball, position, g, f)) continue;
    for (int k = 0; k < 3; ++k) sum[k] += f[k];
    any = true;
  }
  if (any) Real_NewtonBodyAddForce(ball, sum);
}
