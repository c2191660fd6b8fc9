#include "physics.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "log.h"

namespace host {

using hostformat::Element;
using hostformat::ElementKind;
using namespace layout;

namespace {

constexpr int kLastGroup = 34;
constexpr int kBallGroup = 2;
constexpr int kParkedGroup = 1;  // collides with nothing
constexpr int kPlayfieldGroup = 3;
constexpr int kWallGroup = 15;     // wood
constexpr int kFlipperGroup = 27;  // intermediate rubber
constexpr float kFloorHeight = 10;
constexpr int kMaxStepsPerFrame = 32;
constexpr float kDrainDepth = -60;  // a ball this far below the playfield has left the table
constexpr float kBumperKick = 40000;  // acceleration away from a bumper's position
constexpr double kDegrees = 57.29577951308232;
// Contacts closing faster than this count as hits in the bookkeeping.
constexpr float kHitSpeed = 20;

Physics* g_active = nullptr;

// Material class (index into the document's materials) of each group.
int MaterialClassOf(int group) {
  if (group == 3) return 1;                   // playfield
  if (group == 5 || group == 6) return 8;     // gate
  if (group == 7) return 11;                  // plunger
  if (group == 8) return 9;                   // kicker
  if (group == 9) return 10;                  // ramp
  if (group == 10) return 12;                 // spin disk
  if (group >= 11 && group <= 14) return 2;   // metal
  if (group >= 15 && group <= 18) return 3;   // wood
  if (group >= 19 && group <= 22) return 4;   // plastic
  if (group >= 23 && group <= 26) return 5;   // hard rubber
  if (group >= 27 && group <= 30) return 6;   // intermediate rubber
  if (group >= 31 && group <= 34) return 7;   // soft rubber
  return 0;                                   // default
}

float WrapDegrees(float a) {
  while (a > 180) a -= 360;
  while (a <= -180) a += 360;
  return a;
}

float HeadingOf(const float m[16]) { return float(std::atan2(double(m[2]), double(m[10])) * kDegrees); }

Mat4 Translation(float x, float y, float z) {
  Mat4 m = Identity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// A cylinder standing up in the body: its own axis (local x) along the body's y.
Mat4 UprightCylinder(float height, float z) {
  Mat4 m{};
  m[1] = 1;   // axis x -> y
  m[4] = -1;  // axis y -> -x
  m[10] = 1;
  m[13] = height / 2;
  m[14] = z;
  m[15] = 1;
  return m;
}

}  // namespace

bool FlipperSolenoid(const std::string& name, bool on) {
  if (!g_active) return false;
  bool found = false;
  for (Physics::Flipper& f : g_active->flippers_)
    if (strcasecmp(f.name.c_str(), name.c_str()) == 0) {
      f.wanted = on;
      found = true;
    }
  return found;
}

bool CreateBallAtKicker(const std::string& name, int red, int green, int blue) {
  if (!g_active) return false;
  for (std::size_t i = 0; i < g_active->spawns_.size(); ++i) {
    if (strcasecmp(g_active->spawns_[i].name.c_str(), name.c_str()) != 0) continue;
    const int64_t due = g_active->spawns_[i].respawn_at;
    if (!g_active->CreateBall(i)) return false;
    // The spawn's own ball still comes when it was due.
    g_active->spawns_[i].respawn_at = due;
    Physics::Ball& b = g_active->balls_.back();
    const int rgb[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) b.rgb[c] = float(std::clamp(rgb[c], 0, 255));
    b.respawns = false;
    return true;
  }
  return false;
}

Physics::Physics() = default;
Physics::~Physics() { Destroy(); }

// ---- building ----------------------------------------------------------------

void Physics::BuildMaterials(const PhysicsXml& xml) {
  for (int i = 1; i <= kLastGroup; ++i) NewtonMaterialCreateGroupID(world_);
  for (int j = 0; j <= kLastGroup; ++j) NewtonMaterialSetDefaultCollidable(world_, kParkedGroup, j, 0);
  const MaterialCoefs& base = xml.materials[0];
  NewtonMaterialSetDefaultElasticity(world_, 0, 0, base.elastic);
  NewtonMaterialSetDefaultSoftness(world_, 0, 0, base.softness);
  NewtonMaterialSetDefaultFriction(world_, 0, 0, base.static_friction, base.kinetic_friction);
  for (int i = 0; i <= kLastGroup; ++i) {
    const MaterialCoefs& m = xml.materials[std::size_t(MaterialClassOf(i))];
    NewtonMaterialSetDefaultElasticity(world_, kBallGroup, i, m.elastic);
    NewtonMaterialSetDefaultSoftness(world_, kBallGroup, i, m.softness);
    NewtonMaterialSetDefaultFriction(world_, kBallGroup, i, m.static_friction, m.kinetic_friction);
  }
  for (int i = 0; i <= kLastGroup; ++i)
    NewtonMaterialSetCollisionCallback(world_, kBallGroup, i, this, ContactBegin, ContactProcess, ContactEnd);
}

void Physics::BuildFloor() {
  const Mat4 offset = Translation(0, -kFloorHeight / 2, 0);  // top face at y = 0
  NewtonCollision* box = NewtonCreateBox(world_, table_width_, kFloorHeight, table_length_, offset.data());
  NewtonBody* floor = box ? NewtonCreateBody(world_, box) : nullptr;
  if (box) NewtonReleaseCollision(world_, box);
  if (!floor) return;
  NewtonBodySetMaterialGroupID(floor, kPlayfieldGroup);
  static_bodies_.push_back(floor);
}

void Physics::BuildWalls(const TableContents& table, const Scene& scene) {
  const std::vector<Scene::Object>& objects = scene.objects();
  for (const Scene::Object& o : objects) {
    if (o.kind != ElementKind::Wall) continue;
    const Element* e = nullptr;
    for (const Element& c : table.elements)
      if (c.kind == ElementKind::Wall && strcasecmp(c.name.c_str(), o.name.c_str()) == 0) e = &c;
    if (!e) continue;
    const float dx = e->x2 - e->x, dy = e->y2 - e->y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0) || !(e->width > 0) || !(e->height > 0)) continue;
    // The scene placed the wall at its start, heading along it, reaching to -len.
    const Mat4 offset = Translation(0, e->height / 2, -len / 2);
    NewtonCollision* box = NewtonCreateBox(world_, e->width, e->height, len, offset.data());
    NewtonBody* body = box ? NewtonCreateBody(world_, box) : nullptr;
    if (box) NewtonReleaseCollision(world_, box);
    if (!body) continue;
    NewtonBodySetMaterialGroupID(body, kWallGroup);
    NewtonBodySetMatrix(body, o.matrix.data());
    hostmem::Set<uint32_t>(o.mem, kWallBody, hostmem::HandleOf(body));
    static_bodies_.push_back(body);
  }
}

