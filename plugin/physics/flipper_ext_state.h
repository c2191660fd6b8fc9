// The physics side of a script's flipper extension: one record per host
// flipper a script asked for, with its mass, its solenoid-on and release
// speeds, and what the last pre-hit saw (where along the blade the ball is
// about to hit, its speed along and across the blade, whether they touch).
// Values changed inside a pre-hit handler hold for that one hit and are put
// back when the contact ends. The script object (script/objects/flipper_ext_object.h)
// derives from this record. Host thread only.
#pragma once
#include <string>
#include <vector>

// The Newton type as its header declares it; users need not see it.
typedef struct NewtonBody NewtonBody;

// The frame in which the blade's striking edge lies along x, from its
// tangent point on the pivot circle (x = 0) to the one on the tip circle
// (x = end), y up, z across the edge (positive away from the blade).
struct FlipperEdgeSpace {
  float rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // rows: world to edge
  float translation[3] = {0, 0, 0};
  float start[3] = {0, 0, 0};
  float end[3] = {0, 0, 0};
  void ToEdge(const float world[3], float out[3]) const;
  void DirectionToEdge(const float world[3], float out[3]) const;
};

class FlipperExtState {
 public:
  const NewtonBody* body = nullptr;
  std::wstring name;
  float Mass = 0, Omega = 0, ReleaseOmega = 0;
  bool massChanged = false, omegaChanged = false;
  bool bodyMissing = false;
  float angle = 0;
  float pivotRadius = 0, tipRadius = 0, length = 0;
  bool shapeKnown = false;
  float ContactPoint = 0;
  float BallVSpeed = 0, BallHSpeed = 0;
  bool Hit = false;
  float gap = 0, pivotGap = 0, edgeGap = 0, tipGap = 0;
  bool materialDiffers = false;
  float flipperMatrix[16] = {};
  float flipperOmega[3] = {};
  float ballMatrix[16] = {};
  float ballVelocity[3] = {};
  float contactFraction = 0;
  bool inContact = false;
  int contactTick = 0;
  const NewtonBody* ballBody = nullptr;
  float ballSpeed = 0;
  int preHitTick = 0;
  FlipperEdgeSpace edgeSpace;
  int contactCount = 0;
  bool contactDisabled = false;
  int disabledTick = 0;
  int omegaUseTick = -1;
  int savedTick = -1;
  float savedMass = 0, savedOmega = 0;
  float savedMaterial[4] = {};  // softness, elasticity, static, kinetic friction
  bool hasSavedMaterial = false;

  // Made from the live flipper settings; joins the live records at the end.
  FlipperExtState(std::wstring name, const NewtonBody* body);
  virtual ~FlipperExtState();
  FlipperExtState(const FlipperExtState&) = delete;
  FlipperExtState& operator=(const FlipperExtState&) = delete;

  // The body by name while it is still unknown; a miss before the first
  // physics step marks the record for the mass work of that step.
  const NewtonBody* LookUpBody();

  // What the script members do (getters refresh the value first).
  float GetMass();
  void PutMass(float value);
  float GetOmega();
  void PutOmega(float value);
  float GetReleaseOmega();
  void PutReleaseOmega(float value);
  float GetAngle();
  float GetAngleDiff();
  // -1 keeps a value; all four -1 put the class default back.
  void SetMaterial(float elasticity, float softness, float staticFriction, float kineticFriction);

  void ApplyMass();
  void UpdateAngle();
  void OnPreHit();
  void ComputeContactGeometry(const NewtonBody* ball);
  void SaveHitSettings();
  void RestoreHitSettings();
  void Reset();
};

// The live records in creation order (borrowed).
const std::vector<FlipperExtState*>& FlipperExtStates();
FlipperExtState* FindFlipperExtStateByName(const std::wstring& name);
// Looks missing bodies up on the way; copies the flipper's outline into the
// record of that body the first time.
FlipperExtState* FindFlipperExtStateByBody(const NewtonBody* body);
// Game end: the bodies are gone; the records leave the list (objects a
// script still holds answer from their values until it lets them go).
void ForgetFlipperExtStates();

// The solenoid-on speed of a flipper body: its extension's Omega, else the
// live flipper omega; the release speed likewise.
float GetFlipperOmega(const NewtonBody* body);
float GetFlipperReleaseOmega(const NewtonBody* body);

struct FlipperHitInfo {
  float contactFraction = 0;
  float ballSpeedAtHit = 0;  // from the pre-hit's two speeds
  float contactPoint = 0;
  float ballSpeed = 0;
};
// True while the flipper of `body` touches a ball in this step.
bool GetFlipperHitInfo(FlipperHitInfo& out, const NewtonBody* body);

// Physics-step work: contact flags cleared before a step, angles after it.
void ClearFlipperExtContacts();
void UpdateFlipperExtAngles();
// Inside the process callback of a ball contact.
void OnFlipperContact(const NewtonBody* body0, const NewtonBody* body1);
// When a ball contact ends, for both bodies.
void RestoreFlipperExtHitSettings(const NewtonBody* body);

// Records whose body was missing while the script first ran: their mass goes
// on the body at the first physics step.
extern bool FlipperExtMassFlag;
void ApplyFlipperExtMassToMissingBodies();

// The class default material of a body (its group's class, else the entry
// its group id names); null when none.
const float* FlipperClassMaterial(const NewtonBody* body);

// The record shown and edited by the flipper tweak page.
struct FlipperSettings {
  float mass = 0, omega = 0, releaseOmega = 0;
  float elasticCoef = 0, softnessCoef = 0, staticFriction = 0, kineticFriction = 0;
  bool massChanged = false, omegaChanged = false, materialDiffers = false;
};
// Whether the record's body has its own material and it differs from its
// class default (refreshes materialDiffers); fills the record's material
// from the body's own record, else the class default, else zeros.
void ReadFlipperExtMaterial(FlipperExtState& ext, FlipperSettings& out);
