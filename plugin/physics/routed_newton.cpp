// The 28 Newton interceptions: the per-step hub and the world, body, force
// and joint calls. Each passes straight to the original for now; the update
// already counts the physics steps.
#include "host/interceptions.h"

void Routed_NewtonUpdate(const NewtonWorld* world, dFloat timestep) {
  ++NewtonFrameCount;
  Real_NewtonUpdate(world, timestep);
}

void Routed_NewtonWorldForEachBodyDo(const NewtonWorld* world, NewtonBodyIterator callback) {
  Real_NewtonWorldForEachBodyDo(world, callback);
}
void Routed_NewtonSetWorldSize(const NewtonWorld* world, const dFloat* minPoint, const dFloat* maxPoint) {
  Real_NewtonSetWorldSize(world, minPoint, maxPoint);
}
void Routed_NewtonBodySetMaterialGroupID(const NewtonBody* body, int id) { Real_NewtonBodySetMaterialGroupID(body, id); }
void Routed_NewtonDestroyBody(const NewtonWorld* world, const NewtonBody* body) { Real_NewtonDestroyBody(world, body); }
void Routed_NewtonMaterialSetCollisionCallback(const NewtonWorld* world, int id0, int id1, void* userData,
                                               NewtonContactBegin begin, NewtonContactProcess process,
                                               NewtonContactEnd end) {
  Real_NewtonMaterialSetCollisionCallback(world, id0, id1, userData, begin, process, end);
}
NewtonCollision* Routed_NewtonCreateBox(const NewtonWorld* world, dFloat dx, dFloat dy, dFloat dz,
                                        const dFloat* offsetMatrix) {
  return Real_NewtonCreateBox(world, dx, dy, dz, offsetMatrix);
}
NewtonWorld* Routed_NewtonCreate(NewtonAllocMemory mallocFnt, NewtonFreeMemory mfreeFnt) {
  return Real_NewtonCreate(mallocFnt, mfreeFnt);
}
NewtonCollision* Routed_NewtonCreateSphere(const NewtonWorld* world, dFloat radiusX, dFloat radiusY,
                                           dFloat radiusZ, const dFloat* offsetMatrix) {
  return Real_NewtonCreateSphere(world, radiusX, radiusY, radiusZ, offsetMatrix);
}
NewtonBody* Routed_NewtonCreateBody(const NewtonWorld* world, const NewtonCollision* collision) {
  return Real_NewtonCreateBody(world, collision);
}
void Routed_NewtonBodySetMatrix(const NewtonBody* body, const dFloat* matrix) { Real_NewtonBodySetMatrix(body, matrix); }
void Routed_NewtonBodySetMassMatrix(const NewtonBody* body, dFloat mass, dFloat Ixx, dFloat Iyy, dFloat Izz) {
  Real_NewtonBodySetMassMatrix(body, mass, Ixx, Iyy, Izz);
}
void Routed_NewtonBodySetForce(const NewtonBody* body, const dFloat* force) { Real_NewtonBodySetForce(body, force); }
void Routed_NewtonBodyAddForce(const NewtonBody* body, const dFloat* force) { Real_NewtonBodyAddForce(body, force); }
void Routed_NewtonAddBodyImpulse(const NewtonBody* body, const dFloat* pointDeltaVeloc, const dFloat* pointPosit) {
  Real_NewtonAddBodyImpulse(body, pointDeltaVeloc, pointPosit);
}
void Routed_NewtonBodySetAngularDamping(const NewtonBody* body, const dFloat* angularDamp) {
  Real_NewtonBodySetAngularDamping(body, angularDamp);
}
void Routed_NewtonBodySetLinearDamping(const NewtonBody* body, dFloat linearDamp) {
  Real_NewtonBodySetLinearDamping(body, linearDamp);
}
void Routed_NewtonConvexCollisionCalculateInertialMatrix(const NewtonCollision* collision, dFloat* inertia,
                                                         dFloat* origin) {
  Real_NewtonConvexCollisionCalculateInertialMatrix(collision, inertia, origin);
}
NewtonCollision* Routed_NewtonCreateCylinder(const NewtonWorld* world, dFloat radius, dFloat height,
                                             const dFloat* offsetMatrix) {
  return Real_NewtonCreateCylinder(world, radius, height, offsetMatrix);
}
NewtonCollision* Routed_NewtonCreateConvexHull(const NewtonWorld* world, int count, const dFloat* vertexCloud,
                                               int strideInBytes, const dFloat* offsetMatrix) {
  return Real_NewtonCreateConvexHull(world, count, vertexCloud, strideInBytes, offsetMatrix);
}
NewtonCollision* Routed_NewtonCreateCompoundCollision(const NewtonWorld* world, int count,
                                                      NewtonCollision* const collisionPrimitiveArray[]) {
  return Real_NewtonCreateCompoundCollision(world, count, collisionPrimitiveArray);
}
void Routed_NewtonUserJointSetRowMinimumFriction(const NewtonJoint* joint, dFloat friction) {
  Real_NewtonUserJointSetRowMinimumFriction(joint, friction);
}
void Routed_NewtonUserJointSetRowMaximumFriction(const NewtonJoint* joint, dFloat friction) {
  Real_NewtonUserJointSetRowMaximumFriction(joint, friction);
}
void Routed_NewtonUserJointSetRowAcceleration(const NewtonJoint* joint, dFloat acceleration) {
  Real_NewtonUserJointSetRowAcceleration(joint, acceleration);
}
NewtonJoint* Routed_NewtonConstraintCreateUserJoint(const NewtonWorld* world, int maxDOF,
                                                    NewtonUserBilateralCallBack submitConstraints,
                                                    const NewtonBody* childBody, const NewtonBody* parentBody) {
  return Real_NewtonConstraintCreateUserJoint(world, maxDOF, submitConstraints, childBody, parentBody);
}
NewtonJoint* Routed_NewtonConstraintCreateSlider(const NewtonWorld* world, const dFloat* pivotPoint,
                                                 const dFloat* pinDir, const NewtonBody* childBody,
                                                 const NewtonBody* parentBody) {
  return Real_NewtonConstraintCreateSlider(world, pivotPoint, pinDir, childBody, parentBody);
}
void Routed_NewtonDestroyJoint(const NewtonWorld* world, const NewtonJoint* joint) { Real_NewtonDestroyJoint(world, joint); }
void Routed_NewtonBodySetOmega(const NewtonBody* body, const dFloat* omega) { Real_NewtonBodySetOmega(body, omega); }