void Physics::BuildFlipper(const Element& e, std::size_t object, const Scene::Object& o) {
  const float r1 = e.base_radius, r2 = e.tip_radius, d = e.flipper_length, h = e.height;
  const Mat4 base = UprightCylinder(h, 0);
  const Mat4 tip = UprightCylinder(h, -d);
  // The blade between the circles: base edge at z = 0, tip edge at z = -d.
  const float points[8][3] = {{-r1, 0, 0}, {r1, 0, 0}, {r2, 0, -d}, {-r2, 0, -d},
                              {-r1, h, 0}, {r1, h, 0}, {r2, h, -d}, {-r2, h, -d}};
  const Mat4 hull_offset = Identity();
  NewtonCollision* c1 = NewtonCreateCylinder(world_, r1, h, base.data());
  NewtonCollision* c2 = NewtonCreateCylinder(world_, r2, h, tip.data());
  NewtonCollision* hull = NewtonCreateConvexHull(world_, 8, &points[0][0], 12, hull_offset.data());
  NewtonCollision* parts[3] = {c1, c2, hull};
  NewtonCollision* compound = c1 && c2 && hull ? NewtonCreateCompoundCollision(world_, 3, parts) : nullptr;
  NewtonBody* body = compound ? NewtonCreateBody(world_, compound) : nullptr;
  for (NewtonCollision* c : {c1, c2, hull, compound})
    if (c) NewtonReleaseCollision(world_, c);
  if (!body) {
    Log("flipper \"%s\": no body", e.name.c_str());
    return;
  }

  NewtonBodySetMaterialGroupID(body, kFlipperGroup);
  // Inertia about the pivot (the body's origin), from the shape's own.
  float unit[3] = {0, 0, 0}, centre[3] = {0, 0, 0};
  NewtonConvexCollisionCalculateInertialMatrix(NewtonBodyGetCollision(body), unit, centre);
  const float m = std::max(flipper_mass_, 0.01f);
  float inertia[3] = {m * (unit[0] + centre[1] * centre[1] + centre[2] * centre[2]),
                      m * (unit[1] + centre[0] * centre[0] + centre[2] * centre[2]),
                      m * (unit[2] + centre[0] * centre[0] + centre[1] * centre[1])};
  for (float& i : inertia)
    if (!std::isfinite(i) || !(i > 0)) i = m * d * d / 3;
  NewtonBodySetMassMatrix(body, m, inertia[0], inertia[1], inertia[2]);
  const Mat4 pose = HeadingMatrix(o.pivot[0], o.pivot[1], o.pivot[2], o.start_deg);
  NewtonBodySetMatrix(body, pose.data());
  NewtonJoint* joint = NewtonConstraintCreateUserJoint(world_, 6, FlipperJoint, body, nullptr);
  const float damping[3] = {flipper_damping_, flipper_damping_, flipper_damping_};
  NewtonBodySetLinearDamping(body, flipper_damping_);
  NewtonBodySetAngularDamping(body, damping);

  Flipper f;
  f.name = o.name;
  f.object = object;
  f.mem = o.mem;
  f.body = body;
  f.joint = joint;
  std::copy(o.pivot, o.pivot + 3, f.pivot);
  f.start_deg = WrapDegrees(o.start_deg);
  f.swing_deg = o.swing_deg;
  f.left = o.left;
  f.angle_deg = f.start_deg;
  hostmem::Set<uint32_t>(o.mem, kFlipperBody, hostmem::HandleOf(body));
  hostmem::Set<int32_t>(o.mem, kFlipperAngle, int32_t(std::lround(f.angle_deg)));
  flippers_.push_back(f);
}

