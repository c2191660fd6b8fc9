// Records: creation, lookup from handles, destruction. Bodies live in the
// host-memory arena, since the host keeps their 32-bit handles in its own
// memory; worlds, collisions and joints live on the heap, listed in a registry
// so that a handle is only ever followed once it is known to be live. A
// record destroyed while the world is calling out (a callback destroying a
// body) leaves the registry at once and is freed when the call returns.
#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "newton_stand_in.h"
#include "records.h"
#include "win/hostmem.h"

namespace newton {
namespace {

// Off only for a benchmark that trusts its handles (newton_stand_in.h).
bool g_checkHandles = true;

// Live heap records, by address (looked up, never iterated).
std::set<const void*>& Live() {
  static auto* live = new std::set<const void*>;  // outlives static teardown
  return *live;
}

template <typename T>
T* NewHeapRecord() {
  T* r = new T();
  Live().insert(r);
  return r;
}

template <typename T>
void FreeHeapRecord(T* r) {
  Live().erase(r);
  delete r;
}

template <typename T>
T* LiveRecord(const T* p, uint32_t magic) {
  if (!g_checkHandles) return const_cast<T*>(p);
  if (!p || !Live().count(p)) return nullptr;
  return p->magic == magic ? const_cast<T*>(p) : nullptr;
}

NewtonBody* NewBodyRecord() {
  const hostmem::Handle h = hostmem::Alloc(sizeof(NewtonBody));
  void* at = h ? hostmem::Address(h) : nullptr;
  return at ? new (at) NewtonBody() : nullptr;
}

void FreeBodyRecord(NewtonBody* body) { hostmem::Free(hostmem::HandleOf(body)); }

template <typename T>
void Erase(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

void FreeBody(NewtonBody* body) {
  NewtonCollision* collision = body->collision;
  FreeBodyRecord(body);
  ReleaseReference(collision);
}

}  // namespace

NewtonWorld* AsWorld(const NewtonWorld* w) { return LiveRecord(w, kWorldMagic); }
NewtonCollision* AsCollision(const NewtonCollision* c) { return LiveRecord(c, kCollisionMagic); }
NewtonJoint* AsJoint(const NewtonJoint* j) { return LiveRecord(j, kJointMagic); }

NewtonBody* AsBody(const NewtonBody* b) {
  if (!g_checkHandles) return const_cast<NewtonBody*>(b);
  if (!b) return nullptr;
  const hostmem::Handle h = hostmem::HandleOf(b);
  if (!h || !hostmem::Valid(h, 0, sizeof(NewtonBody))) return nullptr;
  uint32_t m;
  std::memcpy(&m, b, sizeof m);  // freed arena blocks read as zeros
  return m == kBodyMagic ? const_cast<NewtonBody*>(b) : nullptr;
}

NewtonMaterial* AsMaterial(const NewtonMaterial* m) {
  if (!g_checkHandles) return const_cast<NewtonMaterial*>(m);
  return m && Live().count(m) ? const_cast<NewtonMaterial*>(m) : nullptr;
}

bool ValidGroup(const NewtonWorld* world, int id) { return id >= 0 && id < world->groupCount; }

MaterialPair& PairOf(NewtonWorld* world, int id0, int id1) {
  const auto key = std::make_pair(std::min(id0, id1), std::max(id0, id1));
  auto it = world->pairs.find(key);
  if (it == world->pairs.end()) {
    MaterialPair pair;
    pair.id0 = key.first;
    pair.id1 = key.second;
    it = world->pairs.emplace(key, pair).first;
  }
  return it->second;
}

NewtonWorld* CreateWorld() {
  NewtonWorld* w = NewHeapRecord<NewtonWorld>();
  Live().insert(&w->material);
  w->magic = kWorldMagic;
  w->nextSerial = 1;
  w->groupCount = 1;
  w->boxMin = {-100, -100, -100};
  w->boxMax = {100, 100, 100};
  w->phase = Phase::kIdle;
  w->material.world = w;
  return w;
}

void DestroyWorld(NewtonWorld* world) {
  if (world->busy > 0) {
    world->destroyPending = true;
    return;
  }
  world->magic = 0;
  for (NewtonJoint* j : world->joints) FreeHeapRecord(j);
  world->joints.clear();
  for (NewtonBody* b : world->bodies) FreeBodyRecord(b);
  world->bodies.clear();
  // Compounds hold their parts, so free without following references.
  for (NewtonCollision* c : world->collisions) FreeHeapRecord(c);
  world->collisions.clear();
  Live().erase(&world->material);
  FreeHeapRecord(world);
}

NewtonCollision* NewCollision(NewtonWorld* world, const Frame& offset, ShapeData&& shape) {
  NewtonCollision* c = NewHeapRecord<NewtonCollision>();
  c->magic = kCollisionMagic;
  c->world = world;
  c->references = 1;
  c->offset = offset;
  c->shape = std::move(shape);
  for (NewtonCollision* part : c->shape.parts) AddReference(part);
  world->collisions.push_back(c);
  return c;
}

void AddReference(NewtonCollision* c) { ++c->references; }

void ReleaseReference(NewtonCollision* c) {
  if (--c->references > 0) return;
  Erase(c->world->collisions, c);
  std::vector<NewtonCollision*> parts = c->shape.parts;
  FreeHeapRecord(c);
  for (NewtonCollision* part : parts) ReleaseReference(part);
}

NewtonBody* CreateBody(NewtonWorld* world, NewtonCollision* collision) {
  NewtonBody* b = NewBodyRecord();
  if (!b) return nullptr;
  b->magic = kBodyMagic;
  b->serial = world->nextSerial++;
  b->world = world;
  b->collision = collision;
  AddReference(collision);
  for (int i = 0; i < 16; ++i) b->matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  b->linearDamping = 0.1f;
  for (float& d : b->angularDamping) d = 0.1f;
  world->bodies.push_back(b);
  return b;
}

void DestroyBody(NewtonBody* body) {
  NewtonWorld* world = body->world;
  std::vector<NewtonJoint*> attached;
  for (NewtonJoint* j : world->joints)
    if (j->child == body || j->parent == body) attached.push_back(j);
  for (NewtonJoint* j : attached) DestroyJoint(j);
  body->magic = 0;
  Erase(world->bodies, body);
  if (world->busy > 0)
    world->doomedBodies.push_back(body);
  else
    FreeBody(body);
}

NewtonJoint* CreateJoint(NewtonWorld* world, JointKind kind, NewtonBody* child, NewtonBody* parent) {
  NewtonJoint* j = NewHeapRecord<NewtonJoint>();
  j->magic = kJointMagic;
  j->serial = world->nextSerial++;
  j->world = world;
  j->kind = kind;
  j->child = child;
  j->parent = parent;
  world->joints.push_back(j);
  return j;
}

void DestroyJoint(NewtonJoint* joint) {
  NewtonWorld* world = joint->world;
  joint->magic = 0;
  Live().erase(joint);
  Erase(world->joints, joint);
  if (world->currentJoint == joint) world->currentJoint = nullptr;
  if (world->busy > 0)
    world->doomedJoints.push_back(joint);
  else
    FreeHeapRecord(joint);
}

void Settle(NewtonWorld* world) {
  if (world->busy > 0) return;
  for (NewtonJoint* j : world->doomedJoints) FreeHeapRecord(j);
  world->doomedJoints.clear();
  for (NewtonBody* b : world->doomedBodies) FreeBody(b);
  world->doomedBodies.clear();
  if (world->destroyPending) DestroyWorld(world);
}

Frame BodyFrame(const NewtonBody* body) { return Frame::FromMatrix(body->matrix); }

void BodyBox(const NewtonBody* body, Vec3& lo, Vec3& hi) {
  const NewtonCollision* c = body->collision;
  ShapeBox(c->shape, c->offset.In(BodyFrame(body)), lo, hi);
}

double InverseMass(const NewtonBody* body) {
  return body->mass > 0 && !body->frozen ? 1.0 / body->mass : 0.0;
}

Vec3 InverseInertiaTimes(const NewtonBody* body, const Frame& frame, Vec3 v) {
  if (!(body->mass > 0) || body->frozen) return {};
  Vec3 out;
  for (int i = 0; i < 3; ++i)
    if (body->inertia[i] > 0) out += frame.axis[i] * (Dot(frame.axis[i], v) / body->inertia[i]);
  return out;
}

}  // namespace newton

void NewtonStandInCheckHandles(int on) { newton::g_checkHandles = on != 0; }
