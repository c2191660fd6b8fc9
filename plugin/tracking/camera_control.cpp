/*
 * Moves the camera for two display types, a desktop one with eye, target and field of view and a
 * cabinet one with table translation, scale and rotation, by running the same small state machine
 * on each. Callers post a request into a single slot, stamped with the time; the next Update or
 * UpdateCabinet reads the resting pose, takes the request, advances the blend or keyframe sequence
 * and puts out the result. The desktop result is loaded into the OpenGL matrices, while the
 * cabinet result goes back as nine numbers. The shared templates use numbered states (0 idle, 1
 * and 2 holding, 3 to 7 moving) and an owner number that says who gets the camera back on release.
 * Sequences are kept by pointer, so a vector must outlive its playing.
 */
#include "tracking/camera_control.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/gl_state_cache.h"
#include "settings/host_player_settings.h"
#include "tracking/player.h"
#include "tracking/samples.h"
#include "tracking/view.h"
#include "windows.h"

// Counts as the Tab key being down: CheckTabHeld combines the two, so setting it swings a held
// preset or script view to its lookAt pose.
bool LookAtBackboxActive = false;

namespace {

constexpr double kDegToRad = 0.017453292;
constexpr double kRadToDeg = 57.29578;

// Read from the live configuration on each call, so a changed table size counts from the next
// frame.
double TableWidth() { return view::Cfg.tableWidth; }
double TableLength() { return view::Cfg.tableLength; }

}  // namespace

// ---------------------------------------------------------------------------
// Records

DesktopCameraPose DesktopCameraPose::FromKeyframe(const DesktopKeyframe& k) {
  DesktopCameraPose p{};
  // Keyframes keep height in Z and the distance along the table in Y, while poses keep height in
  // the second place; hence the swap. An eye at X 100, Y 200, Z 900 becomes {100, 900, 200}.
  p.eye[0] = k.eyeX;
  p.eye[1] = k.eyeZ;
  p.eye[2] = k.eyeY;
  p.at[0] = k.atX;
  p.at[1] = k.atZ;
  p.at[2] = k.atY;
  p.fov = k.fov;
  p.delay = k.delay;
  return p;
}

// Moves the origin from the table's corner to its centre; heights stay as they are. On a table 500
// wide and 1000 long, {100, 900, 200} becomes {-150, 900, -300}.
DesktopCameraPose DesktopCameraPose::ToWorld(double width, double length) const {
  DesktopCameraPose p = *this;
  p.eye[0] = static_cast<float>(p.eye[0] - width / 2.0);
  p.at[0] = static_cast<float>(p.at[0] - width / 2.0);
  p.eye[2] = static_cast<float>(p.eye[2] - length / 2.0);
  p.at[2] = static_cast<float>(p.at[2] - length / 2.0);
  return p;
}

// Degrees in, quaternion out as x, y, z, w, turning about x first, then y, then z. A turn of 90
// about x alone gives (0.7071, 0, 0, 0.7071).
void QuatFromEuler(double rx, double ry, double rz, float q[4]) {
  const double hx = rx * kDegToRad * 0.5, hy = ry * kDegToRad * 0.5, hz = rz * kDegToRad * 0.5;
  const double cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy);
  const double cz = std::cos(hz), sz = std::sin(hz);
  q[3] = static_cast<float>(cx * cy * cz + sx * sy * sz);
  q[0] = static_cast<float>(sx * cy * cz - cx * sy * sz);
  q[1] = static_cast<float>(cx * sy * cz + sx * cy * sz);
  q[2] = static_cast<float>(cx * cy * sz - sx * sy * cz);
}

// Undoes QuatFromEuler as a rotation, not number for number: the middle angle comes from asin and
// stays within -90 to 90. Angles (0, 120, 0) come back as (180, 60, 180), which is the same
// orientation.
void EulerFromQuat(const float q[4], double angles[3]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  // Pitch as glm takes it, including its answer at the singular point.
  const float py = 2.0f * (y * z + w * x), px = w * w - x * x - y * y + z * z;
  // With yaw at 90 both terms vanish and atan2 would answer 0, losing the turn about x. The other
  // formula then puts rx minus rz into pitch, while roll comes out as 0.
  const float pitch = (px == 0.0f && py == 0.0f) ? 2.0f * std::atan2(x, w) : std::atan2(py, px);
  // Rounding can push the sine past 1 near a quarter turn: asin would give NaN.
  const float yaw = std::asin(std::clamp(-2.0f * (x * z - w * y), -1.0f, 1.0f));
  const float roll = std::atan2(2.0f * (x * y + w * z), w * w + x * x - y * y - z * z);
  angles[0] = pitch * kRadToDeg;
  angles[1] = yaw * kRadToDeg;
  angles[2] = roll * kRadToDeg;
}

// Scale starts at 1, since 0 would flatten the table; the delay is 100, the player position (0,
// 500, 650) and q the identity, matching the zero angles.
CabinetCameraPose::CabinetCameraPose()
    : k{0, 0, 0, 1, 1, 1, 0, 0, 0, 100, 0, 500, 650}, q{0, 0, 0, 1} {}

// Derives q from the key's angles, so both forms of the rotation agree from the start; ToEuler
// goes the other way after q has been changed.
CabinetCameraPose CabinetCameraPose::FromKeyframe(const CabinetKeyframe& key) {
  CabinetCameraPose p;
  p.k = key;
  QuatFromEuler(key.rX, key.rY, key.rZ, p.q);
  return p;
}

CabinetCameraPose CabinetCameraPose::FromScript(double tX, double tY, double tZ, double sX, double sY, double sZ,
                                                double rX, double rY, double rZ, double delay) {
  // The trailing zeros are the player position, which a script does not give; UpdateCabinet leaves
  // it out of its result.
  const CabinetKeyframe key{tX, tY, tZ, sX, sY, sZ, rX, rY, rZ, delay, 0, 0, 0};
  return FromKeyframe(key);
}