bool Physics::CreateBall(std::size_t spawn) {
  Spawn& s = spawns_[spawn];
  s.respawn_at = -1;
  NewtonCollision* sphere = NewtonCreateSphere(world_, kBallRadius, kBallRadius, kBallRadius, nullptr);
  NewtonBody* body = sphere ? NewtonCreateBody(world_, sphere) : nullptr;
  if (!body) {
    if (sphere) NewtonReleaseCollision(world_, sphere);
    return false;
  }
  NewtonBodySetMaterialGroupID(body, kBallGroup);
  NewtonBodySetMassMatrix(body, ball_mass_, ball_inertia_, ball_inertia_, ball_inertia_);
  const Mat4 created = Translation(0, kBallRadius, 0);
  NewtonBodySetMatrix(body, created.data());
  const float damping[3] = {ball_damping_, ball_damping_, ball_damping_};
  NewtonBodySetLinearDamping(body, ball_damping_);
  NewtonBodySetAngularDamping(body, damping);
  NewtonBodySetForceAndTorqueCallback(body, BallForce);
  NewtonJoint* joint = NewtonConstraintCreateUserJoint(world_, 1, BallJoint, body, nullptr);
  // The spawn's position is read now: others may have moved it.
  float at[3];
  hostmem::Read(s.mem, kKickerPosition, at, sizeof at);
  const Mat4 launch = Translation(at[0], at[1] + kBallRadius, at[2]);
  NewtonBodySetMatrix(body, launch.data());
  NewtonReleaseCollision(world_, sphere);
  Ball b;
  b.body = body;
  b.joint = joint;
  b.spawn = spawn;
  b.matrix = launch;
  std::copy(s.rgb, s.rgb + 3, b.rgb);
  b.alpha = s.alpha;
  balls_.push_back(b);
  return true;
}

