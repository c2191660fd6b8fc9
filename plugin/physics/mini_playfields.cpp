/*
 * Keeps a fixed set of slots, each a box of the table with a placement, and makes physics and
 * point queries treat the box's content as moved by that placement. The setters store box and
 * placement in physics coordinates, and setting a box captures the bodies and element positions
 * inside it. UpdateTransform turns the placement into the matrix M and records M with its time,
 * and the ball impulse is derived from that history. The physics hooks walk ActiveMiniPlayfields,
 * so a slot switched on or off takes effect there after the next RebuildActiveMiniPlayfields. What
 * a Pre hook changes in element positions and material groups stays changed until the Post hook
 * puts it back.
 */
#include "physics/mini_playfields.h"

#include <cmath>
#include <cstring>

#include "core/gl_state_cache.h"
#include "core/interceptions.h"
#include "core/module_globals.h"
#include "elements/host_object_registry.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/ball_storage.h"
#include "physics/contact_trampolines.h"  // PhysicsWorld
#include "core/library_clock.h"

// Points into the storage behind Slots(), which is built at full size and not resized here, so the
// pointers stay valid between rebuilds.
std::vector<MiniPlayfieldState*> ActiveMiniPlayfields;
bool AnyMiniPlayfieldActive = false;
double MiniPlayfieldFrameTime = 0;
double (*MiniPlayfieldClockMs)() = tracking::GetTimeMs;
int MiniPlayfieldDevIndex = 0;
int MiniPlayfieldDrawBoxes = 0;
bool MiniPlayfieldBoxFlash = false;
int MiniPlayfieldShowOrigin = 0;
void (*MiniPlayfieldAnimator)() = nullptr;
void (*MiniPlayfieldPreview)() = nullptr;