// Has to follow each change of q, because UpdateCabinet and the next blend read the angles in k,
// not q.
void CabinetCameraPose::ToEuler() {
  double a[3];
  EulerFromQuat(q, a);
  k.rX = a[0];
  k.rY = a[1];
  k.rZ = a[2];
}

namespace camctl {

// Optional callbacks; OnCameraKey tests each for null before calling it.
Links links;
// ApplyPose reaches the matrix stack through these pointers, so they can be exchanged.
GlCalls Gl = {glPopMatrix, glPushMatrix};
DesktopState Desktop;
CabinetState Cabinet;

// ---------------------------------------------------------------------------
// Maths

void HermiteBasis(float u, float h[4]) {
  // The first two weights add up to 1 and belong to the end points, the last two to the tangents.
  // At u = 0.5 they are 0.5, 0.5, 0.125 and -0.125; at 0 and 1 just one end point counts, so the
  // curve passes through its keyframes.
  const float u2 = u * u, u3 = u2 * u;
  h[0] = 2 * u3 - 3 * u2 + 1;
  h[1] = 3 * u2 - 2 * u3;
  h[2] = u3 - 2 * u2 + u;
  h[3] = u3 - u2;
}

namespace {

// The seven values of a desktop pose that blend (eye, target, fov).
void DesktopValues(const DesktopCameraPose& p, double v[7]) {
  for (int i = 0; i < 3; ++i) {
    v[i] = p.eye[i];
    v[3 + i] = p.at[i];
  }
  v[6] = p.fov;
}

// Takes the order DesktopValues writes, so change both together. The pose's delay is left alone.
void SetDesktopValues(DesktopCameraPose& p, const double v[7]) {
  for (int i = 0; i < 3; ++i) {
    p.eye[i] = static_cast<float>(v[i]);
    p.at[i] = static_cast<float>(v[3 + i]);
  }
  p.fov = static_cast<float>(v[6]);
}

// The share one delay has in the sum of both: 300 and 100 give 0.75 with useA and 0.25 without.
// The lower limit of 1 keeps two zero delays from dividing by zero.
double TangentFactor(double aDelay, double bDelay, bool useA) {
  return (useA ? aDelay : bDelay) / std::max(1.0, aDelay + bDelay);
}

void NormaliseOrIdentity(float q[4]) {
  const double len = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3]);
  // Written as a negation so that a NaN length fails too and ends as the identity.
  if (!(len > 0.0) || !std::isfinite(len)) {
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
    return;
  }
  for (int i = 0; i < 4; ++i) q[i] = static_cast<float>(q[i] / len);
}

// Shortest-arc slerp of two quaternions taken as they are.
void SlerpRaw(const float a[4], const float bIn[4], float t, float out[4]) {
  float b[4] = {bIn[0], bIn[1], bIn[2], bIn[3]};
  double d = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2] + double(a[3]) * b[3];
  // q and -q are the same rotation, so flipping one when the dot product is negative makes the
  // blend go the short way round.
  if (d < 0) {
    d = -d;
    for (float& c : b) c = -c;
  }
  // For nearly equal rotations sin(theta) approaches 0 and the division below would lose its
  // meaning; a straight blend is close enough there.
  if (d > 0.9999999) {
    for (int i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
    return;
  }
  const double theta = std::acos(std::min(d, 1.0));
  const double s = std::sin(theta);
  const double wa = std::sin((1.0 - t) * theta) / s, wb = std::sin(t * theta) / s;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(a[i] * wa + b[i] * wb);
}

}  // namespace

// Tangent at b, taken from the pose after it (a) and the one before it (c); b itself gives only
// its delay. The result carries a's delay.
DesktopCameraPose HermiteTangent(const DesktopCameraPose& a, const DesktopCameraPose& b, const DesktopCameraPose& c,
                                 bool useA) {
  double va[7], vc[7], r[7];
  DesktopValues(a, va);
  DesktopValues(c, vc);
  const double f = TangentFactor(a.delay, b.delay, useA);
  for (int i = 0; i < 7; ++i) r[i] = (va[i] - vc[i]) * f;
  DesktopCameraPose t = a;
  SetDesktopValues(t, r);
  return t;
}

// Normalises on the way in and out, so input of any length, even all zeros, gives a usable
// rotation. CabinetBlendStep calls SlerpRaw directly, its quaternions being fresh from
// QuatFromEuler.
void SlerpQuat(const float aIn[4], const float bIn[4], float t, float out[4]) {
  float a[4] = {aIn[0], aIn[1], aIn[2], aIn[3]}, b[4] = {bIn[0], bIn[1], bIn[2], bIn[3]};
  NormaliseOrIdentity(a);
  NormaliseOrIdentity(b);
  SlerpRaw(a, b, t, out);
  NormaliseOrIdentity(out);
}

// ---------------------------------------------------------------------------
// Sequence segments, shared by both machines