void Physics::RemoveBall(std::size_t index) {
  Ball& b = balls_[index];
  if (b.joint) NewtonDestroyJoint(world_, b.joint);
  NewtonDestroyBody(world_, b.body);
  if (b.respawns) spawns_[b.spawn].respawn_at = steps_ + std::max<int64_t>(1, int64_t(fps_ / 2));
  balls_.erase(balls_.begin() + std::ptrdiff_t(index));
  ++drained_;
}

bool Physics::Build(const TableContents& table, const PhysicsXml& xml, Scene& scene, std::string& error) {
  Destroy();
  table_width_ = scene.table_width();
  table_length_ = scene.table_length();
  fps_ = xml.fps >= 1 && xml.fps <= 10000 ? xml.fps : 240;
  ball_mass_ = xml.ball_mass > 0 ? xml.ball_mass : 18;
  ball_inertia_ = std::trunc(2 * kBallRadius * kBallRadius * ball_mass_) * 0.2f;
  ball_damping_ = std::max(0.0f, xml.ball_newton_damping);
  // Rolling friction: the ball's damping as a torque limit on its spin.
  ball_friction_ = kBallRadius * std::max(0.0f, xml.ball_damping) * ball_inertia_;
  flipper_mass_ = xml.flipper_mass;
  flipper_damping_ = std::max(0.0f, xml.flipper_newton_damping);
  flipper_omega_ = std::max(0.0f, xml.flipper_omega);
  flipper_release_omega_ = xml.flipper_release_omega;
  // Gravity tilted by the table's own slope, in single precision throughout.
  const float t = table.data.slope_deg * float(3.14159265358979323846 / 180.0);
  const float m = ball_mass_, g = xml.ball_gravity;
  gravity_[0] = 0;
  gravity_[1] = -std::cos(t) * m * g;
  gravity_[2] = std::sin(t) * m * g;

  world_ = NewtonCreate(nullptr, nullptr);
  if (!world_) return error = "no physics world", false;
  g_active = this;
  const float lo[3] = {-table_width_ / 2 - 200, -200, -table_length_ / 2 - 200};
  const float hi[3] = {table_width_ / 2 + 200, 1000, table_length_ / 2 + 200};
  NewtonSetWorldSize(world_, lo, hi);
  BuildMaterials(xml);
  BuildFloor();
  BuildWalls(table, scene);

  const std::vector<Scene::Object>& objects = scene.objects();
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Scene::Object& o = objects[i];
    if (o.kind != ElementKind::Flipper) continue;
    for (const Element& e : table.elements)
      if (e.kind == ElementKind::Flipper && strcasecmp(e.name.c_str(), o.name.c_str()) == 0) {
        BuildFlipper(e, i, o);
        break;
      }
  }

  for (const Scene::Object& o : objects) {
    if (o.kind != ElementKind::Bumper) continue;
    for (const Element& e : table.elements)
      if (e.kind == ElementKind::Bumper && strcasecmp(e.name.c_str(), o.name.c_str()) == 0)
        bumpers_.push_back({o.mem, e.width});
  }

  // One ball per spawn, in the colour the scene gave it.
  std::size_t n = 0;
  for (const Scene::Object& o : objects) {
    if (o.kind != ElementKind::BallSpawn) continue;
    Spawn s;
    s.name = o.name;
    s.mem = o.mem;
    if (n < scene.balls().size()) {
      std::copy(scene.balls()[n].rgb, scene.balls()[n].rgb + 3, s.rgb);
      s.alpha = scene.balls()[n].alpha;
    }
    ++n;
    spawns_.push_back(s);
  }
  for (std::size_t i = 0; i < spawns_.size(); ++i) CreateBall(i);
  Log("physics world: %zu flippers, %zu static bodies, %zu balls, %.0f steps per second", flippers_.size(),
      static_bodies_.size(), balls_.size(), double(fps_));
  return true;
}

