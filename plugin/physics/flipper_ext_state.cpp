// The physics side of the flipper extension objects: mass, speeds, material,
// the pre-hit geometry in the blade's edge space, the contact filter and the
// per-hit save and restore.
#include "physics/flipper_ext_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>

#include "elements/host_object_registry.h"  // FlipperPreHitLink
#include "physics/body_materials.h"
#include "core/interceptions.h"
#include "physics/ball_storage.h"
#include "physics/contact_trampolines.h"
#include "physics/flipper_ext.h"
#include "physics/physics_settings.h"

// Ties the script's flipper objects to their Newton bodies through g_states, a list of raw
// pointers that constructor and destructor maintain. Before a hit, OnPreHit saves the settings,
// builds the blade's edge space and predicts where and whether the ball touches. OnFlipperContact
// then measures the actual contact in that space and may drop it, and RestoreHitSettings puts the
// saved values back within the same step. NewtonFrameCount is the shared clock: a save counts only
// while its tick equals the current one.
bool FlipperExtMassFlag = false;

namespace {

std::vector<FlipperExtState*> g_states;


float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length3(const float a[3]) { return std::sqrt(Dot(a, a)); }

// The ball of the contact being dispatched: the body of the pair that is
// not the flipper.
const NewtonBody* ContactBall(const NewtonBody* flipper) {
  // The pair can belong to other bodies when the call does not come from its own dispatch; then
  // the last recorded ball contact supplies the ball.
  const ContactPair& p = BallContactPair;
  if (p.body0 == flipper) return p.body1;
  if (p.body1 == flipper) return p.body0;
  return LastBallContact.ball;
}

}  // namespace

const float* FlipperClassMaterial(const NewtonBody* body) {
  if (!body || !Real_NewtonBodyGetMaterialGroupID) return nullptr;
  const int group = Real_NewtonBodyGetMaterialGroupID(body);
  if (const float* m = GetPhysicsMaterial(MaterialClassOfGroup(group))) return m;
  return GetPhysicsMaterial(group);
}

// The translation is set so that the pivot-side tangent point lands on zero, which makes x the
// distance along the edge from there.
void FlipperEdgeSpace::ToEdge(const float world[3], float out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = Dot(rotation[i], world) + translation[i];
}
// Velocities and normals have no position, so the translation must stay out.
void FlipperEdgeSpace::DirectionToEdge(const float world[3], float out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = Dot(rotation[i], world);
}

FlipperExtState::FlipperExtState(std::wstring n, const NewtonBody* b) : body(b), name(std::move(n)) {
  Mass = LivePhysics.flipperMass;
  Omega = LivePhysics.flipperOmega;
  ReleaseOmega = LivePhysics.flipperReleaseOmega;
  g_states.push_back(this);
}

// After ForgetFlipperExtStates the list is already empty and the erase finds nothing, so a script
// may release its object late.
FlipperExtState::~FlipperExtState() { std::erase(g_states, this); }

// While body is null each call searches by name again, so a record made before its flipper exists
// connects later by itself. A body once found is kept until ForgetFlipperExtStates clears it.
const NewtonBody* FlipperExtState::LookUpBody() {
  if (!body) body = FindObjectBody(name.c_str());
  if (!body && NewtonFrameCount == 0) {
    bodyMissing = true;
    FlipperExtMassFlag = true;
  }
  return body;
}

// With a body the engine's mass replaces the stored one, so a mass changed elsewhere shows up
// here.
float FlipperExtState::GetMass() {
  if (LookUpBody() && Real_NewtonBodyGetMassMatrix) {
    float m = 0, ix = 0, iy = 0, iz = 0;
    Real_NewtonBodyGetMassMatrix(body, &m, &ix, &iy, &iz);
    Mass = m;
  } else if (!body) {
    Mass = LivePhysics.flipperMass;
  }
  return Mass;
}

