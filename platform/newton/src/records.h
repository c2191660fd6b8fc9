// The records behind the interface's handles. Each starts with a magic word;
// a stale or foreign handle is recognised and ignored instead of followed.
// Bodies live in the host-memory arena (their handle is their address there)
// and hold no heap memory; the others live on the heap.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Newton.h"
#include "shapes.h"
#include "vecmath.h"

namespace newton {

constexpr uint32_t kWorldMagic = 0x4E575744;      // "NWWD"
constexpr uint32_t kBodyMagic = 0x4E57424F;       // "NWBO"
constexpr uint32_t kCollisionMagic = 0x4E57434F;  // "NWCO"
constexpr uint32_t kJointMagic = 0x4E574A4F;      // "NWJO"

// What the world is doing, which decides which calls take effect.
enum class Phase { kIdle, kForces, kJoints, kContacts, kSolving };

enum class JointKind { kUser, kSlider };

// One velocity constraint between a joint's child (A) and parent (B, or the
// world), or a contact's body0 (A) and body1 (B).
struct Row {
  Vec3 linA, angA, linB, angB;  // Jacobian
  double target = 0;            // wanted relative velocity J.v after the solve
  double lo = -1e300, hi = 1e300;  // impulse bounds
  double impulse = 0;           // accumulated
  double mass = 0;              // 1 / (J M^-1 J^T), 0 when the row is void
};

// A row as a joint callback describes it; turned into a Row for the solve.
struct JointRow {
  Vec3 linA, angA, linB, angB;
  double error = 0;        // position or angle to close
  double startSpeed = 0;   // J.v when the row was added
  bool hasAcceleration = false;
  double acceleration = 0;
  double minForce = -1e300, maxForce = 1e300;
  double stiffness = 0.9;
};

struct MaterialPair {
  int id0 = 0, id1 = 0;  // the order the callbacks see the bodies in
  bool collidable = true;
  double elasticity = 0.4;
  double softness = 0.1;
  double staticFriction = 0.9;
  double kineticFriction = 0.5;
  void* userData = nullptr;
  NewtonContactBegin begin = nullptr;
  NewtonContactProcess process = nullptr;
  NewtonContactEnd end = nullptr;
};

}  // namespace newton

struct NewtonCollision {
  uint32_t magic;
  NewtonWorld* world;
  int references;
  newton::Frame offset;  // shape in body
  newton::ShapeData shape;
};

struct NewtonBody {
  uint32_t magic;
  uint64_t serial;  // creation order; orders every iteration
  NewtonWorld* world;
  NewtonCollision* collision;
  void* userData;
  NewtonApplyForceAndTorque forceCallback;
  int group;
  float matrix[16];
  float velocity[3];
  float omega[3];
  float force[3];
  float torque[3];
  float mass;
  float inertia[3];
  float linearDamping;
  float angularDamping[3];
  bool frozen;
  // Working state of the step in progress.
  struct {
    newton::Frame frame;
    newton::Vec3 velocity, omega;
    newton::Vec3 startVelocity, startOmega;  // before this step's forces
    newton::Vec3 push;  // position correction
    double inverseMass;
    double speedGain;   // speed the forces added this step
    bool moving;
  } work;
};

// A contact between two bodies for one step; its address is the
// NewtonContact handed to process callbacks.
struct NewtonContact {
  NewtonBody* body0;
  NewtonBody* body1;
  newton::MaterialPair* pair;
  newton::Vec3 position, normal;  // normal towards body0
  double depth;          // overlap at the step's start (< 0: apart)
  double slop;           // overlap left alone, so resting contacts persist
  double approachSpeed;  // > 0 closing, when found
  // -1 when the bodies touch at the step's start; else the share of the
  // step's relative motion after which the sphere, swept, meets the shape.
  double sweep;
  NewtonBody* sphere;        // the swept sphere, or null
  newton::Vec3 sphereShift;  // its move until it meets the shape
  bool enabled;
  // Taken from the pair's defaults just before process; process may override.
  double elasticity;
  double softness;
  double staticFriction[2];
  double kineticFriction[2];
  bool friction[2];
  // Solver state.
  newton::Row normalRow;
  newton::Row frictionRow[2];
  newton::Vec3 tangent[2];
  double frictionShare[2];  // the friction coefficient in use
  // Of a bounce within the step: the correction, along the normal, of moving
  // the whole step at the rebound speed when the bodies closed until impact.
  double bouncePush;
};

