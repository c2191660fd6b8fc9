/*
 * Implements the script handle on a mini-playfield slot, from creation through timed moves to ball
 * tracking. Script writes change the target position, rotation or scale; StartMove then either
 * places the slot at once or records a start and end pose with times in milliseconds.
 * AnimateMiniPlayfields runs once a frame and lets the first object of each slot write the eased
 * or ball-following placement into the slot state. The object holds the targets and easing
 * choices, while the box, collision flags and current placement live in the slot, reached by
 * index. CreateMiniPlayfield accepts either box numbers or a Surface element, by object or by
 * name.
 */
#include "script/objects/mini_playfield_object.h"

#include <cmath>
#include <cwctype>
#include <cstring>
#include <string>

#include "core/debug_log.h"
#include "elements/host_object_registry.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/mini_playfields.h"
#include "script/objects/ball_objects.h"  // StepBallOpacityEasings
#include "script/objects/easing.h"
#include "script/bridge/fp_script.h"
#include "script/objects/script_classes.h"
#include "core/library_clock.h"

namespace {

HRESULT GiveFloat(FLOAT* out, float v) {
  if (!out) return E_POINTER;
  *out = v;
  return S_OK;
}

HRESULT GiveBool(VARIANT_BOOL* out, bool v) {
  if (!out) return E_POINTER;
  *out = v ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// A new free-standing point (one reference, the caller's).
HRESULT GivePoint(IVec3DRW** out, const float v[3], bool rounding) {
  if (!out) return E_POINTER;
  Vec3DRW* p = new Vec3DRW;
  p->x = rounding ? RoundTo2(v[0]) : v[0];
  p->y = rounding ? RoundTo2(v[1]) : v[1];
  p->z = rounding ? RoundTo2(v[2]) : v[2];
  p->rounding = rounding;
  *out = p->Interface();
  return S_OK;
}

// Any value outside the easing table becomes curve 0, so the later GetEasing lookup gets a valid
// index.
int EasingIndex(int value) { return value >= 0 && value < easing::kEasingCount ? value : 0; }

void ReadPoint(const Vec3DRW& v, float out[3]) { v.GetPoint(&out[0], &out[1], &out[2]); }

void ReadPose(const MiniPlayfield::Pose& p, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = p.rounding ? RoundTo2(p.position[i]) : p.position[i];
}

// The slot's placement: position (table), normalised rotation, scale.
void CurrentPlacement(int index, float position[3], float rotation[3], float* scale) {
  // The slot also reports a fifth value that no caller here needs.
  float unused = 0;
  GetMiniPlayfieldMoveTarget(index, position, rotation, scale, &unused);
  NormalizeAngles(rotation);
}

// The Surface element (type 2) a CreateMiniPlayfield call names.
struct FoundSurface {
  hostview::Handle element = 0;
  std::wstring name;
};
constexpr int kSurfaceType = 2;
constexpr std::size_t kSurfaceCorners = 220;  // x1, z1 (bottom), y1, x2, z2 (top), y2

void Err(const wchar_t* format, const wchar_t* arg = nullptr) {
  if (arg)
    g_FPScript->AddDebugText(format, arg);
  else
    g_FPScript->AddDebugText(format);
}

}  // namespace

// ---- the object -------------------------------------------------------------------------

MiniPlayfield::MiniPlayfield(int index)
    : index(index), position(this, static_cast<IUnknown*>(Interface())), rotation(this, static_cast<IUnknown*>(Interface())) {
  position.rounding = true;
}

// Gives back the reference held on a ball that is still tracked.
MiniPlayfield::~MiniPlayfield() { SetTrackedBall(nullptr); }

// The new ball is referenced before the old one is released, so setting the same ball again can't
// destroy it in between.
void MiniPlayfield::SetTrackedBall(BallInfo* ball) {
  if (ball) ball->AddRef();
  BallInfo* old = trackedBall;
  trackedBall = ball;
  if (old) old->Release();
}

void MiniPlayfield::ResetMove() {
  time = 0;
  easingPosition = easingRotation = easingScale = 0;
  SetTrackedBall(nullptr);
}

void MiniPlayfield::SetName(const wchar_t* name) { SetMiniPlayfieldName(index, WideToUtf8(name)); }

// Reloads the script-facing targets from the last committed move. A script that then changes a
// single coordinate keeps the other values of that move instead of leftovers, and the owner links
// make sure that a write to either vector reports back to this object.
void MiniPlayfield::RestoreTargets() {
  position.x = end.position[0];
  position.y = end.position[1];
  position.z = end.position[2];
  position.rounding = end.rounding;
  rotation.x = end.rotation[0];
  rotation.y = end.rotation[1];
  rotation.z = end.rotation[2];
  rotation.rounding = false;
  scale = endScale;
  position.owner = this;
  rotation.owner = this;
}

// Commits the current targets as the end pose. Every path that changes a target ends here: a write
// to the position or rotation vector through OnPut, put_scale, and MoveTo.
void MiniPlayfield::StartMove() {
  auto takeTargets = [this] {
    end.position[0] = position.x;
    end.position[1] = position.y;
    end.position[2] = position.z;
    end.rounding = position.rounding;
    end.rotation[0] = rotation.x;
    end.rotation[1] = rotation.y;
    end.rotation[2] = rotation.z;
    endScale = scale;
  };
  // A time of zero, or a negative one, means no animation: the slot is placed right now, and the
  // zeroed times tell Animate that no move runs.
  if (time <= 1e-5f) {
    startTime = endTime = 0;
    takeTargets();
    float p[3], r[3] = {rotation.x, rotation.y, rotation.z};
    ReadPoint(position, p);
    SetMiniPlayfieldMoveTarget(index, p, scale, r);
    return;
  }
  // The last frame's time is preferred over the clock, so moves started between the same two
  // frames share one start and stay in step. Before the first frame there is none, and the clock
  // is used.
  startTime = MiniPlayfieldFrameTime > 0 ? MiniPlayfieldFrameTime : tracking::GetTimeMs();
  // The move begins at the placement the slot has now, not at the previous target, so interrupting
  // a running move causes no jump.
  CurrentPlacement(index, start.position, start.rotation, &startScale);
  start.rounding = true;
  takeTargets();
  // Script times are seconds, the clock is in milliseconds: 1.5 becomes 1500.
  endTime = startTime + double(time) * 1000.0;
  // The shorter way round, one turn at most.
  for (int i = 0; i < 3; ++i) {
    // From 170 to -170 the difference is -340, but adding a turn leaves 20, so the start becomes
    // -190 and the box turns 20 degrees instead of 340. The start is shifted rather than the end,
    // which keeps the target as the script gave it.
    const float d = end.rotation[i] - start.rotation[i];
    if (std::fabs(d) > std::fabs(d + 360.0f))
      start.rotation[i] -= 360.0f;
    else if (std::fabs(d) > std::fabs(d - 360.0f))
      start.rotation[i] += 360.0f;
  }
}

// Fails when no ball is tracked, when its object has no body, or when physics has no state for
// that body. Otherwise p is converted from physics to table coordinates.
bool MiniPlayfield::TrackedBallState(float p[3], float matrix[16]) {
  if (!trackedBall || !trackedBall->body) return false;
  float physics[3];
  if (!MiniPlayfieldBallState(trackedBall->body, physics, matrix)) return false;
  PhysicsToTable(physics, p);
  return true;
}

// Overwrites p with the ball's position when there is one; if not, p and the slot's matrix stay as
// they are, and the caller's own position counts.
void MiniPlayfield::FollowBall(float p[3]) {
  float matrix[16];
  if (!TrackedBallState(p, matrix)) return;
  if (traceBallRotation) {
    SetMiniPlayfieldMatrix(index, matrix);
  } else {
    SetMiniPlayfieldMatrix(index, nullptr);
  }
}

// Two modes: with no move running, just a tracked ball can change the placement; during a move,
// the pose is interpolated and a tracked ball replaces the position part.
void MiniPlayfield::Animate(double now) {
  // Without a ball nothing is written, so a resting slot keeps its placement. With one, the box
  // takes the ball's position and the scale and rotation of the last move.
  if (startTime == 0) {
    float p[3], m[16];
    if (!TrackedBallState(p, m)) return;
    FollowBall(p);
    SetMiniPlayfieldMoveTarget(index, p, endScale, end.rotation);
    return;
  }
  // The fraction of the move done: 500 ms into a 2000 ms move gives 0.25. The division is sound
  // because StartMove sets a nonzero startTime just for times above 1e-5 seconds.
  double t = (now - startTime) / (endTime - startTime);
  if (t >= 1) {
    t = 1;
    // Ends the move, but this frame still runs on with t = 1 so that the final pose is written.
    startTime = endTime = 0;
  } else if (t <= 0) {
    t = 0;
  }
  const float ft = float(t);
  // Rotation, scale and position share the same t but each bends it with its own curve, so they
  // start and finish together and may differ in between.
  const float er = easing::GetEasing(EasingIndex(easingRotation))(ft);
  const float es = easing::GetEasing(EasingIndex(easingScale))(ft);
  const float ep = easing::GetEasing(EasingIndex(easingPosition))(ft);
  float r[3], p[3], from[3], to[3];
  // Positions are interpolated between the rounded values when the pose asks for rounding, so the
  // move ends on the same numbers the script reads back.
  ReadPose(start, from);
  ReadPose(end, to);
  for (int i = 0; i < 3; ++i) {
    r[i] = start.rotation[i] + (end.rotation[i] - start.rotation[i]) * er;
    p[i] = from[i] + (to[i] - from[i]) * ep;
  }
  const float s = startScale + (endScale - startScale) * es;
  // Comes after the interpolation because it may replace p; rotation and scale go on easing while
  // the box follows the ball.
  FollowBall(p);
  SetMiniPlayfieldMoveTarget(index, p, s, r);
}

HRESULT MiniPlayfield::get_Position(IVec3DRW** retval) {
  if (!retval) return E_POINTER;
  // The script gets the live target vector, not a copy, so it must hold the committed values
  // before the script edits a single coordinate.
  RestoreTargets();
  *retval = position.Interface();
  // The extra reference belongs to the caller.
  position.AddRef();
  return S_OK;
}
HRESULT MiniPlayfield::get_Rotation(IVec3DRW** retval) {
  if (!retval) return E_POINTER;
  RestoreTargets();
  *retval = rotation.Interface();
  rotation.AddRef();
  return S_OK;
}
HRESULT MiniPlayfield::get_scale(FLOAT* retval) {
  RestoreTargets();
  return GiveFloat(retval, scale);
}
HRESULT MiniPlayfield::put_scale(FLOAT value) {
  // Position and rotation go back to the last committed targets first, so that this commit changes
  // nothing but the scale.
  RestoreTargets();
  scale = value;
  StartMove();
  return S_OK;
}
HRESULT MiniPlayfield::get_Time(FLOAT* retval) { return GiveFloat(retval, time); }
HRESULT MiniPlayfield::put_Time(FLOAT value) {
  time = value;
  return S_OK;
}
// Sets every target, so RestoreTargets isn't needed. The fields are written directly and StartMove
// runs once, after the last of them; a commit per coordinate would start moves from half-set
// targets. The time is kept and also applies to later moves.
HRESULT MiniPlayfield::MoveTo(FLOAT X, FLOAT Y, FLOAT Z, FLOAT RotX, FLOAT RotY, FLOAT RotZ, FLOAT s, FLOAT Time) {
  time = Time;
  scale = s;
  position.x = X, position.y = Y, position.z = Z;
  position.rounding = true;
  rotation.x = RotX, rotation.y = RotY, rotation.z = RotZ;
  rotation.rounding = false;
  StartMove();
  return S_OK;
}
HRESULT MiniPlayfield::put_Easing(INT value) {
  easingPosition = easingRotation = easingScale = EasingIndex(value);
  return S_OK;
}
HRESULT MiniPlayfield::put_EasingPosition(INT value) {
  easingPosition = EasingIndex(value);
  return S_OK;
}
HRESULT MiniPlayfield::put_EasingRotation(INT value) {
  easingRotation = EasingIndex(value);
  return S_OK;
}
HRESULT MiniPlayfield::put_EasingScale(INT value) {
  easingScale = EasingIndex(value);
  return S_OK;
}
// The target getters return separate points, so writing to one doesn't start a move, unlike
// writing to get_Position's result.
HRESULT MiniPlayfield::get_TargetPosition(IVec3DRW** retval) { return GivePoint(retval, end.position, end.rounding); }
HRESULT MiniPlayfield::get_TargetRotation(IVec3DRW** retval) {
  // Normalised on a copy: a target of 190 reads as -170, while the end pose used by the running
  // move keeps 190.
  float r[3] = {end.rotation[0], end.rotation[1], end.rotation[2]};
  NormalizeAngles(r);
  return GivePoint(retval, r, false);
}
HRESULT MiniPlayfield::get_TargetScale(FLOAT* retval) { return GiveFloat(retval, endScale); }
HRESULT MiniPlayfield::get_CurrentPosition(IVec3DRW** retval) {
  float p[3], r[3];
  // Asks the slot for its actual placement, which during a move lies between start and end. The
  // scale lands in currentScale as a side effect.
  CurrentPlacement(index, p, r, &currentScale);
  return GivePoint(retval, p, true);
}
HRESULT MiniPlayfield::get_CurrentRotation(IVec3DRW** retval) {
  float p[3], r[3];
  CurrentPlacement(index, p, r, &currentScale);
  return GivePoint(retval, r, false);
}
HRESULT MiniPlayfield::get_CurrentScale(FLOAT* retval) {
  float p[3], r[3];
  CurrentPlacement(index, p, r, &currentScale);
  return GiveFloat(retval, currentScale);
}
HRESULT MiniPlayfield::put_RotationOrder(INT value) {
  MiniPlayfieldState* s = MiniPlayfieldAt(index);
  // The unsigned cast rejects negative values too, since -1 turns into a huge number. Orders
  // outside 0 to 5 are ignored without an error.
  if (s && unsigned(value) <= 5u) s->rotationOrder = value;
  return S_OK;
}
HRESULT MiniPlayfield::put_TrackedBall(IDispatch* value) {
  IBallInfo* ball = nullptr;
  if (value && SUCCEEDED(value->QueryInterface(IID_IBallInfo, reinterpret_cast<void**>(&ball))) && ball) {
    // Only BallInfo answers IBallInfo.
    SetTrackedBall(static_cast<BallInfo*>(ball));
    // SetTrackedBall took its own reference, so the one from QueryInterface is given back.
    ball->Release();
  } else {
    SetTrackedBall(nullptr);
  }
  return S_OK;
}
HRESULT MiniPlayfield::get_TrackedBall(IBallInfo** retval) {
  if (!retval) return E_POINTER;
  *retval = trackedBall ? trackedBall->Interface() : nullptr;
  // The caller receives its own reference, apart from the one held for tracking.
  if (*retval) (*retval)->AddRef();
  return S_OK;
}
HRESULT MiniPlayfield::get_TrackedBallExist(VARIANT_BOOL* retval) {
  if (!retval) return E_POINTER;
  if (!trackedBall) return GiveBool(retval, false);
  float p[3], m[16];
  const bool exists = TrackedBallState(p, m);
  // Asking also cleans up: a ball that physics no longer knows is let go here, so its object isn't
  // kept alive by the tracking.
  if (!exists) SetTrackedBall(nullptr);
  return GiveBool(retval, exists);
}
HRESULT MiniPlayfield::TrackedBallStop() {
  SetTrackedBall(nullptr);
  return S_OK;
}
HRESULT MiniPlayfield::put_Inertia(FLOAT value) {
  if (MiniPlayfieldState* s = MiniPlayfieldAt(index)) s->inertia = value;
  return S_OK;
}
HRESULT MiniPlayfield::put_TraceBallRotation(VARIANT_BOOL value) {
  traceBallRotation = value != 0;
  return S_OK;
}
// The gravity values are kept twice: in this object, which the getters read, and in the slot.
// Setting any one of them switches on the override in both places.
HRESULT MiniPlayfield::put_GravityAngle(FLOAT value) {
  gravityAngle = value;
  gravityOverride = true;
  if (MiniPlayfieldState* s = MiniPlayfieldAt(index)) s->gravityAngle = value, s->gravityOverride = true;
  return S_OK;
}
HRESULT MiniPlayfield::get_GravityAngle(FLOAT* retval) { return GiveFloat(retval, gravityAngle); }
HRESULT MiniPlayfield::put_GravityRotation(FLOAT value) {
  gravityRotation = value;
  gravityOverride = true;
  if (MiniPlayfieldState* s = MiniPlayfieldAt(index)) s->gravityRotation = value, s->gravityOverride = true;
  return S_OK;
}
HRESULT MiniPlayfield::get_GravityRotation(FLOAT* retval) { return GiveFloat(retval, gravityRotation); }
HRESULT MiniPlayfield::put_GravityScale(FLOAT value) {
  gravityScale = value;
  gravityOverride = true;
  if (MiniPlayfieldState* s = MiniPlayfieldAt(index)) s->gravityScale = value, s->gravityOverride = true;
  return S_OK;
}
HRESULT MiniPlayfield::get_GravityScale(FLOAT* retval) { return GiveFloat(retval, gravityScale); }
HRESULT MiniPlayfield::SetGravity(FLOAT angle, FLOAT Rotation, FLOAT s) {
  put_GravityAngle(angle);
  put_GravityRotation(Rotation);
  put_GravityScale(s);
  return S_OK;
}
HRESULT MiniPlayfield::put_Collidable(VARIANT_BOOL value) {
  if (MiniPlayfieldState* s = MiniPlayfieldAt(index)) s->capture.collidable = value != 0;
  return S_OK;
}
HRESULT MiniPlayfield::get_Collidable(VARIANT_BOOL* retval) {
  const MiniPlayfieldState* s = MiniPlayfieldAt(index);
  // Collidable and PhysicsMove are stored in the slot alone, so an index without a slot reads as
  // false.
  return GiveBool(retval, s && s->capture.collidable);
}
HRESULT MiniPlayfield::put_PhysicsMove(VARIANT_BOOL value) {
  if (MiniPlayfieldState* s = MiniPlayfieldAt(index)) s->capture.physicsMove = value != 0;
  return S_OK;
}
HRESULT MiniPlayfield::get_PhysicsMove(VARIANT_BOOL* retval) {
  const MiniPlayfieldState* s = MiniPlayfieldAt(index);
  return GiveBool(retval, s && s->capture.physicsMove);
}
HRESULT MiniPlayfield::Update(FLOAT minX, FLOAT maxX, FLOAT minY, FLOAT maxY, FLOAT minZ, FLOAT maxZ, FLOAT cenX,
                              FLOAT cenY, FLOAT cenZ) {
  const float lo[3] = {minX, minY, minZ}, hi[3] = {maxX, maxY, maxZ}, c[3] = {cenX, cenY, cenZ};
  SetMiniPlayfieldBox(index, lo, hi, c);
  // A new box drops the tracked ball and sets time and easings back to zero, so the next property
  // write places the box at once.
  ResetMove();
  return S_OK;
}

// ---- angles -------------------------------------------------------------------------------

void NormalizeAngles(float angles[3]) {
  for (int i = 0; i < 3; ++i) {
    // Angles from scripts may be anything: whole turns far out (where a float
    // has no hundredths left) come off first, and what is no number is 0.
    float v = angles[i];
    if (!std::isfinite(v)) v = 0;
    // Below this limit, v * 100 stays under 1e8 and fits a 32-bit long.
    if (std::fabs(v) > 1e6f) v = std::fmod(v, 360.0f);
    // Works in whole hundredths, and the cast cuts off rather than rounds: 12.345 becomes 1234,
    // which gives 12.34.
    long a = long(v * 100.0f);
    if (a < -17999)
      a = 18000 - ((-a - 18000) % 36000);
    else if (a > 18000)
      a = ((a - 18001) % 36000) - 17999;
    angles[i] = float(a) * 0.01f;
  }
}

// ---- operations by slot index -------------------------------------------------------------

MiniPlayfield* FindOrCreateMiniPlayfield(int index) {
  // An index without a slot gets no object, so callers have to handle null.
  if (!MiniPlayfieldAt(index)) return nullptr;
  for (MiniPlayfield* m = cfList<MiniPlayfield>::Tail(); m; m = m->Newer())
    if (m->index == index) return m;
  MiniPlayfield* made = new MiniPlayfield(index);
  const float zero[3] = {0, 0, 0};
  // A fresh object starts with an empty box; CreateMiniPlayfield sets the real one afterwards.
  SetMiniPlayfieldBox(index, zero, zero, zero);
  made->Release();  // the list's reference only
  return made;
}

namespace {
// A pure lookup that creates nothing, which lets AnimateMiniPlayfields test whether an object is
// the first of its slot.
MiniPlayfield* FindMiniPlayfieldObject(int index) {
  for (MiniPlayfield* m = cfList<MiniPlayfield>::Tail(); m; m = m->Newer())
    if (m->index == index) return m;
  return nullptr;
}
}  // namespace

void MoveMiniPlayfield(int index, float x, float y, float z, float rx, float ry, float rz, float scale,
                       float time) {
  MiniPlayfield* m = FindMiniPlayfieldObject(index);
  if (!m) {
    m = FindOrCreateMiniPlayfield(index);
    if (!m) return;
    const float zero[3] = {0, 0, 0};
    SetMiniPlayfieldBox(index, zero, zero, zero);
    m->ResetMove();
  }
  // Any easing chosen earlier for an existing object still applies, and the time given here
  // becomes its stored move time.
  m->MoveTo(x, y, z, rx, ry, rz, scale, time);
}

void GetMiniPlayfieldEasing(int index, int* position, int* rotation, int* scale, float* time) {
  // Reading also creates the object when the slot exists but has none yet. Each output pointer may
  // be null, and an index without a slot yields zeros.
  MiniPlayfield* m = FindOrCreateMiniPlayfield(index);
  if (position) *position = m ? m->easingPosition : 0;
  if (rotation) *rotation = m ? m->easingRotation : 0;
  if (scale) *scale = m ? m->easingScale : 0;
  if (time) *time = m ? m->time : 0;
}

void SetMiniPlayfieldEasing(int index, int position, int rotation, int scale, float time) {
  MiniPlayfield* m = FindOrCreateMiniPlayfield(index);
  if (!m) return;
  m->easingPosition = EasingIndex(position);
  m->easingRotation = EasingIndex(rotation);
  m->easingScale = EasingIndex(scale);
  // Stored without starting anything; the next committed move uses it.
  m->time = time;
}

void AnimateMiniPlayfields() {
  const double now = tracking::GetTimeMs();
  for (MiniPlayfield* m = cfList<MiniPlayfield>::Tail(); m; m = m->Newer()) {
    // The first object of a slot drives it.
    if (FindMiniPlayfieldObject(m->index) != m) continue;
    m->Animate(now);
  }
  // The balls' opacity fades step with the frame too.
  StepBallOpacityEasings(now);
  // Stored after the loop, so moves that scripts start before the next frame count from this
  // frame's time.
  MiniPlayfieldFrameTime = now;
}

namespace {
// Installs the frame callback during static initialisation. The comma expression exists to have a
// value to initialise the constant with, and that value is true.
const bool g_linked = (MiniPlayfieldAnimator = AnimateMiniPlayfields, true);
}  // namespace

// ---- xJIX members ---------------------------------------------------------------------------

HRESULT xJIX::CreateMiniPlayfield(VARIANT minXorObject, FLOAT maxX, FLOAT minY, FLOAT maxY, FLOAT minZ, FLOAT maxZ,
                                  FLOAT cenX, FLOAT cenY, FLOAT cenZ, IMiniPlayfield** retval) {
  // Cleared up front so that each early return below leaves the caller with a null result.
  if (retval) *retval = nullptr;
  // A variable reaches us by reference.
  VARIANT arg;
  // VariantCopyInd clears its destination before copying, so the destination must be a valid empty
  // variant. If the copy fails, arg is empty again and the call counts as the number form with
  // minX 0.
  VariantInit(&arg);
  if (FAILED(VariantCopyInd(&arg, &minXorObject))) VariantInit(&arg);
  float minX = 0;
  enum { Number, Name, Object } form = Number;
  switch (V_VT(&arg)) {
    case VT_I2: minX = float(V_I2(&arg)); break;
    case VT_I4: minX = float(V_I4(&arg)); break;
    case VT_R4: minX = V_R4(&arg); break;
    case VT_R8: minX = float(V_R8(&arg)); break;
    case VT_UI1: minX = float(V_UI1(&arg)); break;
    case VT_BSTR: form = Name; break;
    case VT_DISPATCH: form = Object; break;
    default: break;
  }
  const int slot = NextMiniPlayfieldNumber;
  // The number form without a receiver creates nothing; the two surface forms go on, because the
  // box can be wanted for its own sake.
  if (form == Number && !retval) {
    VariantClear(&arg);
    return S_OK;
  }
  float lo[3], hi[3], pivot[3];
  std::wstring surfaceName;
  if (form == Number) {
    lo[0] = minX, lo[1] = minY, lo[2] = minZ;
    hi[0] = maxX, hi[1] = maxY, hi[2] = maxZ;
    pivot[0] = cenX, pivot[1] = cenY, pivot[2] = cenZ;
  } else {
    FoundSurface found;
    if (form == Object) {
      IUnknown* unknown = nullptr;
      IDispatch* d = V_DISPATCH(&arg);
      // COM guarantees the same IUnknown pointer for an object whichever interface is asked, which
      // makes it the right key for finding the host element.
      if (d) d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
      const hostview::Handle wanted = hostview::HandleOf(unknown);
      if (unknown) unknown->Release();
      if (wanted) {
        ForEachHostObject([&](hostview::Handle h, int type, const std::wstring& name) {
          if (!found.element && type == kSurfaceType && h == wanted) found = {h, name};
        });
      }
      if (!found.element) {
        Err(L"**ERR: Cant create MP.");
        VariantClear(&arg);
        return S_OK;
      }
    } else {
      const wchar_t* given = V_BSTR(&arg) ? V_BSTR(&arg) : L"";
      std::wstring lower(given);
      // The script's name is lowered and compared with the registry's name as stored there.
      for (wchar_t& c : lower) c = wchar_t(std::towlower(c));
      ForEachHostObject([&](hostview::Handle h, int type, const std::wstring& name) {
        if (!found.element && type == kSurfaceType && name == lower) found = {h, name};
      });
      if (!found.element) {
        Err(L"**ERR: Missing surface: %ls", given);
        VariantClear(&arg);
        return S_OK;
      }
    }
    float c[6] = {};
    hostview::Read(found.element, kSurfaceCorners, c, sizeof c);
    const float x1 = c[0], z1 = c[1], y1 = c[2], x2 = c[3], z2 = c[4], y2 = c[5];
    const float w = float(TableInfo::Width) / 2, l = float(TableInfo::Length) / 2;
    auto clamp01 = [](float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; };
    // In the surface forms the first argument takes the place of minX, and the rest change
    // meaning: maxX and minY raise the top and bottom, and maxY, minZ and maxZ place the pivot.
    // Those three run from -1 to 1: -1 gives factor 1 and the first corner, 0 gives 0.5 and the
    // middle, 1 gives 0 and the second corner. Values beyond are clamped, so the pivot stays
    // within the surface.
    const float fx = clamp01(0.5f - maxY / 2), fy = clamp01(0.5f - minZ / 2), fz = clamp01(0.5f - maxZ / 2);
    // Surface corners are relative to the table's middle, while the box is in table coordinates,
    // so half the width and length are added. Heights need no shift.
    lo[0] = x1 + w, lo[1] = y1 + l, lo[2] = z1 + minY;
    hi[0] = x2 + w, hi[1] = y2 + l, hi[2] = z2 + maxX;
    pivot[0] = x2 + fx * (x1 - x2) + w;
    pivot[1] = y2 + fy * (y1 - y2) + l;
    pivot[2] = z2 + fz * (z1 - z2);
    surfaceName = found.name;
  }
  VariantClear(&arg);
  // 48 slots: a script asking for more gets nothing.
  ::MiniPlayfield* m = FindOrCreateMiniPlayfield(slot);
  if (!m) {
    Err(L"**ERR: No mini-playfield left (%ls).", L"48 at most");
    return S_OK;
  }
  // Set even if the slot already had an object, since FindOrCreateMiniPlayfield returns an
  // existing one with its old box, easings and ball.
  SetMiniPlayfieldBox(slot, lo, hi, pivot);
  m->ResetMove();
  if (retval) {
    *retval = m->Interface();
    // The list keeps its reference, and the script gets one of its own.
    m->AddRef();
  }
  // Time 0 places the box at once, with its pivot where it was captured, unrotated and at full
  // size.
  m->MoveTo(pivot[0], pivot[1], pivot[2], 0, 0, 0, 1, 0);
  if (form != Number) m->SetName(surfaceName.c_str());
  // Counted up on success alone, so a call that fails doesn't use up a slot number.
  ++NextMiniPlayfieldNumber;
  return S_OK;
}

namespace {

// The legacy placement of slot 0: a box in physics coordinates (y up), its
// pivot in the middle of the box's floor, moved by `to` (x, up, along) and
// scaled; `half` offsets the placement by half the table.
void LegacyMiniPlayfield(float minX, float maxX, float minY, float maxY, float minZ, float maxZ, float toX,
                         float toY, float toZ, float scale, bool half) {
  // Writes slot 0 directly and makes no script object, so nothing eases this placement.
  MiniPlayfieldState* s = MiniPlayfieldAt(0);
  if (!s) return;
  const float cx = (minX + maxX) / 2, cz = (minZ + maxZ) / 2;
  const float lo[3] = {minX, minY, minZ}, hi[3] = {maxX, maxY, maxZ}, c[3] = {cx, 0, cz};
  std::memcpy(s->capture.boxMin, lo, sizeof lo);
  std::memcpy(s->capture.boxMax, hi, sizeof hi);
  std::memcpy(s->capture.centre, c, sizeof c);
  s->capture.Recapture();
  const float hw = half ? float(TableInfo::Width) / 2 : 0, hl = half ? float(TableInfo::Length) / 2 : 0;
  // The shift is scaled along with the box: for minX 0, maxX 200, toX 50 and scale 2, the middle
  // is 100 and the target x is 300, plus half the table width if `half` is set.
  const float to[3] = {hw + (cx + toX) * scale, hl + (cz + toZ) * scale, toY * scale};
  const float none[3] = {0, 0, 0};
  SetMiniPlayfieldMoveTarget(0, to, scale, none);
}

}  // namespace

// Passes the placement on without the half-table offset; xJIX_MiniPlayfield below differs in
// adding it.
HRESULT xJIX::MiniPlayfield(FLOAT minX, FLOAT maxX, FLOAT minY, FLOAT maxY, FLOAT minZ, FLOAT maxZ, FLOAT toX,
                            FLOAT toY, FLOAT toZ, FLOAT scale) {
  LegacyMiniPlayfield(minX, maxX, minY, maxY, minZ, maxZ, toX, toY, toZ, scale, false);
  return S_OK;
}

HRESULT CJIXVBS::xJIX_MiniPlayfield(FLOAT minX, FLOAT maxX, FLOAT minY, FLOAT maxY, FLOAT minZ, FLOAT maxZ,
                                    FLOAT toX, FLOAT toY, FLOAT toZ, FLOAT scale) {
  LegacyMiniPlayfield(minX, maxX, minY, maxY, minZ, maxZ, toX, toY, toZ, scale, true);
  return S_OK;
}

HRESULT xJIX::CreateMiniPlayfieldFromSurface(IDispatch* obj) {
  IUnknown* unknown = nullptr;
  if (obj) obj->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  const hostview::Handle wanted = hostview::HandleOf(unknown);
  if (unknown) unknown->Release();
  if (!wanted) return S_OK;
  bool found = false;
  ForEachHostObject([&](hostview::Handle h, int, const std::wstring&) { found = found || h == wanted; });
  if (found) JIX_hudDebug("found");
  return S_OK;
}