void FlipperExtState::PutMass(float value) {
  // Written as a negated comparison so that NaN also falls to the minimum; infinity is caught by
  // the second test. 0.4 becomes 1.
  if (!(value >= 1.0f) || !std::isfinite(value)) value = 1.0f;
  if (value == Mass) return;
  Mass = value;
  massChanged = true;
  // Without a body this does nothing yet; the value waits in Mass until the body turns up.
  ApplyMass();
}

float FlipperExtState::GetOmega() {
  if (!LookUpBody()) Omega = LivePhysics.flipperOmega;
  return Omega;
}

// The factor passed on is relative to the speed saved before the handler ran, not to the last one
// written: with 20 saved, writing 30 and then 40 passes 1.5 and then 2.
void FlipperExtState::PutOmega(float value) {
  if (!(value >= 0.1f) || !std::isfinite(value)) value = 0.1f;
  if (value == Omega) return;
  Omega = value;
  omegaChanged = true;
  LookUpBody();
  // Inside a pre-hit handler the hit in progress takes the new speed.
  if (body && savedTick == NewtonFrameCount && savedOmega > 0.0f) ApplyFlipperOmega(body, value / savedOmega);
}

float FlipperExtState::GetReleaseOmega() {
  if (!LookUpBody()) ReleaseOmega = LivePhysics.flipperReleaseOmega;
  return ReleaseOmega;
}

void FlipperExtState::PutReleaseOmega(float value) {
  if (!(value >= 0.1f) || !std::isfinite(value)) value = 0.1f;
  if (value == ReleaseOmega) return;
  ReleaseOmega = value;
  LookUpBody();
}

// Gives the angle last stored by UpdateAngle or ComputeContactGeometry; the body's matrix is not
// read here.
float FlipperExtState::GetAngle() {
  if (!LookUpBody()) angle = 0;
  return angle;
}

float FlipperExtState::GetAngleDiff() {
  if (!LookUpBody()) return 0;
  RE::CFpScriptObject* w = FindHostObject(name.c_str());
  const double own = w && w->GetBody() == body ? w->GetAngle() : 0.0;
  // Folds the difference into 0..180, the shorter way round: 170 against -175 is 345 apart, which
  // gives 15.
  double x = std::fmod(std::fabs(own - double(angle)), 360.0);
  if (x > 180.0) x = 360.0 - x;
  return std::isfinite(x) ? float(x) : 0.0f;
}

void FlipperExtState::SetMaterial(float elasticity, float softness, float staticFriction, float kineticFriction) {
  if (!LookUpBody()) return;
  SetBodyMaterial(elasticity, softness, body, staticFriction, kineticFriction);
}

// Inertia is scaled by the same ratio as the mass, so the body keeps its mass distribution: going
// from 2 to 3 multiplies all three moments by 1.5. The ratio comes from the body's current mass,
// so a repeated call uses 1 and changes nothing.
void FlipperExtState::ApplyMass() {
  if (!LookUpBody()) return;
  bodyMissing = false;
  if (!Real_NewtonBodyGetMassMatrix || !Real_NewtonBodySetMassMatrix) return;
  float m = 0, ix = 0, iy = 0, iz = 0;
  Real_NewtonBodyGetMassMatrix(body, &m, &ix, &iy, &iz);
  // A body without mass has no inertia to scale.
  if (!(m > 0.0f) || !std::isfinite(Mass)) return;
  const float k = Mass / m;
  Real_NewtonBodySetMassMatrix(body, Mass, ix * k, iy * k, iz * k);
}

void FlipperExtState::UpdateAngle() {
  if (!LookUpBody() || !Real_NewtonBodyGetMatrix) return;
  float m[16];
  Real_NewtonBodyGetMatrix(body, m);
  angle = FlipperBodyAngle(m);
  if (inContact && ballBody && Real_NewtonBodyGetVelocity) {
    float v[3];
    Real_NewtonBodyGetVelocity(ballBody, v);
    ballSpeed = Length3(v);
  }
}