void Physics::Destroy() {
  if (!world_) return;
  for (Ball& b : balls_) {
    if (b.joint) NewtonDestroyJoint(world_, b.joint);
    NewtonDestroyBody(world_, b.body);
  }
  for (Flipper& f : flippers_) {
    if (f.joint) NewtonDestroyJoint(world_, f.joint);
    NewtonDestroyBody(world_, f.body);
  }
  for (NewtonBody* b : static_bodies_) NewtonDestroyBody(world_, b);
  NewtonDestroy(world_);
  world_ = nullptr;
  balls_.clear();
  flippers_.clear();
  static_bodies_.clear();
  spawns_.clear();
  bumpers_.clear();
  if (g_active == this) g_active = nullptr;
}

// ---- stepping ------------------------------------------------------------------

void Physics::SetFlipperKeys(bool left_held, bool right_held) {
  for (Flipper& f : flippers_) {
    const bool held = f.left ? left_held : right_held;
    const bool was = f.left ? left_keys_ : right_keys_;
    if (held != was) f.wanted = held;
  }
  left_keys_ = left_held;
  right_keys_ = right_held;
}

float Physics::FlipperOmega(const Flipper& f) const {
  // A positive omega about y turns the heading anticlockwise seen from above.
  const float up = f.swing_deg < 0 ? 1.0f : -1.0f;
  return f.on ? up * flipper_omega_ : -up * flipper_release_omega_;
}

void Physics::BeforeStep() {
  for (std::size_t i = 0; i < spawns_.size(); ++i)
    if (spawns_[i].respawn_at >= 0 && steps_ >= spawns_[i].respawn_at) CreateBall(i);
  // The solenoid's constant speed is given when it changes and again before
  // every step while the blade travels (a library that shapes the swing
  // counts from the change); the joint keeps the spin within a step.
  for (Flipper& f : flippers_) {
    if (f.wanted != f.on) {
      f.on = f.wanted;
      f.travelling = f.swing_deg != 0;
    } else if (!f.travelling) {
      continue;
    }
    const float omega[3] = {0, FlipperOmega(f), 0};
    NewtonBodySetOmega(f.body, omega);
  }
}

void Physics::AfterStep() {
  for (Flipper& f : flippers_) {
    float m[16];
    NewtonBodyGetMatrix(f.body, m);
    const float reach = std::fabs(f.swing_deg);
    const float dir = f.swing_deg < 0 ? -1.0f : 1.0f;
    // How far up the swing it stands: 0 at rest, `reach` at the end.
    float up = WrapDegrees(HeadingOf(m) - f.start_deg) * dir;
    bool stopped = false;
    if (f.travelling) {
      if (f.on ? up >= reach : up <= 0) f.travelling = false, stopped = true;
      up = std::clamp(up, 0.0f, reach);
    }
    if (!f.travelling) up = f.on ? reach : 0;
    f.angle_deg = WrapDegrees(f.start_deg + up * dir);
    // At the end of its travel it is put on its hinge at the stop (with no
    // zero omega: that would read as the solenoid letting go); the joint
    // holds it there and keeps the pivot on the hinge while it swings.
    if (stopped) {
      const Mat4 pose = HeadingMatrix(f.pivot[0], f.pivot[1], f.pivot[2], f.angle_deg);
      NewtonBodySetMatrix(f.body, pose.data());
    }
    hostmem::Set<int32_t>(f.mem, kFlipperAngle, int32_t(std::lround(f.angle_deg)));
  }
  for (std::size_t i = balls_.size(); i-- > 0;) {
    // A parked ball is someone else's business.
    if (NewtonBodyGetMaterialGroupID(balls_[i].body) == kParkedGroup) continue;
    float m[16];
    NewtonBodyGetMatrix(balls_[i].body, m);
    if (m[13] < kDrainDepth || NewtonBodyGetFreezeState(balls_[i].body)) RemoveBall(i);
  }
}

