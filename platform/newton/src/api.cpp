// The exported interface. The 47 functions that JIX resolves by name are
// hookable (DETOUR_HOOKABLE), so the interception kit can route any of them;
// the rest, which only the host calls, are plain exports. Every entry checks
// its handles and ignores calls it cannot honour.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Newton.h"
#include "detours.h"
#include "records.h"

using newton::AsBody;
using newton::AsCollision;
using newton::AsJoint;
using newton::AsWorld;
using newton::Frame;
using newton::Load3;
using newton::Phase;
using newton::Store3;
using newton::Vec3;

namespace {

// Upper bound for the maxDOF a user joint may ask for; RowJoint then holds each joint to its own
// number.
constexpr int kMaxJointRows = 64;
constexpr int kMaxCompoundParts = 256;
// Limits how many points are copied from the caller before BuildHull looks at them: 65536.
constexpr int kMaxHullInput = 1 << 16;
// Time beyond this is dropped, not caught up later: an update of 0.2 s moves the world by 0.05 s.
constexpr double kLongestStep = 1.0 / 20.0;

// A null pointer counts as not finite, so callers use this one test for both a missing and a
// damaged vector.
bool Finite(const float* p, int n) {
  if (!p) return false;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

bool Finite(float v) { return std::isfinite(v); }

// The world is only compared with the body's own pointer and never followed, so a null or foreign
// world simply gives null.
NewtonBody* BodyOf(const NewtonWorld* world, const NewtonBody* body) {
  NewtonBody* b = AsBody(body);
  return b && b->world == world ? b : nullptr;
}

// The contact of the process callback in progress.
NewtonContact* CurrentContact(const NewtonMaterial* m) {
  NewtonMaterial* mat = newton::AsMaterial(m);
  return mat ? mat->contact : nullptr;
}

// Without a matrix the default frame is used, the same one ParentFrame gives for the world.
Frame OffsetOf(const dFloat* offsetMatrix) {
  return offsetMatrix ? Frame::FromMatrix(offsetMatrix) : Frame{};
}

// Common end of the single-shape constructors. The offset is optional, but when given all 16
// floats must be finite. The shape data is moved into the new collision, so the caller's copy is
// spent afterwards.
NewtonCollision* MakeShape(const NewtonWorld* world, const dFloat* offset, newton::ShapeData&& data) {
  NewtonWorld* w = AsWorld(world);
  if (!w || (offset && !Finite(offset, 16))) return nullptr;
  return newton::NewCollision(w, OffsetOf(offset), std::move(data));
}

// A row call acts only inside the callback of the joint it names.
newton::JointRow* LastRow(const NewtonJoint* joint) {
  NewtonJoint* j = AsJoint(joint);
  if (!j || j->world->phase != Phase::kJoints || j->world->currentJoint != j || j->rows.empty())
    return nullptr;
  // This points into the vector, and adding a row may move its elements: use it at once and do not
  // keep it over another Add call.
  return &j->rows.back();
}

// The same phase and joint test as LastRow, plus the row limit: with maxRows 6 and 6 rows present
// the result is null, and a seventh row is dropped. An empty list is fine here, since the caller
// is about to add to it.
NewtonJoint* RowJoint(const NewtonJoint* joint) {
  NewtonJoint* j = AsJoint(joint);
  if (!j || j->world->phase != Phase::kJoints || j->world->currentJoint != j) return nullptr;
  return static_cast<int>(j->rows.size()) < j->maxRows ? j : nullptr;
}

// The relative speed along a row, from the bodies' present velocities. With linA (1,0,0), linB
// (-1,0,0), no spin, the child at 2 and the parent at 0.5 along x, it is 2 - 0.5 = 1.5. Without a
// parent only the child counts.
double RowSpeed(const NewtonJoint* j, const newton::JointRow& row) {
  double s = Dot(row.linA, Load3(j->child->velocity)) + Dot(row.angA, Load3(j->child->omega));
  if (j->parent)
    s += Dot(row.linB, Load3(j->parent->velocity)) + Dot(row.angB, Load3(j->parent->omega));
  return s;
}

Frame ParentFrame(const NewtonJoint* j) { return j->parent ? newton::BodyFrame(j->parent) : Frame{}; }

// Force calls act only while the body's world runs its force callbacks.
NewtonBody* ForceTarget(const NewtonBody* body, const dFloat* v) {
  // The vector is checked here too, so the four force and torque setters can copy or add it
  // without a test of their own.
  NewtonBody* b = AsBody(body);
  return b && b->world->phase == Phase::kForces && Finite(v, 3) ? b : nullptr;
}

// Both pivots were one world point when the slider was made, so their distance along the pin is
// the travel since then and starts at 0. The pin is stored in the parent's frame and turned into
// the world here, so the axis follows a turning parent.
void SliderState(const NewtonJoint* j, double& position, double& speed) {
  const Frame c = newton::BodyFrame(j->child), p = ParentFrame(j);
  const Vec3 pc = c.Transform(j->sliderPivotChild), pp = p.Transform(j->sliderPivotParent);
  const Vec3 pin = newton::Normalized(p.Rotate(j->sliderPin), Vec3{1, 0, 0});
  position = Dot(pc - pp, pin);
  // A point off the origin moves with the body's velocity plus omega x arm; leaving out the second
  // part would miss the speed that comes from spin.
  Vec3 rel = Load3(j->child->velocity) + Cross(Load3(j->child->omega), pc - c.origin);
  if (j->parent) rel -= Load3(j->parent->velocity) + Cross(Load3(j->parent->omega), pp - p.origin);
  speed = Dot(rel, pin);
}

}  // namespace

// ---- World ------------------------------------------------------------------

DETOUR_HOOKABLE(NewtonWorld*, NewtonCreate, (NewtonAllocMemory mallocFnt, NewtonFreeMemory mfreeFnt),
                (mallocFnt, mfreeFnt)) {
  return newton::CreateWorld();
}

void NewtonDestroy(const NewtonWorld* world) {
  if (NewtonWorld* w = AsWorld(world)) newton::DestroyWorld(w);
}

DETOUR_HOOKABLE(void, NewtonUpdate, (const NewtonWorld* world, dFloat timestep), (world, timestep)) {
  NewtonWorld* w = AsWorld(world);
  // `busy` is raised while NewtonWorldForEachBodyDo runs its callbacks, so an update from inside
  // one returns here. Finite comes before the sign test because a NaN is not <= 0 and would pass
  // it.
  if (!w || w->busy > 0 || w->destroyPending || !Finite(timestep) || timestep <= 0) return;
  newton::Step(w, std::min<double>(timestep, kLongestStep));
}

DETOUR_HOOKABLE(void, NewtonSetWorldSize, (const NewtonWorld* world, const dFloat* minPoint, const dFloat* maxPoint),
                (world, minPoint, maxPoint)) {
  NewtonWorld* w = AsWorld(world);
  if (!w || !Finite(minPoint, 3) || !Finite(maxPoint, 3)) return;
  // The corners are sorted axis by axis, so they may come in either order: x of 5 and -5 gives the
  // range -5..5.
  for (int k = 0; k < 3; ++k) {
    w->boxMin[k] = std::min(minPoint[k], maxPoint[k]);
    w->boxMax[k] = std::max(minPoint[k], maxPoint[k]);
  }
}

DETOUR_HOOKABLE(int, NewtonWorldGetVersion, (const NewtonWorld* world), (world)) { return NEWTON_VERSION; }

DETOUR_HOOKABLE(void, NewtonWorldForEachBodyDo, (const NewtonWorld* world, NewtonBodyIterator callback),
                (world, callback)) {
  NewtonWorld* w = AsWorld(world);
  if (!w || !callback) return;
  // A copy, because a callback may create or destroy bodies and so change the world's list under
  // the loop. Bodies created during the visit are not visited.
  const std::vector<NewtonBody*> bodies = w->bodies;
  // A count and not a flag: a visit started inside another one lowers it again without ending the
  // outer visit's protection.
  ++w->busy;
  // A body destroyed by an earlier callback is still in the copy; its magic tells. The test reads
  // the body's record, so that memory has to stay readable until the loop is over.
  for (NewtonBody* b : bodies)
    if (b->magic == newton::kBodyMagic) callback(b);
  --w->busy;
  // Comes after `busy` is lowered again; in a nested visit the count is still above 0 at this
  // point.
  newton::Settle(w);
}

void NewtonWorldFreezeBody(const NewtonWorld* world, const NewtonBody* body) {
  if (NewtonBody* b = BodyOf(world, body)) {
    // The velocities are cleared with the flag, so a body that is unfrozen later starts from rest
    // and not with its old speed.
    b->frozen = true;
    for (int i = 0; i < 3; ++i) b->velocity[i] = b->omega[i] = 0;
  }
}

DETOUR_HOOKABLE(void, NewtonWorldUnfreezeBody, (const NewtonWorld* world, const NewtonBody* body), (world, body)) {
  // Only the flag changes. The body keeps its position, so one that froze outside the world box
  // has to be moved back in as well, or it freezes again.
  if (NewtonBody* b = BodyOf(world, body)) b->frozen = false;
}

// ---- Material groups and pairs --------------------------------------------

int NewtonMaterialGetDefaultGroupID(const NewtonWorld* world) { return 0; }

int NewtonMaterialCreateGroupID(const NewtonWorld* world) {
  NewtonWorld* w = AsWorld(world);
  // The old count is the new group's number. A bad world gives 0, which is also the default group,
  // so the result alone does not show the failure.
  return w ? w->groupCount++ : 0;
}

namespace {
// Both ids are checked before PairOf, which returns a reference and so has no way to report a bad
// one.
newton::MaterialPair* PairFor(const NewtonWorld* world, int id0, int id1) {
  NewtonWorld* w = AsWorld(world);
  if (!w || !newton::ValidGroup(w, id0) || !newton::ValidGroup(w, id1)) return nullptr;
  return &newton::PairOf(w, id0, id1);
}
}  // namespace

void NewtonMaterialSetDefaultCollidable(const NewtonWorld* world, int id0, int id1, int state) {
  if (newton::MaterialPair* p = PairFor(world, id0, id1)) p->collidable = state != 0;
}

DETOUR_HOOKABLE(void, NewtonMaterialSetDefaultElasticity, (const NewtonWorld* world, int id0, int id1, dFloat elasticCoef),
                (world, id0, id1, elasticCoef)) {
  newton::MaterialPair* p = PairFor(world, id0, id1);
  // Only the lower end is bounded: -0.5 becomes 0, while 1.5 is stored as it is.
  if (p && Finite(elasticCoef)) p->elasticity = std::max(0.0f, elasticCoef);
}

DETOUR_HOOKABLE(void, NewtonMaterialSetDefaultSoftness, (const NewtonWorld* world, int id0, int id1, dFloat softnessCoef),
                (world, id0, id1, softnessCoef)) {
  newton::MaterialPair* p = PairFor(world, id0, id1);
  // The finite test has to come first, because std::clamp hands a NaN through unchanged. A value
  // of 1.7 becomes 1.
  if (p && Finite(softnessCoef)) p->softness = std::clamp(softnessCoef, 0.0f, 1.0f);
}

DETOUR_HOOKABLE(void, NewtonMaterialSetDefaultFriction,
                (const NewtonWorld* world, int id0, int id1, dFloat staticFriction, dFloat kineticFriction),
                (world, id0, id1, staticFriction, kineticFriction)) {
  newton::MaterialPair* p = PairFor(world, id0, id1);
  // Both values are checked before either is stored, so a bad one leaves the pair's friction as it
  // was.
  if (!p || !Finite(staticFriction) || !Finite(kineticFriction)) return;
  p->staticFriction = std::max(0.0f, staticFriction);
  p->kineticFriction = std::max(0.0f, kineticFriction);
}

DETOUR_HOOKABLE(void, NewtonMaterialSetCollisionCallback,
                (const NewtonWorld* world, int id0, int id1, void* userData, NewtonContactBegin begin,
                 NewtonContactProcess process, NewtonContactEnd end),
                (world, id0, id1, userData, begin, process, end)) {
  newton::MaterialPair* p = PairFor(world, id0, id1);
  if (!p) return;
  // The pair itself has no order, so the caller's order is kept here to decide which body is
  // passed as body0. Setting (2, 1) after (1, 2) reaches the same pair: it replaces the callbacks
  // and user data and swaps the roles.
  p->id0 = id0;
  p->id1 = id1;
  p->userData = userData;
  p->begin = begin;
  p->process = process;
  p->end = end;
}

// ---- Inside contact callbacks ----------------------------------------------

void* NewtonMaterialGetMaterialPairUserData(const NewtonMaterial* material) {
  NewtonMaterial* m = newton::AsMaterial(material);
  return m && m->pair ? m->pair->userData : nullptr;
}

DETOUR_HOOKABLE(void, NewtonMaterialDisableContact, (const NewtonMaterial* material), (material)) {
  // Only marks the contact. It stays the current one, so later calls in the same process callback
  // still read and change it.
  if (NewtonContact* c = CurrentContact(material)) c->enabled = false;
}

DETOUR_HOOKABLE(void, NewtonMaterialGetContactPositionAndNormal,
                (const NewtonMaterial* material, dFloat* position, dFloat* normal),
                (material, position, normal)) {
  const NewtonContact* c = CurrentContact(material);
  // Both outputs are written even when no contact is in progress, as zeros, so a caller does not
  // read uninitialised floats. Either pointer may be null.
  if (position) Store3(c ? c->position : Vec3{}, position);
  if (normal) Store3(c ? c->normal : Vec3{}, normal);
}

dFloat NewtonMaterialGetContactNormalSpeed(const NewtonMaterial* material, const NewtonContact* contact) {
  // The answer is for the contact in progress, whichever one `contact` names.
  const NewtonContact* c = CurrentContact(material);
  return c ? static_cast<dFloat>(c->approachSpeed) : 0.0f;
}

DETOUR_HOOKABLE(void, NewtonMaterialSetContactNormalDirection, (const NewtonMaterial* material, const dFloat* direction),
                (material, direction)) {
  NewtonContact* c = CurrentContact(material);
  if (!c || !Finite(direction, 3)) return;
  const Vec3 d = Load3(direction);
  // Any length will do: (0, 0, 2) becomes (0, 0, 1). A zero vector has no direction and leaves the
  // normal alone. The contact's position and approach speed are not worked out again for the new
  // normal.
  if (Length(d) > 0) c->normal = newton::Normalized(d, c->normal);
}

void NewtonMaterialSetContactElasticity(const NewtonMaterial* material, dFloat elasticCoef) {
  NewtonContact* c = CurrentContact(material);
  // Changes this contact's own value and not the pair's default, so the pair's other contacts do
  // not see it.
  if (c && Finite(elasticCoef)) c->elasticity = std::max(0.0f, elasticCoef);
}

void NewtonMaterialSetContactSoftness(const NewtonMaterial* material, dFloat softnessCoef) {
  NewtonContact* c = CurrentContact(material);
  if (c && Finite(softnessCoef)) c->softness = std::clamp(softnessCoef, 0.0f, 1.0f);
}

void NewtonMaterialSetContactFrictionState(const NewtonMaterial* material, int state, int index) {
  NewtonContact* c = CurrentContact(material);
  // Each tangent is switched by itself, so friction can act along the slide and not across it. Any
  // index but 0 and 1 is ignored, which keeps the write inside the two tangents.
  if (c && (index == 0 || index == 1)) c->friction[index] = state != 0;
}

void NewtonMaterialSetContactStaticFrictionCoef(const NewtonMaterial* material, dFloat coef, int index) {
  NewtonContact* c = CurrentContact(material);
  // Static and kinetic values are stored independently; neither setter compares the two or adjusts
  // the other.
  if (c && (index == 0 || index == 1) && Finite(coef)) c->staticFriction[index] = std::max(0.0f, coef);
}

void NewtonMaterialSetContactKineticFrictionCoef(const NewtonMaterial* material, dFloat coef, int index) {
  NewtonContact* c = CurrentContact(material);
  if (c && (index == 0 || index == 1) && Finite(coef)) c->kineticFriction[index] = std::max(0.0f, coef);
}

// ---- Collisions -------------------------------------------------------------

DETOUR_HOOKABLE(NewtonCollision*, NewtonCreateSphere,
                (const NewtonWorld* world, dFloat radiusX, dFloat radiusY, dFloat radiusZ, const dFloat* offsetMatrix),
                (world, radiusX, radiusY, radiusZ, offsetMatrix)) {
  const float r[3] = {radiusX, radiusY, radiusZ};
  // One axis that is zero or negative is enough to refuse the whole sphere.
  if (!Finite(r, 3) || !(radiusX > 0 && radiusY > 0 && radiusZ > 0)) return nullptr;
  newton::ShapeData s;
  s.kind = newton::ShapeKind::kSphere;
  s.radii = Load3(r);
  return MakeShape(world, offsetMatrix, std::move(s));
}

DETOUR_HOOKABLE(NewtonCollision*, NewtonCreateBox,
                (const NewtonWorld* world, dFloat dx, dFloat dy, dFloat dz, const dFloat* offsetMatrix),
                (world, dx, dy, dz, offsetMatrix)) {
  const float d[3] = {dx, dy, dz};
  if (!Finite(d, 3) || !(dx > 0 && dy > 0 && dz > 0)) return nullptr;
  newton::ShapeData s;
  s.kind = newton::ShapeKind::kBox;
  // The interface takes full lengths and the shape keeps halves: a box of 2 x 4 x 6 is stored as
  // 1, 2, 3.
  s.halfExtents = Load3(d) * 0.5;
  return MakeShape(world, offsetMatrix, std::move(s));
}

DETOUR_HOOKABLE(NewtonCollision*, NewtonCreateCylinder,
                (const NewtonWorld* world, dFloat radius, dFloat height, const dFloat* offsetMatrix),
                (world, radius, height, offsetMatrix)) {
  if (!Finite(radius) || !Finite(height) || !(radius > 0 && height > 0)) return nullptr;
  newton::ShapeData s;
  s.kind = newton::ShapeKind::kCylinder;
  s.radius = radius;
  s.halfHeight = 0.5 * static_cast<double>(height);
  return MakeShape(world, offsetMatrix, std::move(s));
}

DETOUR_HOOKABLE(NewtonCollision*, NewtonCreateConvexHull,
                (const NewtonWorld* world, int count, const dFloat* vertexCloud, int strideInBytes,
                 const dFloat* offsetMatrix),
                (world, count, vertexCloud, strideInBytes, offsetMatrix)) {
  // Fewer than 3 points always lie on one line. The stride may be larger than the 12 bytes of a
  // point, for vertices that carry other data after the position, but not smaller, as points would
  // overlap.
  if (!vertexCloud || count < 3 || count > kMaxHullInput ||
      strideInBytes < static_cast<int>(3 * sizeof(float)))
    return nullptr;
  std::vector<Vec3> points;
  const char* at = reinterpret_cast<const char*>(vertexCloud);
  for (int i = 0; i < count; ++i) {
    float p[3];
    // memcpy, because the stride need not keep the points aligned for float. The offset is worked
    // out in size_t: point 50000 at a stride of 65536 is 3276800000 bytes in, more than an int
    // holds.
    std::memcpy(p, at + static_cast<std::size_t>(i) * strideInBytes, sizeof p);
    points.push_back(Load3(p));
  }
  newton::ShapeData s;
  s.kind = newton::ShapeKind::kHull;
  // Hull and world are both settled before a collision exists, so a failure in either leaves
  // nothing to release.
  if (!newton::BuildHull(points, s.hull)) return nullptr;
  return MakeShape(world, offsetMatrix, std::move(s));
}

DETOUR_HOOKABLE(NewtonCollision*, NewtonCreateCompoundCollision,
                (const NewtonWorld* world, int count, NewtonCollision* const collisionPrimitiveArray[]),
                (world, count, collisionPrimitiveArray)) {
  NewtonWorld* w = AsWorld(world);
  if (!w || !collisionPrimitiveArray || count < 1 || count > kMaxCompoundParts) return nullptr;
  newton::ShapeData s;
  s.kind = newton::ShapeKind::kCompound;
  for (int i = 0; i < count; ++i) {
    NewtonCollision* part = AsCollision(collisionPrimitiveArray[i]);
    // One bad part refuses the whole compound. So far only pointers have been gathered, so there
    // is nothing to undo. Parts must share the world, because a world takes its collisions with it
    // when it is destroyed.
    if (!part || part->world != w) return nullptr;
    s.parts.push_back(part);
  }
  // The compound itself gets the default frame; placement comes from the offsets of its parts.
  return newton::NewCollision(w, Frame{}, std::move(s));
}

void NewtonReleaseCollision(const NewtonWorld* world, const NewtonCollision* collision) {
  NewtonCollision* c = AsCollision(collision);
  // Gives up one reference without a record of whose it was. The creator has one to give, so it
  // should release once: another call would spend a reference that a body or compound relies on.
  if (c && c->world == world) newton::ReleaseReference(c);
}

DETOUR_HOOKABLE(void, NewtonConvexCollisionCalculateInertialMatrix,
                (const NewtonCollision* collision, dFloat* inertia, dFloat* origin),
                (collision, inertia, origin)) {
  NewtonCollision* c = AsCollision(collision);
  // The shape's offset goes into the calculation, so the results are in the body frame and not the
  // shape's own.
  const newton::MassProperties m = c ? newton::ShapeMass(c->shape, c->offset) : newton::MassProperties{};
  // Only the diagonal goes out; for a shape set at an angle the products of inertia are lost here.
  if (inertia) Store3({m.inertia[0][0], m.inertia[1][1], m.inertia[2][2]}, inertia);
  if (origin) Store3(m.centre, origin);
}

// ---- Bodies -----------------------------------------------------------------

DETOUR_HOOKABLE(NewtonBody*, NewtonCreateBody, (const NewtonWorld* world, const NewtonCollision* collision),
                (world, collision)) {
  NewtonWorld* w = AsWorld(world);
  NewtonCollision* c = AsCollision(collision);
  // A collision of another world is refused: it would vanish with that world while this body still
  // used it.
  if (!w || !c || c->world != w) return nullptr;
  return newton::CreateBody(w, c);
}

DETOUR_HOOKABLE(void, NewtonDestroyBody, (const NewtonWorld* world, const NewtonBody* body), (world, body)) {
  if (NewtonBody* b = BodyOf(world, body)) newton::DestroyBody(b);
}

NewtonWorld* NewtonBodyGetWorld(const NewtonBody* body) {
  NewtonBody* b = AsBody(body);
  return b ? b->world : nullptr;
}

NewtonCollision* NewtonBodyGetCollision(const NewtonBody* body) {
  NewtonBody* b = AsBody(body);
  return b ? b->collision : nullptr;
}

void NewtonBodySetUserData(const NewtonBody* body, void* userData) {
  if (NewtonBody* b = AsBody(body)) b->userData = userData;
}

void* NewtonBodyGetUserData(const NewtonBody* body) {
  NewtonBody* b = AsBody(body);
  return b ? b->userData : nullptr;
}

void NewtonBodySetForceAndTorqueCallback(const NewtonBody* body, NewtonApplyForceAndTorque callback) {
  if (NewtonBody* b = AsBody(body)) b->forceCallback = callback;
}

DETOUR_HOOKABLE(void, NewtonBodySetMaterialGroupID, (const NewtonBody* body, int id), (body, id)) {
  NewtonBody* b = AsBody(body);
  // Group numbers count per world, so the id is checked against the body's own. An unknown id
  // leaves the old group in place.
  if (b && newton::ValidGroup(b->world, id)) b->group = id;
}

DETOUR_HOOKABLE(int, NewtonBodyGetMaterialGroupID, (const NewtonBody* body), (body)) {
  NewtonBody* b = AsBody(body);
  // 0 is also the default group, so a dead handle looks like a body that was never given a group.
  return b ? b->group : 0;
}

DETOUR_HOOKABLE(void, NewtonBodySetMassMatrix, (const NewtonBody* body, dFloat mass, dFloat Ixx, dFloat Iyy, dFloat Izz),
                (body, mass, Ixx, Iyy, Izz)) {
  NewtonBody* b = AsBody(body);
  const float v[4] = {mass, Ixx, Iyy, Izz};
  // All four values are checked together, so mass and inertia change as a set or not at all.
  if (!b || !Finite(v, 4)) return;
  b->mass = mass;
  b->inertia[0] = Ixx;
  b->inertia[1] = Iyy;
  b->inertia[2] = Izz;
}

DETOUR_HOOKABLE(void, NewtonBodyGetMassMatrix, (const NewtonBody* body, dFloat* mass, dFloat* Ixx, dFloat* Iyy, dFloat* Izz),
                (body, mass, Ixx, Iyy, Izz)) {
  NewtonBody* b = AsBody(body);
  if (mass) *mass = b ? b->mass : 0.0f;
  if (Ixx) *Ixx = b ? b->inertia[0] : 0.0f;
  if (Iyy) *Iyy = b ? b->inertia[1] : 0.0f;
  if (Izz) *Izz = b ? b->inertia[2] : 0.0f;
}

DETOUR_HOOKABLE(void, NewtonBodySetMatrix, (const NewtonBody* body, const dFloat* matrix), (body, matrix)) {
  NewtonBody* b = AsBody(body);
  // Copied as given, with no attempt to square up the axes. Velocity and spin are not touched: a
  // moving body goes on moving from its new place.
  if (b && Finite(matrix, 16)) std::memcpy(b->matrix, matrix, sizeof b->matrix);
}

DETOUR_HOOKABLE(void, NewtonBodyGetMatrix, (const NewtonBody* body, dFloat* matrix), (body, matrix)) {
  NewtonBody* b = AsBody(body);
  if (!matrix) return;
  // Without a body all 16 floats become 0, which is not the identity matrix: points mapped through
  // it collapse to the origin.
  if (b)
    std::memcpy(matrix, b->matrix, sizeof b->matrix);
  else
    std::memset(matrix, 0, 16 * sizeof(float));
}

DETOUR_HOOKABLE(void, NewtonBodySetVelocity, (const NewtonBody* body, const dFloat* velocity), (body, velocity)) {
  NewtonBody* b = AsBody(body);
  // Does not wake a frozen body; that takes NewtonWorldUnfreezeBody.
  if (b && Finite(velocity, 3)) std::memcpy(b->velocity, velocity, sizeof b->velocity);
}

DETOUR_HOOKABLE(void, NewtonBodyGetVelocity, (const NewtonBody* body, dFloat* velocity), (body, velocity)) {
  NewtonBody* b = AsBody(body);
  if (velocity) Store3(b ? Load3(b->velocity) : Vec3{}, velocity);
}

DETOUR_HOOKABLE(void, NewtonBodySetOmega, (const NewtonBody* body, const dFloat* omega), (body, omega)) {
  NewtonBody* b = AsBody(body);
  if (b && Finite(omega, 3)) std::memcpy(b->omega, omega, sizeof b->omega);
}

DETOUR_HOOKABLE(void, NewtonBodyGetOmega, (const NewtonBody* body, dFloat* omega), (body, omega)) {
  NewtonBody* b = AsBody(body);
  if (omega) Store3(b ? Load3(b->omega) : Vec3{}, omega);
}

DETOUR_HOOKABLE(void, NewtonBodySetLinearDamping, (const NewtonBody* body, dFloat linearDamp), (body, linearDamp)) {
  NewtonBody* b = AsBody(body);
  // No upper bound is applied. At 0.1 a step of 0.01 s keeps 0.999 of the velocity; with steps of
  // at most 1/20 s the factor stays above 0 for any damping below 20.
  if (b && Finite(linearDamp)) b->linearDamping = std::max(0.0f, linearDamp);
}

dFloat NewtonBodyGetLinearDamping(const NewtonBody* body) {
  NewtonBody* b = AsBody(body);
  return b ? b->linearDamping : 0.0f;
}

DETOUR_HOOKABLE(void, NewtonBodySetAngularDamping, (const NewtonBody* body, const dFloat* angularDamp),
                (body, angularDamp)) {
  NewtonBody* b = AsBody(body);
  if (!b || !Finite(angularDamp, 3)) return;
  for (int i = 0; i < 3; ++i) b->angularDamping[i] = std::max(0.0f, angularDamp[i]);
}

void NewtonBodyGetAngularDamping(const NewtonBody* body, dFloat* angularDamp) {
  NewtonBody* b = AsBody(body);
  if (angularDamp) Store3(b ? Load3(b->angularDamping) : Vec3{}, angularDamp);
}

DETOUR_HOOKABLE(void, NewtonBodySetForce, (const NewtonBody* body, const dFloat* force), (body, force)) {
  // Replaces what was set or added earlier in this force phase, so a Set after an Add discards the
  // Add.
  if (NewtonBody* b = ForceTarget(body, force)) std::memcpy(b->force, force, sizeof b->force);
}

DETOUR_HOOKABLE(void, NewtonBodyAddForce, (const NewtonBody* body, const dFloat* force), (body, force)) {
  if (NewtonBody* b = ForceTarget(body, force))
    for (int i = 0; i < 3; ++i) b->force[i] += force[i];
}

void NewtonBodySetTorque(const NewtonBody* body, const dFloat* torque) {
  if (NewtonBody* b = ForceTarget(body, torque)) std::memcpy(b->torque, torque, sizeof b->torque);
}

void NewtonBodyAddTorque(const NewtonBody* body, const dFloat* torque) {
  // Forces carry no point of attack and make no torque by themselves: one that acts off the centre
  // needs its torque added here too.
  if (NewtonBody* b = ForceTarget(body, torque))
    for (int i = 0; i < 3; ++i) b->torque[i] += torque[i];
}

void NewtonBodyGetForce(const NewtonBody* body, dFloat* force) {
  NewtonBody* b = AsBody(body);
  if (force) Store3(b ? Load3(b->force) : Vec3{}, force);
}

void NewtonBodyGetTorque(const NewtonBody* body, dFloat* torque) {
  NewtonBody* b = AsBody(body);
  if (torque) Store3(b ? Load3(b->torque) : Vec3{}, torque);
}

DETOUR_HOOKABLE(void, NewtonAddBodyImpulse, (const NewtonBody* body, const dFloat* pointDeltaVeloc, const dFloat* pointPosit),
                (body, pointDeltaVeloc, pointPosit)) {
  NewtonBody* b = AsBody(body);
  if (!b || !Finite(pointDeltaVeloc, 3) || !Finite(pointPosit, 3)) return;
  const double inverseMass = newton::InverseMass(b);
  const Vec3 dv = Load3(pointDeltaVeloc);
  const double speed = Length(dv);
  // A static body cannot be moved, and a zero change has no direction; going on would divide by
  // zero in either case.
  if (inverseMass == 0 || speed == 0) return;
  // The impulse along dv that changes the point's speed along dv by |dv|.
  const Frame f = newton::BodyFrame(b);
  const Vec3 n = dv * (1.0 / speed);
  // `arm` is the torque of a unit impulse along n at the point, and `turn` the spin that torque
  // gives the body.
  const Vec3 arm = Cross(Load3(pointPosit) - f.origin, n);
  const Vec3 turn = newton::InverseInertiaTimes(b, f, arm);
  // With inverse mass 0.5, inverse inertia 0.5, a point 1 along x and dv of 3 along y: arm is 1
  // and turn 0.5 about z, so the impulse is 3 / (0.5 + 0.5) = 3. The body gains 1.5 in speed and
  // 1.5 in spin, and the point gets 1.5 + 1.5 = 3.
  const double impulse = speed / (inverseMass + Dot(arm, turn));
  Store3(Load3(b->velocity) + n * (impulse * inverseMass), b->velocity);
  Store3(Load3(b->omega) + turn * impulse, b->omega);
}

DETOUR_HOOKABLE(void, NewtonBodyGetAABB, (const NewtonBody* body, dFloat* p0, dFloat* p1), (body, p0, p1)) {
  NewtonBody* b = AsBody(body);
  Vec3 lo, hi;
  if (b) newton::BodyBox(b, lo, hi);
  if (p0) Store3(lo, p0);
  if (p1) Store3(hi, p1);
}

int NewtonBodyGetFreezeState(const NewtonBody* body) {
  NewtonBody* b = AsBody(body);
  // Gives 0 for a dead handle as well as for an awake body.
  return b && b->frozen ? 1 : 0;
}

// ---- Joints -----------------------------------------------------------------

DETOUR_HOOKABLE(void, NewtonDestroyJoint, (const NewtonWorld* world, const NewtonJoint* joint), (world, joint)) {
  NewtonJoint* j = AsJoint(joint);
  if (j && j->world == world) newton::DestroyJoint(j);
}

DETOUR_HOOKABLE(void*, NewtonJointGetUserData, (const NewtonJoint* joint), (joint)) {
  NewtonJoint* j = AsJoint(joint);
  return j ? j->userData : nullptr;
}

void NewtonJointSetUserData(const NewtonJoint* joint, void* userData) {
  if (NewtonJoint* j = AsJoint(joint)) j->userData = userData;
}

DETOUR_HOOKABLE(NewtonJoint*, NewtonConstraintCreateUserJoint,
                (const NewtonWorld* world, int maxDOF, NewtonUserBilateralCallBack submitConstraints,
                 const NewtonBody* childBody, const NewtonBody* parentBody),
                (world, maxDOF, submitConstraints, childBody, parentBody)) {
  NewtonWorld* w = AsWorld(world);
  NewtonBody* child = BodyOf(world, childBody);
  NewtonBody* parent = BodyOf(world, parentBody);
  // `parent` is null both for the world and for a bad handle; looking at parentBody tells them
  // apart, so a stale parent is refused and does not quietly tie the child to the world. A body
  // cannot be joined to itself.
  if (!w || !child || (parentBody && !parent) || parent == child || maxDOF < 1 || maxDOF > kMaxJointRows)
    return nullptr;
  NewtonJoint* j = newton::CreateJoint(w, newton::JointKind::kUser, child, parent);
  if (!j) return nullptr;
  j->maxRows = maxDOF;
  j->callback = submitConstraints;
  return j;
}

DETOUR_HOOKABLE(void, NewtonUserJointAddLinearRow,
                (const NewtonJoint* joint, const dFloat* pivot0, const dFloat* pivot1, const dFloat* dir),
                (joint, pivot0, pivot1, dir)) {
  NewtonJoint* j = RowJoint(joint);
  if (!j || !Finite(pivot0, 3) || !Finite(pivot1, 3) || !Finite(dir, 3) || Length(Load3(dir)) == 0) return;
  const Vec3 d = newton::Normalized(Load3(dir), Vec3{1, 0, 0});
  const Vec3 p0 = Load3(pivot0), p1 = Load3(pivot1);
  newton::JointRow row;
  row.linA = d;
  // The speed of pivot0 along d is d.(v + omega x r), which equals d.v + (r x d).omega; hence r x
  // d as the factor for the spin.
  row.angA = Cross(p0 - newton::BodyFrame(j->child).origin, d);
  // The parent has the opposite sign because the row measures child relative to parent. For a
  // joint to the world these parts keep their defaults, and RowSpeed does not read them.
  if (j->parent) {
    row.linB = -d;
    row.angB = -Cross(p1 - newton::BodyFrame(j->parent).origin, d);
  }
  // Positive when the child has to move along +d: pivot0 at x = 1, pivot1 at x = 1.2 and d along x
  // give 0.2.
  row.error = Dot(p1 - p0, d);
  // Needs the row's vectors, so it comes after they are filled and before the row is copied into
  // the list.
  row.startSpeed = RowSpeed(j, row);
  j->rows.push_back(row);
}

DETOUR_HOOKABLE(void, NewtonUserJointAddAngularRow, (const NewtonJoint* joint, dFloat relativeAngle, const dFloat* dir),
                (joint, relativeAngle, dir)) {
  NewtonJoint* j = RowJoint(joint);
  if (!j || !Finite(relativeAngle) || !Finite(dir, 3) || Length(Load3(dir)) == 0) return;
  const Vec3 d = newton::Normalized(Load3(dir), Vec3{1, 0, 0});
  newton::JointRow row;
  // The linear parts keep their defaults, so the row acts on spin alone. An angle of 0 leaves no
  // error to close and only holds the relative spin.
  row.angA = d;
  if (j->parent) row.angB = -d;
  row.error = relativeAngle;
  row.startSpeed = RowSpeed(j, row);
  j->rows.push_back(row);
}

DETOUR_HOOKABLE(void, NewtonUserJointSetRowMinimumFriction, (const NewtonJoint* joint, dFloat friction), (joint, friction)) {
  newton::JointRow* row = LastRow(joint);
  // The bound is signed: a row that may push 50 either way needs -50 here and 50 as its maximum.
  // The two are not compared with each other.
  if (row && Finite(friction)) row->minForce = friction;
}

DETOUR_HOOKABLE(void, NewtonUserJointSetRowMaximumFriction, (const NewtonJoint* joint, dFloat friction), (joint, friction)) {
  newton::JointRow* row = LastRow(joint);
  if (row && Finite(friction)) row->maxForce = friction;
}

DETOUR_HOOKABLE(void, NewtonUserJointSetRowAcceleration, (const NewtonJoint* joint, dFloat acceleration),
                (joint, acceleration)) {
  newton::JointRow* row = LastRow(joint);
  if (!row || !Finite(acceleration)) return;
  // The flag is needed because 0 is a valid request: zero acceleration is not the same as leaving
  // the row to close its error.
  row->hasAcceleration = true;
  row->acceleration = acceleration;
}

DETOUR_HOOKABLE(void, NewtonUserJointSetRowStiffness, (const NewtonJoint* joint, dFloat stiffness), (joint, stiffness)) {
  newton::JointRow* row = LastRow(joint);
  // With an error of 0.2, the default of 0.9 aims to close 0.18 in a step; 0 leaves the error as
  // it is.
  if (row && Finite(stiffness)) row->stiffness = std::clamp(stiffness, 0.0f, 1.0f);
}

DETOUR_HOOKABLE(NewtonJoint*, NewtonConstraintCreateSlider,
                (const NewtonWorld* world, const dFloat* pivotPoint, const dFloat* pinDir,
                 const NewtonBody* childBody, const NewtonBody* parentBody),
                (world, pivotPoint, pinDir, childBody, parentBody)) {
  NewtonWorld* w = AsWorld(world);
  NewtonBody* child = BodyOf(world, childBody);
  NewtonBody* parent = BodyOf(world, parentBody);
  if (!w || !child || (parentBody && !parent) || parent == child || !Finite(pivotPoint, 3) ||
      !Finite(pinDir, 3) || Length(Load3(pinDir)) == 0)
    return nullptr;
  NewtonJoint* j = newton::CreateJoint(w, newton::JointKind::kSlider, child, parent);
  if (!j) return nullptr;
  j->maxRows = 6;
  const Frame c = newton::BodyFrame(child);
  const Frame p = parent ? newton::BodyFrame(parent) : Frame{};
  const Vec3 pivot = Load3(pivotPoint);
  // The one world point is stored in each body's own frame, so each copy moves with its body. For
  // an unturned child at x = 2 and a pivot at x = 3 the child's copy is (1, 0, 0).
  j->sliderPivotChild = c.Untransform(pivot);
  j->sliderPivotParent = p.Untransform(pivot);
  j->sliderPin = newton::Normalized(p.Unrotate(Load3(pinDir)), Vec3{1, 0, 0});
  // The child's axes as the parent sees them now: the relative orientation that the slider is to
  // keep.
  for (int i = 0; i < 3; ++i) j->sliderAxes[i] = p.Unrotate(c.axis[i]);
  return j;
}

void NewtonSliderSetUserCallback(const NewtonJoint* slider, NewtonSliderCallBack callback) {
  NewtonJoint* j = AsJoint(slider);
  // A user joint is left alone, as its own callback is set when it is created.
  if (j && j->kind == newton::JointKind::kSlider) j->sliderCallback = callback;
}

dFloat NewtonSliderGetJointPosit(const NewtonJoint* slider) {
  NewtonJoint* j = AsJoint(slider);
  if (!j || j->kind != newton::JointKind::kSlider) return 0.0f;
  double position, speed;
  SliderState(j, position, speed);
  return static_cast<dFloat>(position);
}

dFloat NewtonSliderGetJointVeloc(const NewtonJoint* slider) {
  NewtonJoint* j = AsJoint(slider);
  if (!j || j->kind != newton::JointKind::kSlider) return 0.0f;
  double position, speed;
  SliderState(j, position, speed);
  return static_cast<dFloat>(speed);
}

dFloat NewtonSliderCalculateStopAccel(const NewtonJoint* slider, const NewtonHingeSliderUpdateDesc* desc,
                                      dFloat position) {
  NewtonJoint* j = AsJoint(slider);
  // The slider fields are filled only by NewtonConstraintCreateSlider, so other kinds are turned
  // away before SliderState reads them. Writing the test as !(m_timestep > 0) refuses a NaN along
  // with zero and negative steps.
  if (!j || j->kind != newton::JointKind::kSlider || !desc || !(desc->m_timestep > 0)) return 0.0f;
  double now, speed;
  SliderState(j, now, speed);
  const double dt = desc->m_timestep;
  // The speed needed to arrive in one step, less the present speed, spread over that step. From
  // 0.1 to 0.2 at speed 4 with dt 0.01: (10 - 4) / 0.01 = 600, which raises the speed to 10 and
  // covers the missing 0.1.
  return static_cast<dFloat>(((position - now) / dt - speed) / dt);
}
