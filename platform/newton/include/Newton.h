// The rigid-body library the host loads as "Newton.dll": the 1.5x C interface,
// as the host and JIX call it. One world per table, stepped on one thread.
//
// Conventions:
// - dFloat is float. Vectors are 3 floats, matrices 16 floats laid out as the
//   interface has them: the body's x, y and z axes in elements 0-2, 4-6 and
//   8-10, its position in 12-14 (a local point p maps to p.x*row0 + p.y*row1 +
//   p.z*row2 + row3).
// - Bodies live in the host-memory arena (win/hostmem.h): hostmem::HandleOf(
//   body) gives the 32-bit handle the host keeps in its element memory, and
//   hostmem::Address(handle) gives the body back.
// - A handle that is null, destroyed or of the wrong kind makes a call do
//   nothing (getters then return zeros or null).
//
// What NewtonUpdate(world, timestep) does, in this order:
//  1. clears every awake body's force and torque and calls its force-and-torque
//     callback (bodies with mass, in creation order). NewtonBodySetForce/
//     AddForce/SetTorque/AddTorque act only during this phase;
//  2. calls every joint's callback (user joints; sliders build their own rows
//     and call their slider callback). Row calls act only inside the callback
//     of the joint they name;
//  3. integrates velocities (force / mass, then damping);
//  4. finds contacts of spheres against spheres, boxes, cylinders, convex hulls
//     and compounds (shapes other than spheres do not collide with each
//     other; two static bodies never do): at the bodies' current positions,
//     and for a sphere clear of a body, along the step's relative motion
//     (the sphere swept from its position to where its velocity takes it);
//     a sphere keeps only the first body its sweep meets;
//  5. for each pair of bodies that touch, in creation order, with the
//     callbacks of their groups' pair: begin(material, body0, body1) (0 drops
//     the pair's contacts and skips the rest), then per contact the pair's
//     defaults as they are now are copied into the contact and process(
//     material, contact) runs (<= 0 or NewtonMaterialDisableContact drops
//     it), then end. So defaults changed in begin count for this step's
//     contacts even when end puts them back;
//  6. solves contacts (restitution = elasticity, Coulomb friction) and joint
//     rows together by sequential impulses, a fixed number of iterations. A
//     rebound is taken at the moment of impact within the step, from the
//     speed there, so an elastic bounce (elasticity 1) keeps its height and
//     a bounce of elasticity e keeps e^2 of it;
//  7. integrates positions and orientations (a body that struck within the
//     step travels to the impact, then rebounds), pushes overlapping contacts
//     apart (softness is the share of overlap left for later steps);
//  8. freezes every body whose position left the world box: it stops, and
//     gets no callbacks and no contacts until NewtonWorldUnfreezeBody.
// Everything is single-threaded and bit-for-bit repeatable.
//
// Limits (this is a small stand-in, not a general engine):
// - Only spheres collide with other shapes; boxes, cylinders, hulls and
//   compounds pass through each other.
// - The sweep follows the sphere's straight line relative to the other
//   body's linear motion at the sphere; the other body's turning within the
//   step is left out, so a fast-turning flipper can still pass a ball it
//   would have met mid-step. A sweep that closes in very slowly (a grazing
//   path) gives up after a fixed number of advances unless the step ends
//   touching; such a graze is then found, if at all, by the next step.
// - A sphere meets at most one new body per step by sweeping; when that
//   body's callbacks drop the contact, bodies behind it are found only from
//   the next step's position.
// - The rebound's exactness holds for flat faces and an acceleration that
//   is constant over the step; curved faces and joint rows acting on the
//   same body make it approximate. Resting contacts (closing slower than
//   twice what the step's forces add) do not bounce.
// - At most 64 distinct hull points; contacts are found between bodies in
//   pairs (no broad phase beyond boxes), so the cost grows with the square
//   of the body count.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define NEWTON_API __attribute__((visibility("default")))