// Needs body set beforehand, as it does not look it up. The matrices, spin and angle are refreshed
// even when the outline is unknown, but then the edge space, speeds and ContactPoint keep their
// earlier values.
void FlipperExtState::ComputeContactGeometry(const NewtonBody* ball) {
  if (!body || !Real_NewtonBodyGetMatrix) return;
  Real_NewtonBodyGetMatrix(body, flipperMatrix);
  if (Real_NewtonBodyGetOmega) Real_NewtonBodyGetOmega(body, flipperOmega);
  if (ball) {
    Real_NewtonBodyGetMatrix(ball, ballMatrix);
    if (Real_NewtonBodyGetVelocity) Real_NewtonBodyGetVelocity(ball, ballVelocity);
  }
  angle = FlipperBodyAngle(flipperMatrix);
  // Without the outline (or with one circle inside the other) there is no
  // straight edge to measure along.
  if (!shapeKnown || !(length > std::fabs(pivotRadius - tipRadius))) return;
  // Sine and cosine of the edge's tilt against the blade's axis. Radii 20 and 10 with length 100
  // give 0.1 and about 0.995, so on the positive side the tangent points are near (19.9, 0, -2)
  // and (9.95, 0, -101), about 99.5 apart.
  const float sa = (pivotRadius - tipRadius) / length;
  const float ca = std::sqrt(std::max(0.0f, 1.0f - sa * sa));
  // The striking side: the one the blade turns towards.
  const float side = angle < 0.0f ? 1.0f : -1.0f;
  // In the body's own frame (pivot at the origin, tip circle at z = -length)
  // the edge runs between the two tangent points, its normal points out.
  const float t1[3] = {side * pivotRadius * ca, 0, -pivotRadius * sa};
  const float t2[3] = {side * tipRadius * ca, 0, -length - tipRadius * sa};
  const float nLocal[3] = {side * ca, 0, -sa};
  float eLocal[3] = {t2[0] - t1[0], t2[1] - t1[1], t2[2] - t1[2]};
  const float edgeLength = Length3(eLocal);
  if (!(edgeLength > 0.0f)) return;
  for (float& c : eLocal) c /= edgeLength;
  const float yLocal[3] = {0, 1, 0};
  // Body axes in the world are the matrix rows.
  const float* rows[3] = {flipperMatrix, flipperMatrix + 4, flipperMatrix + 8};
  // Rotates only; a point such as t1 still needs the body's position added afterwards.
  auto toWorld = [&](const float l[3], float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = l[0] * rows[0][k] + l[1] * rows[1][k] + l[2] * rows[2][k];
  };
  toWorld(eLocal, edgeSpace.rotation[0]);
  toWorld(yLocal, edgeSpace.rotation[1]);
  // The normal points outwards on both sides, so for one side the frame is mirrored. Code that
  // assumes a pure rotation, such as one using a cross product, would get a wrong sign there.
  toWorld(nLocal, edgeSpace.rotation[2]);
  float t1World[3];
  toWorld(t1, t1World);
  for (int k = 0; k < 3; ++k) t1World[k] += flipperMatrix[12 + k];
  for (int k = 0; k < 3; ++k) edgeSpace.translation[k] = -Dot(edgeSpace.rotation[k], t1World);
  edgeSpace.start[0] = edgeSpace.start[1] = edgeSpace.start[2] = 0;
  edgeSpace.end[0] = edgeLength;
  edgeSpace.end[1] = edgeSpace.end[2] = 0;

  float b[3], v[3];
  edgeSpace.ToEdge(ballMatrix + 12, b);
  edgeSpace.DirectionToEdge(ballVelocity, v);
  BallHSpeed = v[0];
  BallVSpeed = v[2];
  // Not clamped: a ball past either end gives a value below 0 or above 1.
  ContactPoint = (b[0] - edgeSpace.start[0]) / (edgeSpace.end[0] - edgeSpace.start[0]);
}