namespace {

// Values that Hermite-interpolate, and the delay used by the tangent rule.
struct Knot {
  // Desktop poses fill the first seven, cabinet poses all nine, in the order their KnotOf writes
  // them.
  double v[9];
  // The time of the leg that arrives at this keyframe, not of the one that leaves it.
  double delay;
};

// What a sequence step gives: the segment's end poses (as indices, -1 for
// the start pose S), its tangents and u; or that the sequence ended.
enum class StepResult { Segment, EndAtLast, Ended, TooShort };

// Holds indices rather than end poses because the callers build those themselves: the cabinet also
// needs their quaternions, which a Knot does not carry.
template <class Key>
struct SegmentChoice {
  int p0 = 0, p1 = 0;  // keyframe indices, -1 = S
  Knot t0{}, t1{};
  float u = 0;
};

// The segment search and the tangent choice, over knots made by `knot`.
template <class Key, class MakeKnot>
StepResult SequenceSegment(const std::vector<Key>& K, const Knot& S, double total, bool loop, double e, int nv,
                           MakeKnot knot, SegmentChoice<Key>& out) {
  // Leg i runs from keyframe i - 1 to keyframe i and lasts K[i].delay. Leg 0 starts from S on the
  // first pass and, in a loop, from the last keyframe on later passes.
  const int n = static_cast<int>(K.size());
  if (n < 2) return StepResult::TooShort;
  // Has to be settled before fmod folds e back into one pass, after which the passes look alike.
  const bool firstPass = total > e;
  if (!loop) {
    // Stops up to 1 ms before the total, so the search below does not run off the end on the last
    // frame.
    if (e + 1 >= total) return StepResult::EndAtLast;
  } else {
    // A loop of zero length has nowhere to go: it ends on its last keyframe.
    if (!(total > 0)) return StepResult::EndAtLast;
    e = std::fmod(e, total);
  }
  int i = 0;
  // With delays 100, 200, 300 and e = 250, the first step leaves 150, which is below 200: leg 1 at
  // u = 0.75. The >= also skips legs of zero delay, which could not be divided by later.
  while (e >= K[i].delay) {
    e -= K[i].delay;
    // Reached when the delays no longer add up to the total taken at the request, for example
    // after the vector was edited during play.
    if (++i == n) return StepResult::Ended;
  }
  // Wraps round in both directions; C++ keeps the sign of a negative remainder, hence the added n.
  // With n = 4, -1 gives 3.
  auto P = [&](int k) { return knot(K[((k % n) + n) % n]); };
  // Plain difference of the leg's ends, used as the tangent where no neighbour lies beyond.
  auto chord = [&](const Knot& b, const Knot& a) {
    Knot r = b;
    for (int j = 0; j < nv; ++j) r.v[j] = b.v[j] - a.v[j];
    return r;
  };
  // The rule of HermiteTangent on knots. The flag picks the delay of the leg being drawn: true for
  // the start tangent, where A is the leg's end, and false for the end tangent, where B is.
  auto H = [&](const Knot& A, const Knot& B, const Knot& C, bool useA) {
    Knot r = A;
    const double f = TangentFactor(A.delay, B.delay, useA);
    for (int j = 0; j < nv; ++j) r.v[j] = (A.v[j] - C.v[j]) * f;
    return r;
  };
  Knot P0, P1;
  // Nothing comes before S, so the start tangent is the chord; P(1) exists because n is at least
  // 2.
  if (firstPass && i == 0) {
    out.p0 = -1;
    out.p1 = 0;
    P0 = S;
    P1 = P(0);
    out.t0 = chord(P1, P0);
    // The keyframe before K[0] is still S here, not the last keyframe as on later passes of a
    // loop.
    out.t1 = H(P(1), P1, P0, false);
  } else if (firstPass && i == 1) {
    out.p0 = 0;
    out.p1 = 1;
    P0 = P(0);
    P1 = P(1);
    out.t0 = H(P1, P0, S, true);
    out.t1 = n > 2 ? H(P(2), P1, P0, false) : chord(P1, P0);
  } else if (!loop && i == n - 1) {
    out.p0 = i - 1;
    out.p1 = i;
    P0 = P(i - 1);
    P1 = P(i);
    const Knot Q = i == 1 ? S : P(i - 2);
    out.t0 = H(P1, P0, Q, true);
    out.t1 = chord(P1, P0);
  } else if (n == 2) {
    out.p0 = ((i - 1) % n + n) % n;
    out.p1 = i;
    P0 = P(i - 1);
    P1 = P(i);
    out.t0 = out.t1 = chord(P1, P0);
  } else {
    // General case, wrapping at the seam of a loop: with four keyframes and i = 0, the leg runs
    // from K[3] to K[0], with K[2] before it and K[1] after it.
    out.p0 = ((i - 1) % n + n) % n;
    out.p1 = i;
    P0 = P(i - 1);
    P1 = P(i);
    const Knot N = P(i + 1 == n ? 0 : i + 1);
    out.t0 = H(P1, P0, P(i - 2), true);
    out.t1 = H(N, P1, P0, false);
  }
  out.u = static_cast<float>(e / K[i].delay);
  return StepResult::Segment;
}

// h00 P0 + h01 P1 + h10 T0 + h11 T1 on nv values.
void HermiteEval(const Knot& P0, const Knot& P1, const Knot& T0, const Knot& T1, float u, int nv, double* out) {
  float h[4];
  HermiteBasis(u, h);
  for (int j = 0; j < nv; ++j) out[j] = h[0] * P0.v[j] + h[1] * P1.v[j] + h[2] * T0.v[j] + h[3] * T1.v[j];
}

// The blending values of each pose and their delay.
Knot KnotOf(const DesktopCameraPose& p) {
  Knot k{};
  DesktopValues(p, k.v);
  k.delay = p.delay;
  return k;
}

// The angles are left out on purpose: rotation is blended through quaternions, as separate angles
// could swing the long way round.
Knot KnotOf(const CabinetCameraPose& p) {
  const CabinetKeyframe& k = p.k;
  return Knot{{k.tX, k.tY, k.tZ, k.sX, k.sY, k.sZ, k.pX, k.pY, k.pZ}, k.delay};
}

// Same order as the cabinet KnotOf; angles, q and delay stay as they were.
void SetCabinetValues(CabinetCameraPose& p, const double v[9]) {
  CabinetKeyframe& k = p.k;
  k.tX = v[0];
  k.tY = v[1];
  k.tZ = v[2];
  k.sX = v[3];
  k.sY = v[4];
  k.sZ = v[5];
  k.pX = v[6];
  k.pY = v[7];
  k.pZ = v[8];
}

// ---------------------------------------------------------------------------
// What both machines do alike

double Now() { return tracking::GetTimeMs(); }

// The two pose types keep their delay in different places; these overloads let StepMoving set it
// for either.
double& DelayOf(DesktopCameraPose& p) { return p.delay; }
double& DelayOf(CabinetCameraPose& p) { return p.k.delay; }

// A request for the next update, stamped now; it also ends a half-typed F11
// double press.
template <class Pose, class Key>
void Ask(MachineState<Pose, Key>& s, int request) {
  // There is one slot, so a second request before the next update replaces the first.
  s.requestTime = Now();
  s.request = request;
  s.lastKey = 0;
}

// Adds up the delays now, 100, 200 and 300 giving 600, and keeps only the pointer. A null sequence
// is accepted and makes SequenceFrame hold the camera where it is.
template <class Pose, class Key>
void RequestSequence(MachineState<Pose, Key>& s, const std::vector<Key>* sequence, bool loop) {
  double total = 0;
  if (sequence)
    for (const Key& k : *sequence) total += k.delay;
  s.total = total;
  s.requested = sequence;
  s.loop = loop;
  Ask(s, kSequence);
}

template <class Pose, class Key>
void RequestRelease(MachineState<Pose, Key>& s, double delayMs) {
  Ask(s, kRelease);
  s.requestDelay = delayMs;
}

// Load-time values: idle, the camera with its owner, no lock.
template <class Pose, class Key>
void ResetMachine(MachineState<Pose, Key>& s) {
  s.requestDelay = 333;
  s.state = 0;
  s.request = kNone;
  // Owner 0 is a script or sequence, 1 a preset, 2 the resting camera.
  s.baseOwner = 2;
  s.savedBase = 2;
  s.lock = false;
  s.lastKey = 0;
}

// A move starts at the request's time from the pose shown, or from `rest`
// while idle.
template <class Pose, class Key>
void StartMove(MachineState<Pose, Key>& s, const Pose& rest, int newState) {
  s.from = s.state == 0 ? rest : s.current;
  // Counting from the request rather than from this frame means that a 100 ms move asked for 10 ms
  // ago shows a tenth of its way at once.
  s.blendStart = s.requestTime;
  s.state = newState;
  s.request = kNone;
}

// The script or a sequence takes the camera; a release gives it back to the
// owner it had.
template <class Pose, class Key>
void TakeCamera(MachineState<Pose, Key>& s) {
  // The test keeps a second script move or sequence from overwriting the remembered owner with 0,
  // which would leave a release with nobody to give the camera to.
  if (s.baseOwner != 0) s.savedBase = s.baseOwner;
  s.baseOwner = 0;
}

template <class Pose, class Key>
void StartSequence(MachineState<Pose, Key>& s, const Pose& rest) {
  s.active = s.requested;
  StartMove(s, rest, 6);
  TakeCamera(s);
}

// Back to the resting pose over the request's delay (state 3), unless idle.
template <class Pose, class Key>
void ReturnToRest(MachineState<Pose, Key>& s) {
  s.baseOwner = 2;
  // Starting from the pose shown lets a release in the middle of a move turn back without a jump;
  // an idle camera has no way to go, so the request is just cleared.
  if (s.state != 0) {
    s.state = 3;
    s.from = s.current;
    s.blendStart = s.requestTime;
  }
  s.request = kNone;
}

// The blend's share at `now`, held to 0..1; true once it is over.
bool BlendShare(double now, double start, double delay, float& t) {
  // A move started at 1000 with delay 200 stands at 0.25 at time 1050. A start later than now
  // counts as 0, and the end is reported only once the share has passed 1.
  t = static_cast<float>((now - start) / delay);
  if (t < 0) t = 0;
  if (t > 1) {
    t = 1;
    return true;
  }
  return false;
}

// b t + a (1 - t) on the first nv values.
Knot Mix(const Knot& a, const Knot& b, float t, int nv) {
  // Copying b first gives the result b's delay and its values beyond nv.
  Knot r = b;
  for (int i = 0; i < nv; ++i) r.v[i] = b.v[i] * t + a.v[i] * (1.0f - t);
  return r;
}

// A sequence that ran out rests on its last keyframe; the desktop keeps the
// delay it had and moves the keyframe to the table's centre.
void EndOnKeyframe(MachineState<DesktopCameraPose, DesktopKeyframe>& s, const DesktopKeyframe& last) {
  const double delay = s.current.delay;
  s.current = DesktopCameraPose::FromKeyframe(last).ToWorld(TableWidth(), TableLength());
  s.current.delay = delay;
}

void EndOnKeyframe(MachineState<CabinetCameraPose, CabinetKeyframe>& s, const CabinetKeyframe& last) {
  s.current = CabinetCameraPose::FromKeyframe(last);
}

// One frame of the playing sequence from `start`: too short a sequence holds
// the camera (state 1), one that ended asks for the release (state 7);
// otherwise true with the segment in `c`.
template <class Pose, class Key>
bool SequenceFrame(MachineState<Pose, Key>& s, double now, const Knot& start, int nv, SegmentChoice<Key>& c) {
  // Also guards K.back() and the segment search against a null or nearly empty sequence.
  if (!s.active || s.active->size() < 2) {
    s.state = 1;
    return false;
  }
  const std::vector<Key>& K = *s.active;
  auto knot = [](const Key& k) { return KnotOf(Pose::FromKeyframe(k)); };
  switch (SequenceSegment(K, start, s.total, s.loop, now - s.blendStart, nv, knot, c)) {
    case StepResult::Segment: return true;
    case StepResult::TooShort:
      s.state = 1;
      return false;
    case StepResult::EndAtLast:
      EndOnKeyframe(s, K.back());
      break;
    // Leaves the pose of the previous frame standing, unlike EndAtLast, which sets the camera
    // exactly on the last keyframe.
    case StepResult::Ended: break;
  }
  // The release takes two more updates: the next one posts it from state 7, and the one after that
  // handles it.
  s.state = 7;
  return false;
}

// The moving states: 3 blends back to `rest` over the request's delay, 4 and
// 5 blend to a set pose and then hold it (1, 2), 6 plays a sequence, 7 asks
// for a release after 333 ms.
template <class State, class Pose>
void StepMoving(State& s, double now, const Pose& rest, bool (*blend)(State&, double),
                void (*sequence)(State&, double)) {
  switch (s.state) {
    case 3:
      // Set anew each frame, so the way back follows a resting camera that is itself moving and
      // meets it without a jump.
      s.to = rest;
      DelayOf(s.to) = s.requestDelay;
      if (blend(s, now)) s.state = 0;
      break;
    case 4:
      if (blend(s, now)) s.state = 1;
      break;
    case 5:
      if (blend(s, now)) s.state = 2;
      break;
    case 6: sequence(s, now); break;
    case 7:
      // Stamped afresh because requestTime still holds the moment the sequence was asked for; a
      // return blend counted from there would be over at once.
      s.requestTime = now;
      s.requestDelay = 333;
      s.request = kRelease;
      s.lastKey = 0;
      break;
    // States 1 and 2 land here and simply keep the current pose.
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Desktop machine

// Blend step: true when the blend ended.
bool DesktopBlendStep(DesktopState& s, double now) {
  float t;
  const bool ended = BlendShare(now, s.blendStart, s.to.delay, t);
  SetDesktopValues(s.current, Mix(KnotOf(s.from), KnotOf(s.to), t, 7).v);
  return ended;
}

// Works from the table's corner like the keyframes and converts the finished pose to world
// coordinates at the end. Shifting S undoes ToWorld: on a table 500 wide, x = -150 becomes 100.
void DesktopSequenceStep(DesktopState& s, double now) {
  const double w = TableWidth(), l = TableLength();
  // The start pose measured from the table's corner, as the keyframes are.
  DesktopCameraPose S = s.from;
  S.eye[0] = static_cast<float>(S.eye[0] + w / 2);
  S.at[0] = static_cast<float>(S.at[0] + w / 2);
  S.eye[2] = static_cast<float>(S.eye[2] + l / 2);
  S.at[2] = static_cast<float>(S.at[2] + l / 2);
  const Knot sk = KnotOf(S);
  SegmentChoice<DesktopKeyframe> c;
  // On false, SequenceFrame has already set the state and, if needed, the resting pose.
  if (!SequenceFrame(s, now, sk, 7, c)) return;
  const std::vector<DesktopKeyframe>& K = *s.active;
  const Knot P0 = c.p0 < 0 ? sk : KnotOf(DesktopCameraPose::FromKeyframe(K[c.p0]));
  const Knot P1 = KnotOf(DesktopCameraPose::FromKeyframe(K[c.p1]));
  double v[7];
  HermiteEval(P0, P1, c.t0, c.t1, c.u, 7, v);
  SetDesktopValues(s.current, v);
  s.current = s.current.ToWorld(w, l);
}

void PresetMove(DesktopState& s, DesktopTarget& target, int newState) {
  StartMove(s, s.host, newState);
  s.to = s.tabHeld ? target.lookAt : target.main;
  // A Tab switch takes the lookAt delay in both directions, so turning back to the main view lasts
  // as long as turning away did.
  if (s.tabSwitched) s.to.delay = target.lookAt.delay;
  s.tabSwitched = false;
}

void HandlePresetMove(DesktopState& s) {
  PresetMove(s, s.preset, 4);
  // Makes the preset the owner, so a script that takes the camera afterwards returns it to this
  // preset on release.
  s.baseOwner = 1;
}

void HandleScriptMove(DesktopState& s) {
  PresetMove(s, s.script, 5);
  TakeCamera(s);
}

void HandleReturnToHost(DesktopState& s) {
  s.tabSwitched = false;
  ReturnToRest(s);
}

void HandleDesktopRequest(DesktopState& s) {
  switch (s.request) {
    case kPresetMove: HandlePresetMove(s); break;
    case kScriptMove: HandleScriptMove(s); break;
    case kReturnToHost: HandleReturnToHost(s); break;
    case kSequence: StartSequence(s, s.host); break;
    case kRelease:
      if (s.baseOwner != 0) break;  // nothing holds the camera: the request waits
      {
        const int saved = s.savedBase;
        // A preset gets the camera back over its own delay, the host camera over the delay given
        // with the release; both count from the release's time.
        if (saved == 1) HandlePresetMove(s);
        else if (saved == 2) HandleReturnToHost(s);
        s.baseOwner = saved;
      }
      break;
    default: break;
  }
}

void CheckTabHeld(DesktopState& s, double now) {
  // The high bit says that the key is down at this moment.
  const bool held = (static_cast<unsigned short>(GetAsyncKeyState(VK_TAB)) & 0x8000) != 0 || LookAtBackboxActive;
  if (held != s.tabHeld) {
    // Repeats the request behind the view being shown, and the handler then picks the pose for the
    // new Tab state. Sequences and the way back to the host are not interrupted.
    if (s.state == 1 || s.state == 4) s.request = kPresetMove;
    if (s.state == 2 || s.state == 5) s.request = kScriptMove;
    if (s.state == 1 || s.state == 4 || s.state == 2 || s.state == 5) {
      s.requestTime = now;
      s.tabSwitched = true;
    }
  }
  s.tabHeld = held;
}

// The pose in table order from the world: (x, along, height), rounded.
float Round3(float v) { return static_cast<float>(std::round(double(v) * 1000.0) * 0.001); }

// Entries 0 to 5 are eye and target as x, along, height; 6 is the field of view; 7 to 12 are
// offsets in percent of half the table, heights using the length. On a width of 500, an offset of
// 50 adds 50 * 0.005 * 500 = 125.
void PoseFromPreset(const CameraPreset& p, float eye[3], float at[3]) {
  const double w = TableWidth(), l = TableLength();
  const float* v = p.v;
  eye[0] = static_cast<float>(v[0] + v[7] * 0.005 * w);
  eye[1] = static_cast<float>(v[2] + v[9] * 0.005 * l);
  eye[2] = static_cast<float>(v[1] + v[8] * 0.005 * l);
  at[0] = static_cast<float>(v[3] + v[10] * 0.005 * w);
  at[1] = static_cast<float>(v[5] + v[12] * 0.005 * l);
  at[2] = static_cast<float>(v[4] + v[11] * 0.005 * l);
}

}  // namespace

void HostCameraFromMatrices(const float P[16], const float M[16], DesktopCameraPose& out) {
  // P[5] is the cotangent of half the vertical angle, so a value of 1 gives 90 degrees.
  out.fov = static_cast<float>(2.0 * std::atan(1.0 / P[5]) * kRadToDeg);
  // The eye is minus the transposed rotation times the translation, which holds as long as the
  // modelview matrix has no scale.
  out.eye[0] = -(M[0] * M[12] + M[1] * M[13] + M[2] * M[14]);
  out.eye[1] = -(M[4] * M[12] + M[5] * M[13] + M[6] * M[14]);
  out.eye[2] = -(M[8] * M[12] + M[9] * M[13] + M[10] * M[14]);
  // The third row of the rotation points backwards out of the view, so the target lies at the eye
  // minus this direction.
  const float b[3] = {M[2], M[6], M[10]};
  float d = 500.0f;
  if (std::fabs(b[1]) > 0.00001f) {
    // Puts the target where the line of sight meets height 0: an eye 1000 high with b[1] = 0.8
    // gives 1250. The distance is cut at 2500; one below 30, including a negative one from a view
    // away from that plane, falls back to 500, as does a nearly level view.
    d = out.eye[1] / b[1];
    if (d > 2500.0f) d = 2500.0f;
    else if (d < 30.0f) d = 500.0f;
  }
  for (int i = 0; i < 3; ++i) out.at[i] = out.eye[i] - b[i] * d;
}

// Has to run before ApplyPose in a frame, since that replaces both matrices read here. The delay
// in out is not touched.
void ReadHostCamera(DesktopCameraPose& out) {
  float P[16], M[16];
  view::Real.GetFloatv(GL_PROJECTION_MATRIX, P);
  view::Real.GetFloatv(GL_MODELVIEW_MATRIX, M);
  HostCameraFromMatrices(P, M, out);
}

void PoseViewMatrix(const DesktopCameraPose& pose, int quarterTurns, float out[16]) {
  const float up[3] = {0, 1, 0};
  float look[16];
  view::LookAtMatrix(pose.eye, pose.at, up, look);
  // Sets the translation so that the eye lands exactly on the origin, whatever LookAtMatrix put
  // there.
  for (int r = 0; r < 3; ++r)
    look[12 + r] = -(look[r] * pose.eye[0] + look[4 + r] * pose.eye[1] + look[8 + r] * pose.eye[2]);
  // A turn by k quarters about (0, 0, -1).
  const int k = ((quarterTurns % 4) + 4) % 4;
  const float c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
  float turn[16] = {c[k], -s[k], 0, 0, s[k], c[k], 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  view::MultiplyMatrix(turn, look, out);
}

// Expects the modelview matrix mode on entry, because the pop and the first loads come before any
// mode change. GL and GlStateCache get the same matrix each time, so the cache stays true.
void ApplyPose(const DesktopCameraPose& pose) {
  float m0[16], m1[16], v[16];
  view::Real.GetFloatv(GL_MODELVIEW_MATRIX, m0);
  PoseViewMatrix(pose, HostPlayerSettings.RotateDegrees, v);
  if (GlStateCache::Depth() > 0) {
    // Looks at the matrix below the top. If it equals the top, it is the same camera saved by a
    // push and is replaced too; otherwise a later pop would bring the host's view back.
    Gl.PopMatrix();
    view::Real.GetFloatv(GL_MODELVIEW_MATRIX, m1);
    if (std::memcmp(m0, m1, sizeof m0) == 0) {
      view::Real.LoadMatrixf(v);
      GlStateCache::LoadMatrix(v);
    }
    // Restores the stack depth; the copy it pushes is overwritten by the load further down.
    Gl.PushMatrix();
  } else {
    view::Real.GetFloatv(GL_MODELVIEW_MATRIX, m1);
    if (std::memcmp(m0, m1, sizeof m0) == 0) GlStateCache::LoadMatrix(v);
  }
  view::Real.LoadMatrixf(v);
  GlStateCache::LoadMatrix(v);
  view::HostEye = {pose.eye[0], pose.eye[1], pose.eye[2]};
  float p[16];
  view::Real.GetFloatv(GL_PROJECTION_MATRIX, p);
  // Keeps the host's aspect ratio while the field of view changes; near and far planes stay as
  // they are. At 90 degrees p[5] becomes 1.
  const float aspect = p[5] != 0.0f ? p[0] / p[5] : 1.0f;
  p[5] = static_cast<float>(1.0 / std::tan(pose.fov / 2.0 * kDegToRad));
  p[0] = p[5] * aspect;
  view::Real.MatrixMode(GL_PROJECTION);
  view::Real.LoadMatrixf(p);
  view::Real.MatrixMode(GL_MODELVIEW);
  // Passed as copies, so that whatever the call writes back does not reach the pose.
  double x = pose.eye[0], y = pose.eye[1], z = pose.eye[2];
  tracking::GetPlayerPosition(x, y, z, true);
}

// Call once per frame. The order matters: the host camera is read before it is replaced, and the
// Tab check comes before the request handling so that a switch starts in the same frame. While a
// move or hold is on, the result points into Desktop.current, which the next call changes.
const float* Update(const float* hostParams) {
  DesktopState& s = Desktop;
  const double now = Now();
  ReadHostCamera(s.host);
  CheckTabHeld(s, now);
  HandleDesktopRequest(s);
  if (s.state == 0) {
    // With the lock on, the last pose stays frozen; otherwise current follows the host, so a
    // capture or a new lock finds the latest view.
    if (s.lock) ApplyPose(s.current);
    else s.current = s.host;
    s.lockApplied = s.lock;
    return hostParams;
  }
  StepMoving(s, now, s.host, DesktopBlendStep, DesktopSequenceStep);
  ApplyPose(s.current);
  return s.current.eye;
}

bool DesktopSet(bool preset, const float eye[3], const float at[3], float fov, double delay, const void*) {
  DesktopState& s = Desktop;
  DesktopTarget& t = preset ? s.preset : s.script;
  const double bbHeight = view::Cfg.backboxHeight, heightB = view::Cfg.heightB;
  // Height of the target for the Tab view: a backbox height of 500 and heightB of 100 give 250 +
  // 100 + 19 = 369. With a table length of 1000 its z is 19 - 500 = -481.
  const int lift = static_cast<int>(bbHeight) / 2 + static_cast<int>(heightB) + 19;
  // A delay of at least 1 keeps BlendShare from dividing by zero.
  t.main = DesktopCameraPose{{eye[0], eye[1], eye[2]}, {at[0], at[1], at[2]}, fov, std::max(delay, 1.0)};
  t.lookAt = DesktopCameraPose{{eye[0], eye[1], eye[2]},
                               {0.0f, static_cast<float>(lift), static_cast<float>(19.0 - TableLength() / 2.0)},
                               fov,
                               333.0};
  Ask(s, preset ? kPresetMove : kScriptMove);
  if (preset) s.lock = false;
  // For a script move this reports whether the lock is on; the request is posted either way. A
  // preset has just cleared the lock.
  return preset ? false : s.lock;
}

// Call it after DesktopSet, which overwrites lookAt with the backbox view. It asks for a move only
// while Tab is held, as the main pose is the one in use otherwise.
void DesktopSetLookAt(bool preset, const float eye[3], const float at[3], float fov, double delay) {
  DesktopState& s = Desktop;
  DesktopTarget& t = preset ? s.preset : s.script;
  t.lookAt = DesktopCameraPose{{eye[0], eye[1], eye[2]}, {at[0], at[1], at[2]}, fov, std::max(delay, 1.0)};
  s.requestTime = Now();
  if (s.tabHeld) s.request = preset ? kPresetMove : kScriptMove;
  s.lastKey = 0;
  if (preset) s.lock = false;
}

void DesktopSequencePlay(const std::vector<DesktopKeyframe>* sequence, bool loop) {
  RequestSequence(Desktop, sequence, loop);
}

void OnCameraKey(int key, double delayMs) {
  DesktopState& s = Desktop;
  s.requestTime = Now();
  s.requestDelay = delayMs;
  // Each key sends the camera home and drops the lock; a second F11 in a row sets it again, and it
  // takes hold once the way back has ended in state 0.
  s.request = kReturnToHost;
  s.lock = false;
  if (key == VK_F11 && s.lastKey == VK_F11) {
    if (links.clearMessages) links.clearMessages();
    if (links.pushMessage) links.pushMessage(540, 50, 3.0f, true, 2000, kLockMessage);
    s.lock = true;
    // Cleared so that a third F11 counts as a first press.
    s.lastKey = 0;
  } else {
    s.lastKey = key;
  }
}

void RequestDesktopRelease(double delayMs) { RequestRelease(Desktop, delayMs); }

// Works whoever owns the camera and drops the lock, whereas RequestDesktopRelease waits until a
// script or sequence holds it.
void ReturnToHostCamera(double delayMs) {
  DesktopState& s = Desktop;
  Ask(s, kReturnToHost);
  s.requestDelay = delayMs;
  s.lock = false;
}

namespace {

// A preset row as a preset move, or as a script move.
void GoToPresetRow(const CameraPreset& row, bool preset) {
  float eye[3], at[3];
  PoseFromPreset(row, eye, at);
  DesktopSet(preset, eye, at, row.v[6], 333.0, nullptr);
}

}  // namespace

void GoToPreset(const CameraPreset& preset) { GoToPresetRow(preset, true); }

// Takes the same kind of row as GoToPreset, but as a script move, so a release hands the camera
// back to its former owner.
void GoToPercentRow(const CameraPreset& row) { GoToPresetRow(row, false); }

// The row's own delay is not used; the move lasts 333 ms.
void GoToTableRow(const DesktopKeyframe& row) {
  const double w = TableWidth(), l = TableLength();
  const float eye[3] = {static_cast<float>(row.eyeX - w / 2), row.eyeZ, static_cast<float>(row.eyeY - l / 2)};
  const float at[3] = {static_cast<float>(row.atX - w / 2), row.atZ, static_cast<float>(row.atY - l / 2)};
  DesktopSet(false, eye, at, row.fov, 333.0, nullptr);
}

// Reverse of GoToTableRow, to three decimals before the half table is added. The row's delay stays
// as it was.
void CaptureToRow(DesktopKeyframe& row) {
  const DesktopCameraPose& c = Desktop.current;
  const double w = TableWidth(), l = TableLength();
  row.eyeX = static_cast<float>(Round3(c.eye[0]) + w / 2);
  row.eyeY = static_cast<float>(Round3(c.eye[2]) + l / 2);
  row.eyeZ = Round3(c.eye[1]);
  row.atX = static_cast<float>(Round3(c.at[0]) + w / 2);
  row.atY = static_cast<float>(Round3(c.at[2]) + l / 2);
  row.atZ = Round3(c.at[1]);
  row.fov = c.fov;
}

// Writes each coordinate twice, in world units and in percent of half the table: x = 125 on a
// width of 500 is also 50. PoseFromPreset adds the two together, so a row leads back to the
// captured pose only with one set at 0, which zeroOffsets does for the percentages.
void CaptureToPercentRow(CameraPreset& row, bool zeroOffsets) {
  const DesktopCameraPose& c = Desktop.current;
  const double w = TableWidth(), l = TableLength();
  const float* pts[2] = {c.eye, c.at};
  for (int p = 0; p < 2; ++p) {
    const float* v = pts[p];
    row.v[p * 3 + 0] = Round3(v[0]);
    row.v[p * 3 + 1] = Round3(v[2]);
    row.v[p * 3 + 2] = Round3(v[1]);
    row.v[7 + p * 3 + 0] = Round3(static_cast<float>(v[0] * 200.0 / w));
    row.v[7 + p * 3 + 1] = Round3(static_cast<float>(v[2] * 200.0 / l));
    row.v[7 + p * 3 + 2] = Round3(static_cast<float>(v[1] * 200.0 / l));
  }
  row.v[6] = c.fov;
  if (zeroOffsets)
    for (int i = 7; i < 13; ++i) row.v[i] = 0.0f;
}

void ResetDesktopCamera() {
  DesktopState& s = Desktop;
  ResetMachine(s);
  LookAtBackboxActive = false;
  // A Tab key still down is noticed on the next update but starts nothing, since the machine is
  // idle.
  s.tabHeld = s.tabSwitched = false;
  s.lockApplied = false;
}

// ---------------------------------------------------------------------------
// Cabinet machine

namespace {

// The configuration has a single table angle, so y and z rotation are 0. The delay stays at the
// constructor's 100.
CabinetCameraPose ReadCabinetBase() {
  const view::Config& c = view::Cfg;
  CabinetCameraPose p;
  p.k.tX = c.tableTranslate[0];
  p.k.tY = c.tableTranslate[1];
  p.k.tZ = c.tableTranslate[2];
  p.k.sX = c.tableScale[0];
  p.k.sY = c.tableScale[1];
  p.k.sZ = c.tableScale[2];
  p.k.rX = c.tableAngle;
  p.k.rY = p.k.rZ = 0;
  double x = 0, y = 0, z = 0;
  tracking::GetPlayerPosition(x, y, z, false);
  p.k.pX = x;
  p.k.pY = y;
  p.k.pZ = z;
  QuatFromEuler(p.k.rX, 0, 0, p.q);
  return p;
}

bool CabinetBlendStep(CabinetState& s, double now) {
  float t;
  const bool ended = BlendShare(now, s.blendStart, s.to.k.delay, t);
  SetCabinetValues(s.current, Mix(KnotOf(s.from), KnotOf(s.to), t, 9).v);
  float qa[4], qb[4];
  QuatFromEuler(s.from.k.rX, s.from.k.rY, s.from.k.rZ, qa);
  QuatFromEuler(s.to.k.rX, s.to.k.rY, s.to.k.rZ, qb);
  // Both quaternions have unit length already, so the raw form is enough; ToEuler then brings the
  // angles in k into line.
  SlerpRaw(qa, qb, t, s.current.q);
  s.current.ToEuler();
  s.current.k.delay = s.to.k.delay;
  return ended;
}

void CabinetSequenceStep(CabinetState& s, double now) {
  SegmentChoice<CabinetKeyframe> c;
  if (!SequenceFrame(s, now, KnotOf(s.from), 9, c)) return;
  const std::vector<CabinetKeyframe>& K = *s.active;
  const CabinetCameraPose P0 = c.p0 < 0 ? s.from : CabinetCameraPose::FromKeyframe(K[c.p0]);
  const CabinetCameraPose P1 = CabinetCameraPose::FromKeyframe(K[c.p1]);
  double v[9];
  HermiteEval(KnotOf(P0), KnotOf(P1), c.t0, c.t1, c.u, 9, v);
  SetCabinetValues(s.current, v);
  // Translation, scale and player position follow the curve, while rotation turns evenly from one
  // keyframe to the next at the same u, without tangents.
  SlerpQuat(P0.q, P1.q, c.u, s.current.q);
  s.current.ToEuler();
}

void HandleCabinetRequest(CabinetState& s) {
  switch (s.request) {
    case kScriptMove:
      StartMove(s, s.base, 5);
      s.to = s.scriptMain;
      TakeCamera(s);
      break;
    case kSequence: StartSequence(s, s.base); break;
    case kRelease:
      // Presets do not exist here, so the owner is 0 or 2 and a release goes back to the
      // configured table pose. Without a script or sequence in charge the request stays pending.
      if (s.baseOwner != 0) break;
      ReturnToRest(s);
      break;
    default: break;
  }
}

}  // namespace

// Call once per frame. When idle and unlocked it leaves pose untouched, so the caller's own values
// stand; otherwise it writes translation, scale and angles in degrees.
void UpdateCabinet(double pose[9]) {
  CabinetState& s = Cabinet;
  const double now = Now();
  s.base = ReadCabinetBase();
  HandleCabinetRequest(s);
  if (s.state == 0 && !s.lock) {
    s.current = s.base;
    return;
  }
  StepMoving(s, now, s.base, CabinetBlendStep, CabinetSequenceStep);
  const CabinetKeyframe& k = s.current.k;
  const double out[9] = {k.tX, k.tY, k.tZ, k.sX, k.sY, k.sZ, k.rX, k.rY, k.rZ};
  std::memcpy(pose, out, sizeof out);
}

void CabinetSet(const CabinetCameraPose& pose) {
  CabinetState& s = Cabinet;
  s.scriptMain = s.scriptLookAt = pose;
  // Held to at least 1, as BlendShare divides by it.
  s.scriptMain.k.delay = s.scriptLookAt.k.delay = std::max(pose.k.delay, 1.0);
  Ask(s, kScriptMove);
}

void CabinetGoTo(const CabinetKeyframe& keyframe) { CabinetSet(CabinetCameraPose::FromKeyframe(keyframe)); }

void RequestCabinetRelease(double delayMs) { RequestRelease(Cabinet, delayMs); }

void PlayCabinetSequence(const std::vector<CabinetKeyframe>* sequence, bool loop) {
  RequestSequence(Cabinet, sequence, loop);
}

void ResetCabinetCamera() { ResetMachine(Cabinet); }

// Refers to the live record, which the next UpdateCabinet changes; copy it to keep a pose.
const CabinetKeyframe& CurrentCabinetKeyframe() { return Cabinet.current.k; }

}  // namespace camctl