namespace {

constexpr float kDegToRad = 0.017453292f;
// Host element types with a stored position, and where it is kept.
constexpr int kBumperType = 20, kKickerType = 23;
constexpr std::size_t kBumperPosition = 2196, kKickerPosition = 1772;

// The static is built on first use, so the slots exist whatever order the program's globals are
// initialised in. Resizing the vector would break the pointers in ActiveMiniPlayfields.
std::vector<MiniPlayfieldState>& Slots() {
  static std::vector<MiniPlayfieldState> slots(kMiniPlayfieldSlots);
  return slots;
}

// The slot being captured; captures do not nest.
MiniPlayfieldCapture* g_capturing = nullptr;

// p' = m x (p, 1), m column-major.
void TransformPoint(const float* m, const float* p, float* out) {
  // Writes out while still reading p, so the two must be different arrays: in place, row 1 would
  // already use the new x. Callers that map in place copy the point first.
  for (int i = 0; i < 3; ++i) out[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
}

// Row-major 3x3 rotations about the physics axes.
void RotX(float a, float* r) {
  // A positive angle turns y towards z; RotY turns z towards x and RotZ turns x towards y.
  const float c = std::cos(a), s = std::sin(a);
  const float m[9] = {1, 0, 0, 0, c, -s, 0, s, c};
  std::memcpy(r, m, sizeof m);
}
void RotY(float a, float* r) {
  const float c = std::cos(a), s = std::sin(a);
  const float m[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
  std::memcpy(r, m, sizeof m);
}
void RotZ(float a, float* r) {
  const float c = std::cos(a), s = std::sin(a);
  const float m[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  std::memcpy(r, m, sizeof m);
}
void Mul3(const float* a, const float* b, float* r) {
  // The product is built in a temporary so that r may be a or b; MiniPlayfieldRotation multiplies
  // q into itself this way.
  float t[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  std::memcpy(r, t, sizeof t);
}

// Inverse rotation (R holds the rotation transposed): out_i = sum_j R[4j+i] v_j.
void InverseRotate(const float* R, const float* v, float* out) {
  // Sums down column i of the rotation, which is its transpose applied to v; that equals the
  // inverse only while R is a pure rotation. v and out must not overlap.
  for (int i = 0; i < 3; ++i) out[i] = R[i] * v[0] + R[4 + i] * v[1] + R[8 + i] * v[2];
}

// Newton's body iterator passes nothing but the body, so the receiving capture comes from
// g_capturing, which Recapture sets around the iteration.
void CaptureBodyInBox(const NewtonBody* body) {
  MiniPlayfieldCapture* c = g_capturing;
  if (!c || !body) return;
  CapturedBody b;
  b.body = body;
  Real_NewtonBodyGetMatrix(body, b.matrix);
  float lo[3], hi[3];
  Real_NewtonBodyGetAABB(body, lo, hi);
  // Elements 12 to 14 of the matrix are the body's origin. An origin in the box is enough, however
  // far the shape sticks out; otherwise the whole bounding box must fit. With a box from 0 to 10
  // on each axis, a body with its origin at x = -5 but bounds from 2 to 8 on each axis is captured
  // by the second test.
  bool inside = c->Holds(b.matrix + 12);
  if (!inside) {
    inside = true;
    for (int i = 0; i < 3; ++i) inside = inside && c->boxMin[i] <= lo[i] && hi[i] <= c->boxMax[i];
  }
  if (!inside) return;
  b.group = Real_NewtonBodyGetMaterialGroupID(body);
  // A ball in the box rides it freely (turned gravity, inertia impulse): held
  // at its captured place in the box it would freeze there every frame.
  if (b.group == kBallGroup) return;
  c->bodies.push_back(b);
}

void CapturePointInBox(hostview::Handle element, int type, const std::wstring&) {
  MiniPlayfieldCapture* c = g_capturing;
  if (!c) return;
  std::size_t offset;
  if (type == kBumperType)
    offset = kBumperPosition;
  else if (type == kKickerType)
    offset = kKickerPosition;
  else
    return;
  CapturedPoint p;
  float xyz[3];
  // An element whose position can't be read is left out rather than captured with undefined
  // coordinates.
  if (!hostview::Read(element, offset, xyz, sizeof xyz)) return;
  if (!c->Holds(xyz)) return;
  p.x = xyz[0];
  p.y = xyz[1];
  p.z = xyz[2];
  p.where = hostview::At(element, offset);
  c->points.push_back(p);
}

// With moved set, the captured positions go out through M as it stands; without it the captured
// values themselves are written back. Both start from the stored copy, so repeated calls do not
// add up.
void WritePoints(const MiniPlayfieldCapture& c, bool moved) {
  for (const CapturedPoint& p : c.points) {
    const float at[3] = {p.x, p.y, p.z};
    float out[3] = {p.x, p.y, p.z};
    if (moved) TransformPoint(c.M, at, out);
    // The offset is 0 because p.where already includes the field's offset in the element.
    hostview::Write(p.where, 0, out, sizeof out);
  }
}

// Reads each group again just before overwriting it, so PostUpdate restores the group the body had
// at the swap and not the one from the capture. PostUpdate must run before the next swap, or group
// 1 would be saved as the one to restore.
void SwapGroups(MiniPlayfieldCapture& c) {
  c.groupsSwapped = true;
  for (CapturedBody& b : c.bodies) {
    b.group = Real_NewtonBodyGetMaterialGroupID(b.body);
    Real_NewtonBodySetMaterialGroupID(b.body, 1);
  }
}

// Read on each call, so the conversions follow the size of the table that is open now.
float HalfWidth() { return float(TableInfo::Width) * 0.5f; }
float HalfLength() { return float(TableInfo::Length) * 0.5f; }

}  // namespace

// ---- the capture ---------------------------------------------------------------------

bool MiniPlayfieldCapture::Holds(const float p[3]) const {
  // Written as a negated "inside" test so that a NaN coordinate counts as outside.
  for (int i = 0; i < 3; ++i)
    if (!(boxMin[i] <= p[i] && p[i] <= boxMax[i])) return false;
  return true;
}

// True if at least one side is shorter than limit; a box with min above max has a negative side
// and counts as flat too.
bool MiniPlayfieldCapture::Flat(float limit) const {
  for (int i = 0; i < 3; ++i)
    if (boxMax[i] - boxMin[i] < limit) return true;
  return false;
}

// The flag makes a second call do nothing, so bodies the host has placed since are not thrown back
// to their captured matrices.
void MiniPlayfieldCapture::RestoreBodies() {
  if (!bodiesMoved) return;
  bodiesMoved = false;
  for (const CapturedBody& b : bodies) Real_NewtonBodySetMatrix(b.body, b.matrix);
}

void MiniPlayfieldCapture::Recapture() {
  if (g_capturing) return;  // a capture already runs
  // Must come before the lists are cleared: bodies still standing at their moved place would be
  // captured there, and M would then be applied to them a second time.
  RestoreBodies();
  bodies.clear();
  points.clear();
  g_capturing = this;
  // Without a world or a resolved Newton library no bodies are captured, but the element positions
  // below still are.
  if (PhysicsWorld && Real_NewtonWorldForEachBodyDo) Real_NewtonWorldForEachBodyDo(PhysicsWorld, CaptureBodyInBox);
  ForEachHostObject(CapturePointInBox);
  g_capturing = nullptr;
}

// Starts from the matrix at capture and not from the current one, so calling it for each new M
// places the bodies afresh instead of piling up movement.
void MiniPlayfieldCapture::MoveBodies() {
  bodiesMoved = true;
  for (const CapturedBody& b : bodies) {
    float m[16];
    GlStateCache::Multiply(M, b.matrix, m);
    Real_NewtonBodySetMatrix(b.body, m);
  }
}

void MiniPlayfieldCapture::PreUpdate() {
  if (physicsMove) WritePoints(*this, true);
  if (!collidable) SwapGroups(*this);
}

void MiniPlayfieldCapture::PreBodyIteration() {
  if (physicsMove) WritePoints(*this, true);
  if (collidable) return;
  // Non-collidable bodies show group 1 to the host's iteration in the first
  // 250 ms of every 500 ms.
  const double t = MiniPlayfieldClockMs() * 0.002;
  if (t - std::floor(t) < 0.5) SwapGroups(*this);
}

void MiniPlayfieldCapture::PostUpdate() {
  if (physicsMove) WritePoints(*this, false);
  // Without a swap the stored groups may date from the capture, so they must not be written to the
  // bodies.
  if (!groupsSwapped) return;
  groupsSwapped = false;
  for (const CapturedBody& b : bodies) Real_NewtonBodySetMaterialGroupID(b.body, b.group);
}

// Box, placement and active flag stay, so a later Recapture can fill the slot again. With both
// flags cleared, RestoreBodies and PostUpdate have nothing left to undo.
void MiniPlayfieldCapture::Drop() {
  bodies.clear();
  points.clear();
  bodiesMoved = false;
  groupsSwapped = false;
}

// ---- the placement matrix ---------------------------------------------------------------

void MiniPlayfieldRotation(int order, const float degrees[3], float q[9]) {
  // Table x, y, z are the physics x, z, y axes, turned the other way.
  float rx[9], ry[9], rz[9];
  // Exchanging y and z mirrors the axes, hence the negated angles. For 90 degrees about table z,
  // RotY(-90) sends physics x (1, 0, 0) to (0, 0, 1), which is table y, so table x turns towards
  // table y.
  RotX(-degrees[0] * kDegToRad, rx);
  RotZ(-degrees[1] * kDegToRad, ry);
  RotY(-degrees[2] * kDegToRad, rz);
  const float* f[3];
  switch (order) {
    case 0: f[0] = rx, f[1] = ry, f[2] = rz; break;
    case 1: f[0] = rx, f[1] = rz, f[2] = ry; break;
    case 2: f[0] = ry, f[1] = rx, f[2] = rz; break;
    case 3: f[0] = ry, f[1] = rz, f[2] = rx; break;
    case 4: f[0] = rz, f[1] = rx, f[2] = ry; break;
    case 5: f[0] = rz, f[1] = ry, f[2] = rx; break;
    default: {
      const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      std::memcpy(q, identity, sizeof identity);
      return;
    }
  }
  // q is f[0] x f[1] x f[2] for column vectors, so the last factor acts on a point first: order 0
  // turns about table z, then y, then x. An order outside 0..5 has already returned the identity.
  Mul3(f[0], f[1], q);
  Mul3(q, f[2], q);
}

void MiniPlayfieldState::BuildMatrix() {
  MiniPlayfieldCapture& c = capture;
  float q[9];
  if (c.useExplicitMatrix) {
    // Only the 3x3 part of the column-major explicit matrix is used. Its translation is ignored;
    // pivot, position and scale still come from the slot.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q[3 * i + j] = c.explicitMatrix[4 * j + i];
  } else {
    MiniPlayfieldRotation(rotationOrder, c.rotation, q);
  }
  std::memset(c.R, 0, sizeof c.R);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c.R[4 * i + j] = q[3 * i + j];
  c.R[15] = 1;
  // M = T(p) S(s) Q T(-c).
  std::memset(c.M, 0, sizeof c.M);
  // The pivot lands exactly on position. On one axis without rotation, centre 10, position 50 and
  // scale 2 give a translation of 50 - 2 * 10 = 30, so 10 maps to 50 and 11 maps to 52.
  for (int i = 0; i < 3; ++i) {
    float qc = 0;
    for (int j = 0; j < 3; ++j) {
      c.M[4 * j + i] = c.scale * q[3 * i + j];
      qc += q[3 * i + j] * c.centre[j];
    }
    c.M[12 + i] = c.position[i] - c.scale * qc;
  }
  c.M[15] = 1;
  std::memcpy(c.N, c.M, sizeof c.N);
  for (int j = 0; j < 4; ++j) c.N[4 * j + 1] = -c.N[4 * j + 1];
  if (c.physicsMove) c.MoveBodies();
}

void MiniPlayfieldState::UpdateTransform() {
  if (transformFrame == SwapBufferCount) return;
  BuildMatrix();
  // Converts milliseconds to the 10 ms units of historyTime, so 1000 ms becomes 100.
  const double t = MiniPlayfieldFrameTime * 0.1;
  MiniPlayfieldCapture& c = capture;
  // A clock that stands still adds no history step, which would give the impulse a time difference
  // of zero to divide by. The frame is not marked as done either, so M is rebuilt on each call and
  // still follows a changed placement.
  if (std::fabs(c.historyTime[0] - t) < 1e-5) return;
  transformFrame = SwapBufferCount;
  // Shifted from the oldest end, because copying the newest first would overwrite a step before it
  // had moved on.
  std::memcpy(c.history[2], c.history[1], sizeof c.history[2]);
  std::memcpy(c.history[1], c.history[0], sizeof c.history[1]);
  std::memcpy(c.history[0], c.M, sizeof c.history[0]);
  c.historyTime[2] = c.historyTime[1];
  c.historyTime[1] = c.historyTime[0];
  c.historyTime[0] = t;
}

// ---- slots ------------------------------------------------------------------------------

MiniPlayfieldState* MiniPlayfieldAt(int index) {
  if (index < 0 || index >= kMiniPlayfieldSlots) return nullptr;
  return &Slots()[std::size_t(index)];
}

int MiniPlayfieldIndexOf(const MiniPlayfieldState* slot) {
  const auto& s = Slots();
  if (!slot || slot < s.data() || slot >= s.data() + s.size()) return -1;
  return int(slot - s.data());
}

void RebuildActiveMiniPlayfields() {
  ActiveMiniPlayfields.clear();
  for (MiniPlayfieldState& s : Slots())
    if (s.capture.active == 1) ActiveMiniPlayfields.push_back(&s);
  AnyMiniPlayfieldActive = !ActiveMiniPlayfields.empty();
}

// Where boxes overlap, the lowest slot index wins. The test is against the box as it was set, not
// the place M moves it to, so points must be given in unmoved coordinates.
MiniPlayfieldState* ActiveMiniPlayfieldHolding(const float p[3]) {
  for (MiniPlayfieldState* s : ActiveMiniPlayfields)
    if (s->capture.Holds(p)) return s;
  return nullptr;
}

// Physics has its origin in the middle of the table and y as height. On a table 500 wide and 1000
// long, (100, 200, 30) becomes (-150, 30, -300). The input is copied first, so both arguments may
// be the same array.
void TableToPhysics(const float t[3], float p[3]) {
  const float x = t[0], y = t[1], z = t[2];
  p[0] = x - HalfWidth();
  p[1] = z;
  p[2] = y - HalfLength();
}

void PhysicsToTable(const float p[3], float t[3]) {
  const float x = p[0], y = p[1], z = p[2];
  t[0] = x + HalfWidth();
  t[1] = z + HalfLength();
  t[2] = y;
}

// The conversion only shifts and reorders axes, so min stays below max on each axis. The capture
// is taken at once, while the active flag is left to SetMiniPlayfieldMoveTarget.
void SetMiniPlayfieldBox(int index, const float min[3], const float max[3], const float centre[3]) {
  MiniPlayfieldState* s = MiniPlayfieldAt(index);
  if (!s) return;
  TableToPhysics(min, s->capture.boxMin);
  TableToPhysics(max, s->capture.boxMax);
  TableToPhysics(centre, s->capture.centre);
  s->capture.Recapture();
}

void SetMiniPlayfieldMoveTarget(int index, const float position[3], float scale, const float rotation[3]) {
  MiniPlayfieldState* s = MiniPlayfieldAt(index);
  if (!s) return;
  MiniPlayfieldCapture& c = s->capture;
  TableToPhysics(position, c.position);
  for (int i = 0; i < 3; ++i) c.rotation[i] = rotation[i];
  c.scale = scale;
  // Activity is decided here from the box as it stands, so the box has to be set first; a slot
  // whose box was still flat stays inactive until this is called again.
  c.active = c.Flat(1e-5f) ? 0 : 1;
}

// Null switches back to the rotation angles, which are kept while a matrix is in use.
void SetMiniPlayfieldMatrix(int index, const float* matrix16) {
  MiniPlayfieldState* s = MiniPlayfieldAt(index);
  if (!s) return;
  s->capture.useExplicitMatrix = matrix16 != nullptr;
  if (matrix16) std::memcpy(s->capture.explicitMatrix, matrix16, sizeof s->capture.explicitMatrix);
}

void SetMiniPlayfieldName(int index, const std::string& name) {
  if (MiniPlayfieldState* s = MiniPlayfieldAt(index)) s->name = name;
}

void GetMiniPlayfieldBox(int index, float min[3], float max[3], float centre[3]) {
  const MiniPlayfieldState* s = MiniPlayfieldAt(index);
  if (!s) return;
  std::memcpy(min, s->capture.boxMin, 3 * sizeof(float));
  std::memcpy(max, s->capture.boxMax, 3 * sizeof(float));
  PhysicsToTable(s->capture.centre, centre);
}

void GetMiniPlayfieldBoxInTable(int index, float min[3], float max[3], float centre[3]) {
  const MiniPlayfieldState* s = MiniPlayfieldAt(index);
  if (!s) return;
  PhysicsToTable(s->capture.boxMin, min);
  PhysicsToTable(s->capture.boxMax, max);
  PhysicsToTable(s->capture.centre, centre);
}

void GetMiniPlayfieldMoveTarget(int index, float position[3], float rotation[3], float* scale, float* unused) {
  const MiniPlayfieldState* s = MiniPlayfieldAt(index);
  if (!s) return;
  PhysicsToTable(s->capture.position, position);
  for (int i = 0; i < 3; ++i) rotation[i] = s->capture.rotation[i];
  if (scale) *scale = s->capture.scale;
  if (unused) *unused = 0;
}

// ---- physics hooks ----------------------------------------------------------------------

void MiniPlayfieldsPreUpdate() {
  for (MiniPlayfieldState* s : ActiveMiniPlayfields) s->capture.PreUpdate();
}

// Walks the same list as the Pre hooks, so the list must not be rebuilt between them: a slot that
// dropped out would keep its moved points and swapped groups.
void MiniPlayfieldsPostUpdate() {
  for (MiniPlayfieldState* s : ActiveMiniPlayfields) s->capture.PostUpdate();
}

void MiniPlayfieldsPreBodyIteration() {
  for (MiniPlayfieldState* s : ActiveMiniPlayfields) s->capture.PreBodyIteration();
}

void TransformGravityByMiniPlayfield(dFloat* force, const dFloat* position, bool enable) {
  if (!force || !position) return;
  const MiniPlayfieldState* s = ActiveMiniPlayfieldHolding(position);
  if (!s || !enable) return;
  if (s->gravityOverride) {
    // Keeps the strength of the incoming force and replaces its direction: gravityAngle tilts it
    // away from straight down and gravityRotation turns that tilt about the vertical. A force of
    // length 10 with angle 9, rotation 0 and scale 1 becomes about (0, -9.88, 1.56). This also
    // applies when the bodies are moved physically.
    const float a = s->gravityAngle * kDegToRad, b = s->gravityRotation * kDegToRad;
    const float g = std::sqrt(force[0] * force[0] + force[1] * force[1] + force[2] * force[2]) * s->gravityScale;
    force[0] = -std::sin(a) * std::sin(b) * g;
    force[1] = -std::cos(a) * g;
    force[2] = std::sin(a) * std::cos(b) * g;
    return;
  }
  // Physically moved bodies already stand tilted in the world, so gravity stays as it is.
  // Otherwise the bodies remain unmoved and gravity is turned the opposite way to give the ball
  // the same slope.
  if (s->capture.physicsMove) return;
  const float f[3] = {force[0], force[1], force[2]};
  InverseRotate(s->capture.R, f, force);
}

bool ComputeMiniPlayfieldImpulse(const dFloat* position, dFloat* impulse) {
  if (!position || !impulse) return false;
  const MiniPlayfieldState* s = ActiveMiniPlayfieldHolding(position);
  if (!s) return false;
  const MiniPlayfieldCapture& c = s->capture;
  const double t0 = c.historyTime[0], t1 = c.historyTime[1], t2 = c.historyTime[2];
  // A time of 0 marks a history entry not filled yet; an acceleration needs all three steps.
  if (t0 == 0 || t1 == 0 || t2 == 0) return false;
  float p0[3], p1[3], p2[3];
  // Sends the same ball position through three placements, which yields the movement of that spot
  // of the box; the ball's own speed does not enter.
  TransformPoint(c.history[0], position, p0);
  TransformPoint(c.history[1], position, p1);
  TransformPoint(c.history[2], position, p2);
  // An inertia of 100 gives a factor of -50, negative because the ball lags behind the box. A spot
  // at 0, 1 and 3 at steps one unit apart has speeds 1 and 2, so acceleration 1 and a value of
  // -50. Physically moved bodies push the ball themselves; the factor 0 then ends in the n2 test
  // below.
  const float k = c.physicsMove ? 0.0f : -0.5f * s->inertia;
  float a[3];
  for (int i = 0; i < 3; ++i) {
    const double vNew = (p0[i] - p1[i]) / (t0 - t1);
    const double vOld = (p1[i] - p2[i]) / (t1 - t2);
    a[i] = float((vNew - vOld) / (t0 - t1) * k);
  }
  float local[3];
  InverseRotate(c.R, a, local);
  const float n2 = local[0] * local[0] + local[1] * local[1] + local[2] * local[2];
  if (n2 < 1.0f) return false;
  // Fades the impulse in from the threshold instead of letting it jump: length 1 gives 0, length 2
  // gives 2 * 3/4 = 1.5, and large values pass almost unchanged.
  const float f = (n2 - 1.0f) / n2;
  for (int i = 0; i < 3; ++i) impulse[i] = local[i] * f;
  return true;
}

// ---- point queries ----------------------------------------------------------------------

bool MapThroughContainingMiniPlayfield(dFloat* point) {
  if (!point) return false;
  MiniPlayfieldState* s = ActiveMiniPlayfieldHolding(point);
  if (!s) return false;
  // mapFrame is needed besides transformFrame: with the clock at rest UpdateTransform does not
  // mark the frame and would rebuild M for each mapped point.
  if (s->mapFrame != SwapBufferCount) {
    s->mapFrame = SwapBufferCount;
    s->UpdateTransform();
  }
  const float p[3] = {point[0], point[1], point[2]};
  TransformPoint(s->capture.M, p, point);
  return true;
}

MiniPlayfieldState* FindMiniPlayfieldAt(float out[16], const float point[3]) {
  if (MiniPlayfieldShowOrigin == 1 || !point) return nullptr;
  MiniPlayfieldState* s = ActiveMiniPlayfieldHolding(point);
  if (!s) return nullptr;
  s->UpdateTransform();
  if (out) std::memcpy(out, s->capture.M, 16 * sizeof(float));
  return s;
}

bool MiniPlayfieldTransformAt(const dFloat* position, dFloat transform[16]) {
  return FindMiniPlayfieldAt(transform, position) != nullptr;
}

void MapPointThroughMiniPlayfield(float position[4]) {
  if (!position) return;
  const MiniPlayfieldState* s = ActiveMiniPlayfieldHolding(position);
  if (!s) return;
  const float* m = s->capture.M;
  // The incoming w is not read; the point is always mapped as a position with w = 1. M is not
  // refreshed here.
  const float p[4] = {position[0], position[1], position[2], 1.0f};
  for (int i = 0; i < 4; ++i) position[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i] * p[3];
}

void ClearMiniPlayfieldCaptures() {
  for (MiniPlayfieldState& s : Slots()) s.capture.Drop();
}

void ResetMiniPlayfields() {
  for (MiniPlayfieldState& s : Slots()) {
    s.capture.Drop();
    s.capture.active = 0;
    // Clearing the frame marks lets the next request build the matrix anew, even within the
    // current frame.
    s.transformFrame = s.drawFrame = s.mapFrame = -1;
  }
  // Done at once, so that no hook walks the old table's slots before the next frame.
  RebuildActiveMiniPlayfields();
}

bool MiniPlayfieldBallState(const NewtonBody* ball, float position[3], float matrix[16]) {
  bool found = false;
  // A null ball skips this and leaves position and matrix untouched.
  if (ball) GetBallState(ball, position, nullptr, matrix, &found, nullptr);
  return found;
}