void FlipperExtState::OnPreHit() {
  if (!LookUpBody()) return;
  // Restarts the count that OnFlipperContact uses to recognise the first contact after this
  // pre-hit.
  contactCount = 0;
  inContact = false;
  preHitTick = NewtonFrameCount;
  // Must come before the script's handler can change anything, since these are the values put back
  // later.
  SaveHitSettings();
  if (!shapeKnown) FindFlipperExtStateByBody(body);  // the outline
  const NewtonBody* ball = ContactBall(body);
  ComputeContactGeometry(ball);
  // The geometry pass has just filled ContactPoint; clearing it makes a ball that is too far away
  // report 0 instead of its projection onto the edge.
  ContactPoint = 0;
  Hit = false;
  if (!ball || !shapeKnown || !(length > std::fabs(pivotRadius - tipRadius))) return;
  float lo[3] = {}, hi[3] = {};
  if (Real_NewtonBodyGetAABB) Real_NewtonBodyGetAABB(ball, lo, hi);
  // The ball's radius is half the width of its bounding box.
  const float r = std::fabs((hi[0] - lo[0]) * 0.5f);
  float b[3];
  edgeSpace.ToEdge(ballMatrix + 12, b);
  const float beyond = b[2];  // outwards from the edge line
  if (!(beyond < r)) return;
  const float edge = edgeSpace.end[0] - edgeSpace.start[0];
  const float along = b[0] - edgeSpace.start[0];
  ContactPoint = along / edge;
  const float fps = LivePhysics.fps;
  // Adds the blade's own speed at that spot, which grows with the distance along the edge: spin
  // 20, fps 500 and 50 along add 500.
  if (fps > 0.0f && std::isfinite(fps)) BallVSpeed += std::fabs(flipperOmega[1]) * (fps / 1000.0f) * std::fabs(along);
  // The circles' centres in edge space: the pivot is the body's origin, the
  // tip lies `length` along the blade.
  const float pivotWorld[3] = {flipperMatrix[12], flipperMatrix[13], flipperMatrix[14]};
  float tipWorld[3];
  for (int k = 0; k < 3; ++k) tipWorld[k] = flipperMatrix[12 + k] - length * flipperMatrix[8 + k];
  float pivot[3], tip[3];
  edgeSpace.ToEdge(pivotWorld, pivot);
  edgeSpace.ToEdge(tipWorld, tip);
  auto planar = [](const float a[3], const float c[3]) { return std::hypot(a[0] - c[0], a[2] - c[2]); };
  // Surface distance between two circles: centre distance less both radii. With a tip radius of 10
  // and a ball radius of 25, centres 35.5 apart leave 0.5, so the tip alone would not count as a
  // hit.
  pivotGap = planar(b, pivot) - (pivotRadius + r);
  edgeGap = std::fabs(b[2]) - r;
  tipGap = planar(b, tip) - (tipRadius + r);
  gap = std::min({pivotGap, edgeGap, tipGap});
  Hit = gap <= 0.001f;
}

void FlipperExtState::SaveHitSettings() {
  // A second pre-hit in the same step must not save again, or the handler's changes would be taken
  // for the original settings.
  if (savedTick == NewtonFrameCount) return;
  savedTick = NewtonFrameCount;
  savedMass = Mass;
  savedOmega = Omega;
  const float* m = GetBodyMaterial(body, false);
  if (!m) m = FlipperClassMaterial(body);
  hasSavedMaterial = m != nullptr;
  if (m) std::copy(m, m + 4, savedMaterial);
}

void FlipperExtState::RestoreHitSettings() {
  if (savedTick != NewtonFrameCount) return;
  // Assigned directly, not through PutMass and PutOmega, so the changed flags stay as they are and
  // no new speed factor is sent.
  Mass = savedMass;
  Omega = savedOmega;
  // Ends the save, so a second call in this step does nothing.
  savedTick = -1;
  // The saved array starts with softness while SetMaterial takes elasticity first, hence the
  // swapped indices.
  if (hasSavedMaterial) SetMaterial(savedMaterial[1], savedMaterial[0], savedMaterial[2], savedMaterial[3]);
  ApplyMass();
}

