// One NewtonUpdate: force callbacks, joint callbacks, velocities, contacts and
// their callbacks, a sequential-impulse solve, positions, freezing. The order
// of everything follows body and joint creation, and the iteration count is
// fixed, so a world replays bit for bit.
#include <algorithm>
#include <cmath>

#include "records.h"

namespace newton {
namespace {

constexpr int kIterations = 12;
// Contacts this close (relative to the sphere's radius) already count, and
// this much overlap is left alone so a resting contact stays found.
constexpr double kSkinShare = 1e-3;
constexpr double kSlopShare = 5e-3;

bool Alive(const NewtonBody* b) { return b && b->magic == kBodyMagic; }
bool Awake(const NewtonBody* b) { return Alive(b) && !b->frozen; }
bool Dynamic(const NewtonBody* b) { return Awake(b) && b->mass > 0; }

bool IsSphere(const NewtonBody* b) { return b->collision->shape.kind == ShapeKind::kSphere; }

// ---- Rows ---------------------------------------------------------------

Vec3 PointVelocity(const NewtonBody* b, Vec3 point) {
  return b->work.velocity + Cross(b->work.omega, point - b->work.frame.origin);
}

double RowSpeed(const Row& r, const NewtonBody* a, const NewtonBody* b) {
  double s = Dot(r.linA, a->work.velocity) + Dot(r.angA, a->work.omega);
  if (b) s += Dot(r.linB, b->work.velocity) + Dot(r.angB, b->work.omega);
  return s;
}

void PrepareRow(Row& r, const NewtonBody* a, const NewtonBody* b) {
  double k = a->work.inverseMass * Dot(r.linA, r.linA) +
             Dot(r.angA, InverseInertiaTimes(a, a->work.frame, r.angA));
  if (b)
    k += b->work.inverseMass * Dot(r.linB, r.linB) +
         Dot(r.angB, InverseInertiaTimes(b, b->work.frame, r.angB));
  r.mass = k > 1e-12 ? 1.0 / k : 0.0;
  r.impulse = 0;
}

void ApplyImpulse(const Row& r, NewtonBody* a, NewtonBody* b, double lambda) {
  a->work.velocity += r.linA * (a->work.inverseMass * lambda);
  a->work.omega += InverseInertiaTimes(a, a->work.frame, r.angA) * lambda;
  if (b) {
    b->work.velocity += r.linB * (b->work.inverseMass * lambda);
    b->work.omega += InverseInertiaTimes(b, b->work.frame, r.angB) * lambda;
  }
}

void SolveRow(Row& r, NewtonBody* a, NewtonBody* b) {
  if (r.mass == 0) return;
  const double wanted = (r.target - RowSpeed(r, a, b)) * r.mass;
  const double total = std::clamp(r.impulse + wanted, r.lo, r.hi);
  const double delta = total - r.impulse;
  r.impulse = total;
  ApplyImpulse(r, a, b, delta);
}

// ---- Sliders ------------------------------------------------------------

Frame ParentFrame(const NewtonJoint* j) { return j->parent ? BodyFrame(j->parent) : Frame{}; }

void AddSliderRow(NewtonJoint* j, Vec3 linear, Vec3 pc, Vec3 pp, const Frame& c, const Frame& p) {
  JointRow row;
  row.linA = linear;
  row.angA = Cross(pc - c.origin, linear);
  if (j->parent) {
    row.linB = -linear;
    row.angB = -Cross(pp - p.origin, linear);
  }
  row.error = Dot(pp - pc, linear);
  j->rows.push_back(row);
}

void AddSliderAngle(NewtonJoint* j, Vec3 dir, double angle) {
  JointRow row;
  row.angA = dir;
  if (j->parent) row.angB = -dir;
  row.error = angle;
  j->rows.push_back(row);
}

double SliderRowSpeed(const NewtonJoint* j, const JointRow& row) {
  double s = Dot(row.linA, Load3(j->child->velocity)) + Dot(row.angA, Load3(j->child->omega));
  if (j->parent)
    s += Dot(row.linB, Load3(j->parent->velocity)) + Dot(row.angB, Load3(j->parent->omega));
  return s;
}

void BuildSliderRows(NewtonWorld* world, NewtonJoint* j) {
  const Frame c = BodyFrame(j->child), p = ParentFrame(j);
  const Vec3 pc = c.Transform(j->sliderPivotChild), pp = p.Transform(j->sliderPivotParent);
  const Vec3 pin = Normalized(p.Rotate(j->sliderPin), Vec3{1, 0, 0});
  const Vec3 u = Perpendicular(pin), v = Cross(pin, u);
  AddSliderRow(j, u, pc, pp, c, p);
  AddSliderRow(j, v, pc, pp, c, p);
  Vec3 turn;  // small rotation that brings the child's axes to where they belong
  for (int i = 0; i < 3; ++i) turn += Cross(c.axis[i], p.Rotate(j->sliderAxes[i])) * 0.5;
  AddSliderAngle(j, {1, 0, 0}, turn.x);
  AddSliderAngle(j, {0, 1, 0}, turn.y);
  AddSliderAngle(j, {0, 0, 1}, turn.z);
  for (JointRow& row : j->rows) row.startSpeed = SliderRowSpeed(j, row);
  if (!j->sliderCallback) return;
  NewtonHingeSliderUpdateDesc desc{0.0f, -1e30f, 1e30f, static_cast<float>(world->timestep)};
  if (!j->sliderCallback(j, &desc) || !Alive(j->child) || j->magic != kJointMagic) return;
  JointRow row;
  row.linA = pin;
  row.angA = Cross(pc - c.origin, pin);
  if (j->parent) {
    row.linB = -pin;
    row.angB = -Cross(pp - p.origin, pin);
  }
  row.startSpeed = SliderRowSpeed(j, row);
  row.hasAcceleration = true;
  row.acceleration = desc.m_accel;
  row.minForce = desc.m_minFriction;
  row.maxForce = desc.m_maxFriction;
  j->rows.push_back(row);
}

// ---- Contacts -----------------------------------------------------------

// Where a contact lies relative to a body's origin. A swept contact lies where
// the sphere meets the other shape, so the sphere's arm starts from where the
// sphere is then.
Vec3 Arm(const NewtonContact& c, const NewtonBody* b) {
  Vec3 arm = c.position - b->work.frame.origin;
  if (b == c.sphere) arm -= c.sphereShift;
  return arm;
}
Vec3 ContactVelocity(const NewtonContact& c, const NewtonBody* b) {
  return b->work.velocity + Cross(b->work.omega, Arm(c, b));
}
Vec3 StartContactVelocity(const NewtonContact& c, const NewtonBody* b) {
  return b->work.startVelocity + Cross(b->work.startOmega, Arm(c, b));
}

// The contacts of one pair of bodies: a run of the step's contact list.
struct PairHit {
  NewtonBody* body0;
  NewtonBody* body1;
  MaterialPair* pair;
  std::size_t first, count;
  NewtonBody* sphere;
  double sweep;  // -1: touching at the start
};

bool BoxesOverlap(const Vec3& alo, const Vec3& ahi, const Vec3& blo, const Vec3& bhi, double margin) {
  for (int k = 0; k < 3; ++k)
    if (alo[k] > bhi[k] + margin || blo[k] > ahi[k] + margin) return false;
  return true;
}

double SphereRadius(const NewtonBody* b) {
  const Vec3 r = b->collision->shape.radii;
  return std::max(r.x, std::max(r.y, r.z));
}

// Far enough that every shape reports its nearest point.
constexpr double kFar = 1e30;
constexpr int kAdvances = 32;
constexpr int kBisections = 30;

// The distance from the sphere's surface to the shape (< 0: overlap).
double Gap(Vec3 centre, double radius, const NewtonCollision* other, const Frame& place,
           std::vector<ShapeContact>& scratch) {
  scratch.clear();
  SphereContacts(centre, radius, other->shape, place, kFar, scratch);
  double gap = kFar;
  for (const ShapeContact& c : scratch) gap = std::min(gap, -c.depth);
  return gap;
}

// The share (0..1) of `move` after which a sphere from `centre` comes within
// `touch` of the shape, or -1 when it stays clear. Advancing by the gap can
// never step over a shape, however thin; a path that closes in too slowly
// (grazing) is bisected when it ends touching.
double Sweep(Vec3 centre, Vec3 move, double radius, const NewtonCollision* other, const Frame& place,
             double touch, std::vector<ShapeContact>& scratch) {
  const double length = Length(move);
  if (!(length > 0)) return -1;
  double t = 0;
  for (int i = 0; i < kAdvances; ++i) {
    const double gap = Gap(centre + move * t, radius, other, place, scratch);
    if (gap <= touch) return t;
    t += gap / length;
    if (t > 1) return -1;
  }
  if (Gap(centre + move, radius, other, place, scratch) > touch) return -1;
  double lo = t, hi = 1;
  for (int i = 0; i < kBisections; ++i) {
    const double mid = 0.5 * (lo + hi);
    (Gap(centre + move * mid, radius, other, place, scratch) <= touch ? hi : lo) = mid;
  }
  return hi;
}

// Every sphere keeps only the first body its sweep meets: it cannot reach
// the ones behind within the step.
void KeepFirstSweeps(std::vector<NewtonContact>& contacts, std::vector<PairHit>& hits) {
  std::vector<NewtonContact> kept;
  std::vector<PairHit> keptHits;
  for (const PairHit& h : hits) {
    bool first = true;
    for (const PairHit& o : hits)
      if (&o != &h && h.sweep >= 0 && o.sweep >= 0 && o.sphere == h.sphere)
        first = first && (h.sweep < o.sweep || (h.sweep == o.sweep && &h < &o));
    if (!first) continue;
    keptHits.push_back(h);
    keptHits.back().first = kept.size();
    kept.insert(kept.end(), contacts.begin() + std::ptrdiff_t(h.first),
                contacts.begin() + std::ptrdiff_t(h.first + h.count));
  }
  contacts.swap(kept);
  hits.swap(keptHits);
}

void FindContacts(NewtonWorld* world, const std::vector<NewtonBody*>& bodies,
                  std::vector<NewtonContact>& contacts, std::vector<PairHit>& hits) {
  const double dt = world->timestep;
  std::vector<Vec3> lo(bodies.size()), hi(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i)
    if (Awake(bodies[i])) BodyBox(bodies[i], lo[i], hi[i]);
  std::vector<ShapeContact> found, scratch;
  bool swept = false;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    NewtonBody* a = bodies[i];
    if (!Awake(a)) continue;
    for (std::size_t k = i + 1; k < bodies.size(); ++k) {
      NewtonBody* b = bodies[k];
      if (!Awake(b) || (!(a->mass > 0) && !(b->mass > 0))) continue;
      if (!IsSphere(a) && !IsSphere(b)) continue;
      // Between two spheres the moving one plays the ball, so the contact
      // point lies on the other's surface.
      NewtonBody* sphere = IsSphere(a) && (a->mass > 0 || !IsSphere(b)) ? a : b;
      NewtonBody* other = sphere == a ? b : a;
      const double radius = SphereRadius(sphere);
      const double skin = kSkinShare * radius;
      const Vec3 centre = sphere->collision->offset.In(BodyFrame(sphere)).origin;
      // The sphere's motion over the step as seen from the other body (its
      // turning is left out).
      const Vec3 move = (sphere->work.velocity - PointVelocity(other, centre)) * dt;
      if (!BoxesOverlap(lo[i], hi[i], lo[k], hi[k], skin + Length(move))) continue;
      MaterialPair& pair = PairOf(world, a->group, b->group);
      if (!pair.collidable) continue;
      const Frame place = other->collision->offset.In(BodyFrame(other));
      found.clear();
      SphereContacts(centre, radius, other->collision->shape, place, skin, found);
      double sweep = -1;
      if (found.empty()) {
        sweep = Sweep(centre, move, radius, other->collision, place, skin, scratch);
        if (sweep < 0) continue;
        SphereContacts(centre + move * sweep, radius, other->collision->shape, place, skin, found);
        if (found.empty()) continue;
        swept = true;
      }
      // body0 is the body of the pair's first group (creation order within one group).
      NewtonBody* body0 = (a->group == b->group || a->group == pair.id0) ? a : b;
      NewtonBody* body1 = body0 == a ? b : a;
      hits.push_back({body0, body1, &pair, contacts.size(), found.size(), sphere, sweep});
      for (const ShapeContact& f : found) {
        NewtonContact c{};
        c.body0 = body0;
        c.body1 = body1;
        c.pair = &pair;
        c.position = f.position;
        c.normal = sphere == body0 ? f.normal : -f.normal;
        // Overlap along the normal at the step's start (a swept sphere is
        // still short of the shape then).
        c.depth = sweep >= 0 ? f.depth + Dot(move * sweep, f.normal) : f.depth;
        c.slop = kSlopShare * radius;
        c.sweep = sweep;
        if (sweep >= 0) {
          c.sphere = sphere;
          c.sphereShift = move * sweep;
        }
        const Vec3 rel = ContactVelocity(c, body0) - ContactVelocity(c, body1);
        c.approachSpeed = -Dot(rel, c.normal);
        contacts.push_back(c);
      }
    }
  }
  if (swept) KeepFirstSweeps(contacts, hits);
}

void TakeDefaults(NewtonContact& c) {
  const MaterialPair& p = *c.pair;
  c.enabled = true;
  c.elasticity = p.elasticity;
  c.softness = p.softness;
  for (int i = 0; i < 2; ++i) {
    c.staticFriction[i] = p.staticFriction;
    c.kineticFriction[i] = p.kineticFriction;
    c.friction[i] = true;
  }
}

// Begin, process per contact, end, for every pair with contacts.
void RunContactCallbacks(NewtonWorld* world, std::vector<NewtonContact>& contacts,
                         const std::vector<PairHit>& hits) {
  NewtonMaterial& material = world->material;
  for (const PairHit& hit : hits) {
    MaterialPair& pair = *hit.pair;
    material.pair = &pair;
    material.contact = nullptr;
    bool go = Alive(hit.body0) && Alive(hit.body1);
    if (go && pair.begin) go = pair.begin(&material, hit.body0, hit.body1) != 0;
    for (std::size_t i = hit.first; i < hit.first + hit.count; ++i) {
      NewtonContact& c = contacts[i];
      c.enabled = false;
      if (!go || !Alive(c.body0) || !Alive(c.body1)) continue;
      TakeDefaults(c);
      if (pair.process) {
        material.contact = &c;
        if (pair.process(&material, &c) <= 0) c.enabled = false;
        material.contact = nullptr;
      }
    }
    if (go && pair.end) pair.end(&material);
  }
  material.pair = nullptr;
  for (NewtonContact& c : contacts)
    if (!Awake(c.body0) || !Awake(c.body1)) c.enabled = false;
}

// When, within the step, a normal gap `gap` >= 0 closes that the step's
// motion closes: g(t) = gap + speed t + accel t^2 / 2 with g(dt) <= 0, so
// one root lies in [0, dt].
double MeetTime(double gap, double speed, double accel, double dt) {
  double lo = 0, hi = dt;
  for (int i = 0; i < kBisections; ++i) {
    const double mid = 0.5 * (lo + hi);
    (gap + speed * mid + 0.5 * accel * mid * mid > 0 ? lo : hi) = mid;
  }
  return hi;
}

// The normal row: no closing speed once the bodies meet, and a rebound
// where they strike. The step moves a body along the straight line of its
// end velocity, whose points lie on a parabola of constant acceleration; the
// rebound is taken at the parabola's impact and its end velocity is the one
// whose line continues the reflected parabola, so an elastic bounce neither
// gains nor loses height.
void PrepareContact(NewtonContact& c, double dt) {
  NewtonBody* a = c.body0;
  NewtonBody* b = c.body1;
  const Vec3 n = c.normal;
  const Vec3 ra = Arm(c, a), rb = Arm(c, b);
  const Vec3 rel = ContactVelocity(c, a) - ContactVelocity(c, b);
  const double vn = Dot(rel, n);
  const double startVn = Dot(StartContactVelocity(c, a) - StartContactVelocity(c, b), n);
  const double accel = (vn - startVn) / dt;
  const double mean = 0.5 * (startVn + vn);  // the parabola's speed at the start
  // Below this closing speed there is no bounce: what the forces of this one
  // step added must not make a resting body hop.
  const double still = 2 * (a->work.speedGain + b->work.speedGain) + 1e-9;
  double gap = 0, meet = 0;
  if (c.sweep >= 0 && vn < 0) {
    gap = std::max(0.0, -c.depth);
    meet = MeetTime(gap, mean, accel, dt);
  }
  const double impact = mean + accel * meet;
  Row& nr = c.normalRow;
  nr = Row{n, Cross(ra, n), -n, -Cross(rb, n)};
  c.bouncePush = 0;
  if (impact < -still) {
    const double rebound = -c.elasticity * impact;
    nr.target = rebound + accel * (0.5 * dt - meet);
    c.bouncePush = meet * (impact - rebound);
  } else {
    nr.target = -gap / dt;  // close the gap, no more
  }
  nr.lo = 0;
  PrepareRow(nr, a, b);
  const Vec3 vt = rel - n * vn;
  const double slide = Length(vt);
  const bool sliding = slide > still;
  c.tangent[0] = sliding ? vt * (1.0 / slide) : Perpendicular(n);
  c.tangent[1] = Cross(n, c.tangent[0]);
  for (int i = 0; i < 2; ++i) {
    const Vec3 t = c.tangent[i];
    Row& fr = c.frictionRow[i];
    fr = Row{t, Cross(ra, t), -t, -Cross(rb, t)};
    fr.target = 0;
    PrepareRow(fr, a, b);
    if (!c.friction[i]) fr.mass = 0;
    c.frictionShare[i] = std::max(0.0, sliding ? c.kineticFriction[i] : c.staticFriction[i]);
  }
}

void SolveContact(NewtonContact& c) {
  SolveRow(c.normalRow, c.body0, c.body1);
  for (int i = 0; i < 2; ++i) {
    Row& fr = c.frictionRow[i];
    const double limit = c.frictionShare[i] * c.normalRow.impulse;
    fr.lo = -limit;
    fr.hi = limit;
    SolveRow(fr, c.body0, c.body1);
  }
}

// ---- Integration ----------------------------------------------------------

void IntegrateVelocity(NewtonBody* b, double dt) {
  const Frame f = BodyFrame(b);
  const Vec3 accel = Load3(b->force) * (1.0 / b->mass);
  Vec3 v = Load3(b->velocity) + accel * dt;
  Vec3 w = Load3(b->omega) + InverseInertiaTimes(b, f, Load3(b->torque)) * dt;
  v = v * std::max(0.0, 1.0 - b->linearDamping * dt);
  Vec3 local = f.Unrotate(w);
  for (int i = 0; i < 3; ++i) local[i] *= std::max(0.0, 1.0 - b->angularDamping[i] * dt);
  w = f.Rotate(local);
  b->work.speedGain = Length(accel) * dt;
  Store3(v, b->velocity);
  Store3(w, b->omega);
}

void IntegratePosition(NewtonBody* b, double dt) {
  Frame& f = b->work.frame;
  f.origin += b->work.velocity * dt;
  const double spin = Length(b->work.omega);
  if (spin > 0) {
    const Vec3 axis = b->work.omega * (1.0 / spin);
    const Vec3 oldZ = f.axis[2];
    for (Vec3& a : f.axis) a = RotateAbout(a, axis, spin * dt);
    // Keep the axes square and of unit length as rounding adds up.
    f.axis[0] = Normalized(f.axis[0], Vec3{1, 0, 0});
    f.axis[1] = Normalized(f.axis[1] - f.axis[0] * Dot(f.axis[0], f.axis[1]), Vec3{0, 1, 0});
    f.axis[2] = Cross(f.axis[0], f.axis[1]);
    if (Dot(f.axis[2], oldZ) < 0) f.axis[2] = -f.axis[2];
  }
}

// A body that struck within the step went on at its closing speed until the
// impact, not at its rebound speed for the whole step.
void PlaceBounces(std::vector<NewtonContact>& contacts) {
  for (NewtonContact& c : contacts) {
    if (!c.enabled || c.bouncePush == 0 || !(c.normalRow.impulse > 0)) continue;
    NewtonBody* a = c.body0;
    NewtonBody* b = c.body1;
    const double wa = a->work.inverseMass, wb = b->work.inverseMass;
    if (wa + wb == 0) continue;
    a->work.push += c.normal * (c.bouncePush * wa / (wa + wb));
    b->work.push -= c.normal * (c.bouncePush * wb / (wa + wb));
  }
}

void PushApart(std::vector<NewtonContact>& contacts, double dt) {
  for (NewtonContact& c : contacts) {
    if (!c.enabled) continue;
    NewtonBody* a = c.body0;
    NewtonBody* b = c.body1;
    const double wa = a->work.inverseMass, wb = b->work.inverseMass;
    if (wa + wb == 0) continue;
    const Vec3 rel = ContactVelocity(c, a) - ContactVelocity(c, b);
    const double overlap = c.depth - Dot(rel, c.normal) * dt - Dot(a->work.push - b->work.push, c.normal);
    const double excess = overlap - c.slop;
    if (excess <= 0) continue;
    const double amount = (1.0 - std::clamp(c.softness, 0.0, 1.0)) * excess / (wa + wb);
    a->work.push += c.normal * (amount * wa);
    b->work.push -= c.normal * (amount * wb);
  }
}

// Static and frozen bodies do not move, whatever velocity they were given.
void LoadWork(NewtonBody* b) {
  b->work.frame = BodyFrame(b);
  b->work.moving = Dynamic(b);
  b->work.velocity = b->work.moving ? Load3(b->velocity) : Vec3{};
  b->work.omega = b->work.moving ? Load3(b->omega) : Vec3{};
  b->work.inverseMass = InverseMass(b);
  b->work.push = {};
}

bool Inside(const NewtonWorld* w, Vec3 p) {
  for (int k = 0; k < 3; ++k)
    if (!(p[k] >= w->boxMin[k] && p[k] <= w->boxMax[k])) return false;
  return true;
}

void StoreFrame(NewtonBody* b, const Frame& f) {
  for (int i = 0; i < 3; ++i) Store3(f.axis[i], b->matrix + 4 * i);
  Store3(f.origin, b->matrix + 12);
}

}  // namespace