typedef float dFloat;

typedef struct NewtonWorld NewtonWorld;
typedef struct NewtonBody NewtonBody;
typedef struct NewtonCollision NewtonCollision;
typedef struct NewtonJoint NewtonJoint;
typedef struct NewtonMaterial NewtonMaterial;
typedef struct NewtonContact NewtonContact;

// The version NewtonWorldGetVersion reports (1.53).
#define NEWTON_VERSION 153

// Memory callbacks of NewtonCreate. Objects live in the host-memory arena, so
// both are accepted and never called.
typedef void* (*NewtonAllocMemory)(int sizeInBytes);
typedef void (*NewtonFreeMemory)(void* ptr, int sizeInBytes);

typedef void (*NewtonBodyIterator)(const NewtonBody* body);
typedef void (*NewtonApplyForceAndTorque)(const NewtonBody* body);

// Contact callbacks of a material pair. Begin returns non-zero to go on with
// the pair; process returns > 0 to keep the contact; end may be null.
typedef int (*NewtonContactBegin)(const NewtonMaterial* material, const NewtonBody* body0,
                                  const NewtonBody* body1);
typedef int (*NewtonContactProcess)(const NewtonMaterial* material, const NewtonContact* contact);
typedef void (*NewtonContactEnd)(const NewtonMaterial* material);

// A user joint's callback, once per step: it adds up to maxDOF rows.
typedef void (*NewtonUserBilateralCallBack)(const NewtonJoint* userJoint);

// What a slider callback may ask for: an acceleration along the pin, with the
// force bounded to [m_minFriction, m_maxFriction].
typedef struct NewtonHingeSliderUpdateDesc {
  dFloat m_accel;
  dFloat m_minFriction;
  dFloat m_maxFriction;
  dFloat m_timestep;
} NewtonHingeSliderUpdateDesc;
// Returns non-zero when it filled the description.
typedef unsigned (*NewtonSliderCallBack)(const NewtonJoint* slider, NewtonHingeSliderUpdateDesc* desc);

// ---- World ----------------------------------------------------------------
NEWTON_API NewtonWorld* NewtonCreate(NewtonAllocMemory mallocFnt, NewtonFreeMemory mfreeFnt);
// Destroys the world with all its bodies, joints and collisions.
NEWTON_API void NewtonDestroy(const NewtonWorld* world);
// Steps the world by `timestep` seconds (not finite or <= 0: nothing happens;
// above 1/20 s: 1/20 s). Calls from inside one of the world's callbacks are ignored.
NEWTON_API void NewtonUpdate(const NewtonWorld* world, dFloat timestep);
// The box outside which bodies freeze (until set: -100..100 on every axis).
NEWTON_API void NewtonSetWorldSize(const NewtonWorld* world, const dFloat* minPoint,
                                   const dFloat* maxPoint);
NEWTON_API int NewtonWorldGetVersion(const NewtonWorld* world);
// Visits every body, frozen ones included, in creation order.
NEWTON_API void NewtonWorldForEachBodyDo(const NewtonWorld* world, NewtonBodyIterator callback);
NEWTON_API void NewtonWorldFreezeBody(const NewtonWorld* world, const NewtonBody* body);
NEWTON_API void NewtonWorldUnfreezeBody(const NewtonWorld* world, const NewtonBody* body);

// ---- Material groups and pairs --------------------------------------------
// Group 0 exists in every world; new groups are numbered 1, 2, ... Calls
// naming a group that was not created are ignored.
NEWTON_API int NewtonMaterialGetDefaultGroupID(const NewtonWorld* world);
NEWTON_API int NewtonMaterialCreateGroupID(const NewtonWorld* world);
// Pair defaults (a pair is unordered). Until set: collidable, elasticity 0.4,
// softness 0.1, static friction 0.9, kinetic friction 0.5. Negative values
// become 0; softness is kept in 0..1.
NEWTON_API void NewtonMaterialSetDefaultCollidable(const NewtonWorld* world, int id0, int id1, int state);
NEWTON_API void NewtonMaterialSetDefaultElasticity(const NewtonWorld* world, int id0, int id1,
                                                   dFloat elasticCoef);