void FlipperExtState::Reset() {
  PutMass(LivePhysics.flipperMass);
  PutOmega(LivePhysics.flipperOmega);
  PutReleaseOmega(LivePhysics.flipperReleaseOmega);
  // Has to follow the setters, which raise these flags themselves.
  massChanged = omegaChanged = false;
  SetMaterial(-1, -1, -1, -1);
}

// ---- the live records --------------------------------------------------------------

const std::vector<FlipperExtState*>& FlipperExtStates() { return g_states; }

FlipperExtState* FindFlipperExtStateByName(const std::wstring& name) {
  // Element names are the script's names: compared without case.
  auto same = [&](const std::wstring& other) {
    // The size test must come first: std::equal reads as many characters from name as other has.
    return other.size() == name.size() &&
           std::equal(other.begin(), other.end(), name.begin(), [](wchar_t a, wchar_t b) {
             return std::towlower(wint_t(a)) == std::towlower(wint_t(b));
           });
  };
  for (FlipperExtState* s : g_states)
    if (same(s->name)) return s;
  return nullptr;
}

FlipperExtState* FindFlipperExtStateByBody(const NewtonBody* body) {
  if (!body) return nullptr;
  for (FlipperExtState* s : g_states) {
    s->LookUpBody();
    if (s->body != body) continue;
    // Until the outline is listed shapeKnown stays false, and the next call searches again.
    if (!s->shapeKnown)
      for (const FlipperShape& f : FlipperShapeList)
        if (f.body == body) {
          s->pivotRadius = f.r1;
          s->tipRadius = f.r2;
          s->length = f.d;
          s->shapeKnown = true;
          break;
        }
    return s;
  }
  return nullptr;
}

namespace {
// The registry's pre-hit dispatch asks a flipper's extension first.
const bool kPreHitLinked = (FlipperPreHitLink =
                                [](NewtonBody* body) {
                                  // The comma expression stores this function during static
                                  // initialisation; the constant exists just to make that happen.
                                  if (FlipperExtState* s = FindFlipperExtStateByBody(body)) s->OnPreHit();
                                },
                            true);
}  // namespace

void ForgetFlipperExtStates() {
  for (FlipperExtState* s : g_states) {
    s->body = nullptr;
    s->ballBody = nullptr;
    s->inContact = false;
    s->bodyMissing = false;
  }
  g_states.clear();
  FlipperExtMassFlag = false;
}

float GetFlipperOmega(const NewtonBody* body) {
  for (FlipperExtState* s : g_states)
    if (body && s->body == body) {
      s->omegaUseTick = NewtonFrameCount;
      return s->Omega;
    }
  return LivePhysics.flipperOmega;
}

float GetFlipperReleaseOmega(const NewtonBody* body) {
  for (FlipperExtState* s : g_states)
    if (body && s->body == body) return s->ReleaseOmega;
  return LivePhysics.flipperReleaseOmega;
}

// Without a touch the result is false, yet contactPoint still carries the record's last value
// while the other fields are zero.
bool GetFlipperHitInfo(FlipperHitInfo& out, const NewtonBody* body) {
  out = FlipperHitInfo{};
  for (FlipperExtState* s : g_states) {
    if (!body || s->body != body) continue;
    if (s->inContact) {
      out.contactFraction = s->contactFraction;
      out.ballSpeedAtHit = std::sqrt(s->BallVSpeed * s->BallVSpeed + s->BallHSpeed * s->BallHSpeed);
      out.contactPoint = s->ContactPoint;
      out.ballSpeed = s->ballSpeed;
    } else {
      out.contactPoint = s->ContactPoint;
    }
    return s->inContact;
  }
  return false;
}

void ClearFlipperExtContacts() {
  for (FlipperExtState* s : g_states) s->inContact = false;
}