void Step(NewtonWorld* world, double dt) {
  ++world->busy;
  world->timestep = dt;
  const std::vector<NewtonBody*> bodies = world->bodies;

  // Forces: only now may SetForce and AddForce act.
  for (NewtonBody* b : bodies) {
    b->work.speedGain = 0;
    if (b->frozen) continue;
    for (int i = 0; i < 3; ++i) b->force[i] = b->torque[i] = 0;
  }
  world->phase = Phase::kForces;
  for (NewtonBody* b : bodies)
    if (Dynamic(b) && b->forceCallback) b->forceCallback(b);

  // Joint rows, from the joints' own callbacks.
  world->phase = Phase::kJoints;
  const std::vector<NewtonJoint*> joints = world->joints;
  std::vector<NewtonJoint*> active;
  for (NewtonJoint* j : joints) {
    if (j->magic != kJointMagic || !Awake(j->child) || (j->parent && !Alive(j->parent))) continue;
    j->rows.clear();
    world->currentJoint = j;
    if (j->kind == JointKind::kSlider)
      BuildSliderRows(world, j);
    else if (j->callback)
      j->callback(j);
    world->currentJoint = nullptr;
    active.push_back(j);
  }

  world->phase = Phase::kContacts;
  for (NewtonBody* b : bodies) {
    if (!Alive(b)) continue;
    const bool moving = Dynamic(b);
    b->work.startVelocity = moving ? Load3(b->velocity) : Vec3{};
    b->work.startOmega = moving ? Load3(b->omega) : Vec3{};
    if (moving) IntegrateVelocity(b, dt);
  }
  for (NewtonBody* b : bodies)
    if (Alive(b)) LoadWork(b);
  std::vector<NewtonContact> contacts;
  std::vector<PairHit> hits;
  FindContacts(world, bodies, contacts, hits);
  RunContactCallbacks(world, contacts, hits);

  // The callbacks may have moved, re-weighed or destroyed bodies: read them anew.
  world->phase = Phase::kSolving;
  for (NewtonBody* b : bodies)
    if (Alive(b)) LoadWork(b);
  std::vector<Row> rows;
  std::vector<std::pair<NewtonBody*, NewtonBody*>> rowBodies;
  for (NewtonJoint* j : active) {
    if (j->magic != kJointMagic || !Awake(j->child) || (j->parent && !Alive(j->parent))) continue;
    for (const JointRow& jr : j->rows) {
      Row r{jr.linA, jr.angA, jr.linB, jr.angB};
      r.target = jr.hasAcceleration ? jr.startSpeed + jr.acceleration * dt
                                    : std::clamp(jr.stiffness, 0.0, 1.0) * jr.error / dt;
      r.lo = jr.minForce * dt;
      r.hi = jr.maxForce * dt;
      PrepareRow(r, j->child, j->parent);
      rows.push_back(r);
      rowBodies.emplace_back(j->child, j->parent);
    }
  }
  for (NewtonContact& c : contacts)
    if (c.enabled) PrepareContact(c, dt);
  for (int it = 0; it < kIterations; ++it) {
    for (std::size_t i = 0; i < rows.size(); ++i) SolveRow(rows[i], rowBodies[i].first, rowBodies[i].second);
    for (NewtonContact& c : contacts)
      if (c.enabled) SolveContact(c);
  }

  PlaceBounces(contacts);
  PushApart(contacts, dt);
  for (NewtonBody* b : bodies) {
    if (!Alive(b) || !b->work.moving) continue;
    IntegratePosition(b, dt);
    b->work.frame.origin += b->work.push;
    StoreFrame(b, b->work.frame);
    Store3(b->work.velocity, b->velocity);
    Store3(b->work.omega, b->omega);
    if (!Inside(world, b->work.frame.origin)) {
      b->frozen = true;
      for (int i = 0; i < 3; ++i) b->velocity[i] = b->omega[i] = 0;
    }
  }

  world->phase = Phase::kIdle;
  --world->busy;
  Settle(world);
}

}  // namespace newton