NEWTON_API void NewtonMaterialSetDefaultSoftness(const NewtonWorld* world, int id0, int id1,
                                                 dFloat softnessCoef);
NEWTON_API void NewtonMaterialSetDefaultFriction(const NewtonWorld* world, int id0, int id1,
                                                 dFloat staticFriction, dFloat kineticFriction);
// The callbacks see body0 in group id0 and body1 in group id1.
NEWTON_API void NewtonMaterialSetCollisionCallback(const NewtonWorld* world, int id0, int id1,
                                                   void* userData, NewtonContactBegin begin,
                                                   NewtonContactProcess process,
                                                   NewtonContactEnd end);

// ---- Inside contact callbacks ----------------------------------------------
NEWTON_API void* NewtonMaterialGetMaterialPairUserData(const NewtonMaterial* material);
// The following act on the contact of the running process callback.
NEWTON_API void NewtonMaterialDisableContact(const NewtonMaterial* material);
// The contact point (on the surface of the shape the sphere touches; between
// two spheres, of the one that moves) and the unit normal, which points
// towards body0 (the direction body0 is pushed).
NEWTON_API void NewtonMaterialGetContactPositionAndNormal(const NewtonMaterial* material,
                                                          dFloat* position, dFloat* normal);
// The speed at which the bodies approach along the normal (> 0 closing).
NEWTON_API dFloat NewtonMaterialGetContactNormalSpeed(const NewtonMaterial* material,
                                                      const NewtonContact* contact);
NEWTON_API void NewtonMaterialSetContactNormalDirection(const NewtonMaterial* material,
                                                        const dFloat* direction);
NEWTON_API void NewtonMaterialSetContactElasticity(const NewtonMaterial* material, dFloat elasticCoef);
NEWTON_API void NewtonMaterialSetContactSoftness(const NewtonMaterial* material, dFloat softnessCoef);
// index 0 is the first tangent (along the sliding direction), 1 the second.
NEWTON_API void NewtonMaterialSetContactFrictionState(const NewtonMaterial* material, int state,
                                                      int index);
NEWTON_API void NewtonMaterialSetContactStaticFrictionCoef(const NewtonMaterial* material,
                                                           dFloat coef, int index);
NEWTON_API void NewtonMaterialSetContactKineticFrictionCoef(const NewtonMaterial* material,
                                                            dFloat coef, int index);

// ---- Collisions -------------------------------------------------------------
// A collision belongs to its world and holds one reference for its creator;
// bodies and compounds hold their own. `offsetMatrix` (may be null) places
// the shape in the body. Sizes are full lengths; radii are radii.
// Ellipsoids collide as spheres of their largest radius.
NEWTON_API NewtonCollision* NewtonCreateSphere(const NewtonWorld* world, dFloat radiusX,
                                               dFloat radiusY, dFloat radiusZ,
                                               const dFloat* offsetMatrix);
NEWTON_API NewtonCollision* NewtonCreateBox(const NewtonWorld* world, dFloat dx, dFloat dy,
                                            dFloat dz, const dFloat* offsetMatrix);
// The cylinder's axis is its local x.
NEWTON_API NewtonCollision* NewtonCreateCylinder(const NewtonWorld* world, dFloat radius,
                                                 dFloat height, const dFloat* offsetMatrix);
// At most 64 distinct points, `strideInBytes` >= 12; null for points that
// all lie on one line. Points in one plane make a flat polygon.
NEWTON_API NewtonCollision* NewtonCreateConvexHull(const NewtonWorld* world, int count,
                                                   const dFloat* vertexCloud, int strideInBytes,
                                                   const dFloat* offsetMatrix);