// The object contact callbacks get: the pair and the contact in progress.
struct NewtonMaterial {
  NewtonWorld* world;
  newton::MaterialPair* pair;
  NewtonContact* contact;  // only inside process
};

struct NewtonJoint {
  uint32_t magic;
  uint64_t serial;
  NewtonWorld* world;
  newton::JointKind kind;
  int maxRows;
  NewtonUserBilateralCallBack callback;
  NewtonBody* child;
  NewtonBody* parent;  // null: the world
  void* userData;
  std::vector<newton::JointRow> rows;  // this step's rows
  // Slider: pivot and pin in the child's and the parent's frames (the
  // world's when there is no parent), and the child's axes in the parent.
  newton::Vec3 sliderPivotChild, sliderPivotParent, sliderPin;
  newton::Vec3 sliderAxes[3];
  NewtonSliderCallBack sliderCallback;
};

struct NewtonWorld {
  uint32_t magic;
  uint64_t nextSerial;
  std::vector<NewtonBody*> bodies;  // creation order
  std::vector<NewtonJoint*> joints;
  std::vector<NewtonCollision*> collisions;
  int groupCount;
  std::map<std::pair<int, int>, newton::MaterialPair> pairs;  // key (low, high)
  newton::Vec3 boxMin, boxMax;
  newton::Phase phase;
  NewtonJoint* currentJoint;  // the joint whose callback runs
  double timestep;            // of the step in progress
  int busy;                   // > 0 while our code calls out to the caller
  bool destroyPending;
  std::vector<NewtonBody*> doomedBodies;  // destroyed while busy, freed after
  std::vector<NewtonJoint*> doomedJoints;
  NewtonMaterial material;
};

namespace newton {

// The record behind a handle, or null when the handle is null, outside the
// arena, freed or of another kind.
NewtonWorld* AsWorld(const NewtonWorld* w);
NewtonBody* AsBody(const NewtonBody* b);
NewtonCollision* AsCollision(const NewtonCollision* c);
NewtonJoint* AsJoint(const NewtonJoint* j);
// The material of a world, while one of its contact callbacks runs.
NewtonMaterial* AsMaterial(const NewtonMaterial* m);

// The pair record of two groups, made with the defaults on first use.
MaterialPair& PairOf(NewtonWorld* world, int id0, int id1);
bool ValidGroup(const NewtonWorld* world, int id);

// Lifetime of records (world.cpp).
NewtonWorld* CreateWorld();
void DestroyWorld(NewtonWorld* world);
NewtonCollision* NewCollision(NewtonWorld* world, const Frame& offset, ShapeData&& shape);
void AddReference(NewtonCollision* c);
void ReleaseReference(NewtonCollision* c);
NewtonBody* CreateBody(NewtonWorld* world, NewtonCollision* collision);
void DestroyBody(NewtonBody* body);
NewtonJoint* CreateJoint(NewtonWorld* world, JointKind kind, NewtonBody* child, NewtonBody* parent);
void DestroyJoint(NewtonJoint* joint);
// Frees what was destroyed while the world was busy, once it no longer is.
void Settle(NewtonWorld* world);

// The body's placement, and that of its collision in the world.
Frame BodyFrame(const NewtonBody* body);
void BodyBox(const NewtonBody* body, Vec3& lo, Vec3& hi);

// The step (step.cpp).
void Step(NewtonWorld* world, double timestep);

// Body dynamics shared by the step and the interface.
double InverseMass(const NewtonBody* body);
// World inverse inertia times v.
Vec3 InverseInertiaTimes(const NewtonBody* body, const Frame& frame, Vec3 v);

}  // namespace newton