void UpdateFlipperExtAngles() {
  for (FlipperExtState* s : g_states) s->UpdateAngle();
}

void OnFlipperContact(const NewtonBody* body0, const NewtonBody* body1) {
  for (FlipperExtState* s : g_states) {
    if (!s->body || (s->body != body0 && s->body != body1)) continue;
    FlipperContactFlag = true;
    s->inContact = true;
    s->ballBody = s->body == body0 ? body1 : body0;
    // Has to run before the comparison below, which needs ContactPoint for the ball's present
    // position.
    s->ComputeContactGeometry(s->ballBody);
    float p[3] = {}, n[3] = {};
    if (CurrentContactMaterial && Real_NewtonMaterialGetContactPositionAndNormal)
      Real_NewtonMaterialGetContactPositionAndNormal(CurrentContactMaterial, p, n);
    float pe[3];
    s->edgeSpace.ToEdge(p, pe);
    const float edge = s->edgeSpace.end[0] - s->edgeSpace.start[0];
    s->contactFraction = edge > 0.0f ? (pe[0] - s->edgeSpace.start[0]) / edge : 0.0f;
    s->contactTick = NewtonFrameCount;
    if (s->contactCount == 0) {
      const float minusN[3] = {-n[0], -n[1], -n[2]};
      float ne[3];
      s->edgeSpace.DirectionToEdge(minusN, ne);
      // Drops a first contact lying inside the edge whose point is not level with the ball's
      // centre and whose normal leans along the edge. Fraction 0.5 against ContactPoint 0.52 with
      // a lean of 0.02 is dropped; a fraction of 0.9995 is kept as an end contact.
      if (s->contactFraction > 0.001f && s->contactFraction < 0.999f &&
          std::fabs(s->contactFraction - s->ContactPoint) > 0.001f && std::fabs(ne[0]) > 0.001f) {
        // Never dropped in two steps running.
        if (s->contactDisabled && s->disabledTick + 1 == NewtonFrameCount) {
          // After a drop at tick 100 the contact at 101 is kept, and from 102 one may be dropped
          // again.
          s->contactDisabled = false;
        } else {
          if (CurrentContactMaterial && Real_NewtonMaterialDisableContact)
            Real_NewtonMaterialDisableContact(CurrentContactMaterial);
          s->contactDisabled = true;
          s->disabledTick = NewtonFrameCount;
        }
      }
    } else if (s->contactCount == 1) {
      // A second contact after the same pre-hit clears the mark, so the following step may drop
      // its first contact again.
      s->contactDisabled = false;
    }
    ++s->contactCount;
  }
}

void RestoreFlipperExtHitSettings(const NewtonBody* body) {
  for (FlipperExtState* s : g_states)
    if (body && s->body == body) s->RestoreHitSettings();
}

// ApplyMass clears the mark once the body is found; a record still without one stays marked for
// another call.
void ApplyFlipperExtMassToMissingBodies() {
  for (FlipperExtState* s : g_states)
    if (s->bodyMissing) s->ApplyMass();
}

void ReadFlipperExtMaterial(FlipperExtState& ext, FlipperSettings& out) {
  ext.LookUpBody();
  const float* own = ext.body ? GetBodyMaterial(ext.body, false) : nullptr;
  const float* fallback = ext.body ? FlipperClassMaterial(ext.body) : nullptr;
  const float* m = own ? own : fallback;
  out.softnessCoef = m ? m[0] : 0.0f;
  out.elasticCoef = m ? m[1] : 0.0f;
  out.staticFriction = m ? m[2] : 0.0f;
  out.kineticFriction = m ? m[3] : 0.0f;
  // Compares values as well as pointers: a body's own record holding the same four numbers as the
  // class default does not count as different.
  ext.materialDiffers = own && fallback && own != fallback && !std::equal(own, own + 4, fallback);
  out.materialDiffers = ext.materialDiffers;
}