// Up to 256 parts, each with its own offset.
NEWTON_API NewtonCollision* NewtonCreateCompoundCollision(const NewtonWorld* world, int count,
                                                          NewtonCollision* const collisionPrimitiveArray[]);
NEWTON_API void NewtonReleaseCollision(const NewtonWorld* world, const NewtonCollision* collision);
// Inertia per unit mass about the centre of mass (the diagonal, in the body
// frame) and the centre of mass itself.
NEWTON_API void NewtonConvexCollisionCalculateInertialMatrix(const NewtonCollision* collision,
                                                             dFloat* inertia, dFloat* origin);

// ---- Bodies -----------------------------------------------------------------
// A new body: mass 0 (static), identity matrix, group 0, damping 0.1.
NEWTON_API NewtonBody* NewtonCreateBody(const NewtonWorld* world, const NewtonCollision* collision);
// Destroys the body and the joints attached to it.
NEWTON_API void NewtonDestroyBody(const NewtonWorld* world, const NewtonBody* body);
NEWTON_API NewtonWorld* NewtonBodyGetWorld(const NewtonBody* body);
NEWTON_API NewtonCollision* NewtonBodyGetCollision(const NewtonBody* body);
NEWTON_API void NewtonBodySetUserData(const NewtonBody* body, void* userData);
NEWTON_API void* NewtonBodyGetUserData(const NewtonBody* body);
NEWTON_API void NewtonBodySetForceAndTorqueCallback(const NewtonBody* body,
                                                    NewtonApplyForceAndTorque callback);
NEWTON_API void NewtonBodySetMaterialGroupID(const NewtonBody* body, int id);
NEWTON_API int NewtonBodyGetMaterialGroupID(const NewtonBody* body);
// mass <= 0 makes the body static; inertia about the body's own axes.
NEWTON_API void NewtonBodySetMassMatrix(const NewtonBody* body, dFloat mass, dFloat Ixx,
                                        dFloat Iyy, dFloat Izz);
NEWTON_API void NewtonBodyGetMassMatrix(const NewtonBody* body, dFloat* mass, dFloat* Ixx,
                                        dFloat* Iyy, dFloat* Izz);
// Teleports the body; the 16 floats read back unchanged.
NEWTON_API void NewtonBodySetMatrix(const NewtonBody* body, const dFloat* matrix);
NEWTON_API void NewtonBodyGetMatrix(const NewtonBody* body, dFloat* matrix);
NEWTON_API void NewtonBodySetVelocity(const NewtonBody* body, const dFloat* velocity);
NEWTON_API void NewtonBodyGetVelocity(const NewtonBody* body, dFloat* velocity);
NEWTON_API void NewtonBodySetOmega(const NewtonBody* body, const dFloat* omega);
NEWTON_API void NewtonBodyGetOmega(const NewtonBody* body, dFloat* omega);
// Share of velocity lost per second (0..1): v *= 1 - damping * timestep.
NEWTON_API void NewtonBodySetLinearDamping(const NewtonBody* body, dFloat linearDamp);
NEWTON_API dFloat NewtonBodyGetLinearDamping(const NewtonBody* body);
// Per body axis.
NEWTON_API void NewtonBodySetAngularDamping(const NewtonBody* body, const dFloat* angularDamp);
NEWTON_API void NewtonBodyGetAngularDamping(const NewtonBody* body, dFloat* angularDamp);
// Only inside the force phase of NewtonUpdate (see above); ignored elsewhere.
NEWTON_API void NewtonBodySetForce(const NewtonBody* body, const dFloat* force);
NEWTON_API void NewtonBodyAddForce(const NewtonBody* body, const dFloat* force);
NEWTON_API void NewtonBodySetTorque(const NewtonBody* body, const dFloat* torque);
NEWTON_API void NewtonBodyAddTorque(const NewtonBody* body, const dFloat* torque);
// The force and torque of the last force phase.
NEWTON_API void NewtonBodyGetForce(const NewtonBody* body, dFloat* force);
NEWTON_API void NewtonBodyGetTorque(const NewtonBody* body, dFloat* torque);
// Changes the velocity of the body's point `pointPosit` (world) by
// `pointDeltaVeloc`, at once.
NEWTON_API void NewtonAddBodyImpulse(const NewtonBody* body, const dFloat* pointDeltaVeloc,
                                     const dFloat* pointPosit);