int Physics::Advance(double seconds, bool paused) {
  if (!world_ || paused) return 0;
  if (std::isfinite(seconds) && seconds > 0) pending_ += seconds;
  int k = int(std::floor(pending_ * fps_ + 1e-6));
  k = std::clamp(k, 1, kMaxStepsPerFrame);
  pending_ -= double(k) / fps_;
  if (pending_ < 0 || k == kMaxStepsPerFrame) pending_ = 0;  // no backlog carried over
  const float dt = 1.0f / fps_;
  for (int i = 0; i < k; ++i) {
    BeforeStep();
    NewtonUpdate(world_, dt);
    ++steps_;
    AfterStep();
  }
  return k;
}

void Physics::CopyToScene(Scene& scene) {
  if (!world_) return;
  scene_ = &scene;
  NewtonWorldForEachBodyDo(world_, CopyBody);
  scene_ = nullptr;
  std::vector<Scene::Ball>& drawn = scene.balls();
  drawn.clear();
  for (const Ball& b : balls_) {
    Scene::Ball d;
    std::copy(b.rgb, b.rgb + 3, d.rgb);
    d.alpha = b.alpha;
    d.matrix = b.matrix;
    drawn.push_back(d);
  }
}

std::vector<std::array<float, 3>> Physics::BallPositions() const {
  std::vector<std::array<float, 3>> out;
  for (const Ball& b : balls_) {
    float m[16];
    NewtonBodyGetMatrix(b.body, m);
    out.push_back({m[12], m[13], m[14]});
  }
  return out;
}

std::string Physics::TraceLine(int frame, int steps) const {
  const std::vector<std::array<float, 3>> balls = BallPositions();
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d %d %lld %zu", frame, steps, static_cast<long long>(steps_), balls.size());
  std::string line = buf;
  for (const auto& p : balls) {
    std::snprintf(buf, sizeof buf, " %.4f %.4f %.4f", double(p[0]), double(p[1]), double(p[2]));
    line += buf;
  }
  return line + "\n";
}

std::string Physics::Summary() const {
  std::string s = std::to_string(steps_) + " steps, " + std::to_string(drained_) + " balls drained, " +
                  std::to_string(wall_hits_) + " wall hits";
  for (const Flipper& f : flippers_)
    s += ", " + f.name + " struck the ball " + std::to_string(f.strikes) + " times and met it raised " +
         std::to_string(f.raised_hits) + " times";
  return s;
}

// ---- callbacks -------------------------------------------------------------------

void Physics::CopyBody(const NewtonBody* body) {
  Physics* p = g_active;
  if (!p || !p->scene_) return;
  float m[16];
  NewtonBodyGetMatrix(body, m);
  for (Ball& b : p->balls_)
    if (b.body == body) std::copy(m, m + 16, b.matrix.begin());
  std::vector<Scene::Object>& objects = p->scene_->objects();
  for (const Flipper& f : p->flippers_)
    if (f.body == body && f.object < objects.size()) std::copy(m, m + 16, objects[f.object].matrix.begin());
}