// The world box around the body's collision at its current matrix.
NEWTON_API void NewtonBodyGetAABB(const NewtonBody* body, dFloat* p0, dFloat* p1);
NEWTON_API int NewtonBodyGetFreezeState(const NewtonBody* body);

// ---- Joints -----------------------------------------------------------------
NEWTON_API void NewtonDestroyJoint(const NewtonWorld* world, const NewtonJoint* joint);
NEWTON_API void* NewtonJointGetUserData(const NewtonJoint* joint);
NEWTON_API void NewtonJointSetUserData(const NewtonJoint* joint, void* userData);

// A joint whose callback adds rows each step. `parentBody` null means the
// world. Rows are velocity constraints on child relative to parent.
NEWTON_API NewtonJoint* NewtonConstraintCreateUserJoint(const NewtonWorld* world, int maxDOF,
                                                        NewtonUserBilateralCallBack submitConstraints,
                                                        const NewtonBody* childBody,
                                                        const NewtonBody* parentBody);
// Keeps the child's point pivot0 and the parent's point pivot1 (world
// coordinates) together along `dir`.
NEWTON_API void NewtonUserJointAddLinearRow(const NewtonJoint* joint, const dFloat* pivot0,
                                            const dFloat* pivot1, const dFloat* dir);
// Rotates the child relative to the parent about `dir` by `relativeAngle`
// (radians) to close the angle error, and otherwise stops relative spin.
NEWTON_API void NewtonUserJointAddAngularRow(const NewtonJoint* joint, dFloat relativeAngle,
                                             const dFloat* dir);
// Bounds of the last row's force (default: none). A row with bounds is a
// friction row.
NEWTON_API void NewtonUserJointSetRowMinimumFriction(const NewtonJoint* joint, dFloat friction);
NEWTON_API void NewtonUserJointSetRowMaximumFriction(const NewtonJoint* joint, dFloat friction);
// The relative acceleration along the last row, in place of the one that
// closes the row's error.
NEWTON_API void NewtonUserJointSetRowAcceleration(const NewtonJoint* joint, dFloat acceleration);
// Share of the last row's error closed per step (0..1, default 0.9).
NEWTON_API void NewtonUserJointSetRowStiffness(const NewtonJoint* joint, dFloat stiffness);

// A slider: the child moves along `pinDir` through `pivotPoint` (world) and
// keeps its orientation relative to the parent (null: the world).
NEWTON_API NewtonJoint* NewtonConstraintCreateSlider(const NewtonWorld* world,
                                                     const dFloat* pivotPoint, const dFloat* pinDir,
                                                     const NewtonBody* childBody,
                                                     const NewtonBody* parentBody);
NEWTON_API void NewtonSliderSetUserCallback(const NewtonJoint* slider, NewtonSliderCallBack callback);
// Position and speed of the child along the pin, from where it was created.
NEWTON_API dFloat NewtonSliderGetJointPosit(const NewtonJoint* slider);
NEWTON_API dFloat NewtonSliderGetJointVeloc(const NewtonJoint* slider);
// The acceleration that brings the slider to `position` within one step.
NEWTON_API dFloat NewtonSliderCalculateStopAccel(const NewtonJoint* slider,
                                                 const NewtonHingeSliderUpdateDesc* desc,
                                                 dFloat position);

#ifdef __cplusplus
}
#endif