void Physics::BallForce(const NewtonBody* body) {
  if (!g_active) return;
  NewtonBodySetForce(body, g_active->gravity_);
  if (g_active->bumpers_.empty()) return;
  float m[16];
  NewtonBodyGetMatrix(body, m);
  for (const Bumper& b : g_active->bumpers_) {
    float at[3];
    if (!hostmem::Read(b.mem, kBumperPosition, at, sizeof at)) continue;
    const float dx = m[12] - at[0], dz = m[14] - at[2];
    const float d = std::sqrt(dx * dx + dz * dz);
    if (!(d > 0) || d > b.radius + kBallRadius) continue;
    const float k = g_active->ball_mass_ * kBumperKick / d;
    const float kick[3] = {dx * k, 0, dz * k};
    NewtonBodyAddForce(body, kick);
  }
}

void Physics::BallJoint(const NewtonJoint* joint) {
  Physics* p = g_active;
  if (!p) return;
  for (const Ball& b : p->balls_) {
    if (b.joint != joint) continue;
    // Rolling friction: a bounded torque against the ball's spin.
    float w[3];
    NewtonBodyGetOmega(b.body, w);
    const float spin = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const float dir[3] = {spin > 1e-6f ? w[0] / spin : 1.0f, spin > 1e-6f ? w[1] / spin : 0.0f,
                          spin > 1e-6f ? w[2] / spin : 0.0f};
    NewtonUserJointAddAngularRow(joint, 0, dir);
    NewtonUserJointSetRowMinimumFriction(joint, -p->ball_friction_);
    NewtonUserJointSetRowMaximumFriction(joint, p->ball_friction_);
    return;
  }
}

void Physics::FlipperJoint(const NewtonJoint* joint) {
  Physics* p = g_active;
  if (!p) return;
  for (const Flipper& f : p->flippers_) {
    if (f.joint != joint) continue;
    float m[16];
    NewtonBodyGetMatrix(f.body, m);
    // The pivot stays on its hinge.
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const float* axis : axes) NewtonUserJointAddLinearRow(joint, m + 12, f.pivot, axis);
    // The blade stays level: its up axis back to the world's.
    const float* y = m + 4;
    const float tilt_x = -y[2], tilt_z = y[0];  // y x (0, 1, 0)
    NewtonUserJointAddAngularRow(joint, std::asin(std::clamp(tilt_x, -1.0f, 1.0f)), axes[0]);
    NewtonUserJointAddAngularRow(joint, std::asin(std::clamp(tilt_z, -1.0f, 1.0f)), axes[2]);
    // On its travel the solenoid keeps the spin the blade has at the start
    // of the step (whoever gave it) against the ball's push; off it, it is
    // held at the end it reached.
    if (f.travelling) {
      NewtonUserJointAddAngularRow(joint, 0, axes[1]);
      NewtonUserJointSetRowAcceleration(joint, 0);
    } else {
      const float error = -WrapDegrees(f.angle_deg - HeadingOf(m)) / float(kDegrees);
      NewtonUserJointAddAngularRow(joint, error, axes[1]);
    }
    return;
  }
}

int Physics::ContactBegin(const NewtonMaterial*, const NewtonBody*, const NewtonBody* other) {
  if (g_active) g_active->touching_ = other;  // the ball is body0: its group comes first
  return 1;
}

int Physics::ContactProcess(const NewtonMaterial* material, const NewtonContact* contact) {
  Physics* p = g_active;
  if (!p || !p->touching_) return 1;
  const float speed = NewtonMaterialGetContactNormalSpeed(material, contact);
  if (speed < kHitSpeed) return 1;
  const int group = NewtonBodyGetMaterialGroupID(p->touching_);
  if (group == kWallGroup) ++p->wall_hits_;
  // Contacts of a flipper on its way up are strikes; a ball that comes down
  // on a blade already up is sent back without one.
  for (Flipper& f : p->flippers_) {
    if (f.body != p->touching_ || !f.on) continue;
    ++(f.travelling ? f.strikes : f.raised_hits);
  }
  return 1;
}

void Physics::ContactEnd(const NewtonMaterial*) {
  if (g_active) g_active->touching_ = nullptr;
}

}  // namespace host
