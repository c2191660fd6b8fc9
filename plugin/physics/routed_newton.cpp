// The physics hub (the host's NewtonUpdate) and the world, box and contact
// callback interceptions.
#include <cmath>

#include "core/module_globals.h"
#include "hud/frame_stats.h"
#include "core/interceptions.h"
#include "hud/keys.h"
#include "hud/messages.h"
#include "physics/ball_storage.h"
#include "physics/contact_trampolines.h"
#include "physics/newton_hub.h"
#include "physics/physics_services.h"
#include "core/script_bridge.h"
#include "elements/host_object_registry.h"  // HideHudOverlays
#include "physics/physics_settings.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"

SlowMotionState SlowMotion;
const int kSlowMotionSubSteps[kSlowMotionLevels] = {5, 4, 3, 2, 1, 1, 1, 1};
const int kSlowMotionFrameSkip[kSlowMotionLevels] = {1, 1, 1, 1, 1, 2, 4, 8};
bool FloorBoxPending = true;
float WorldBoxMin[3] = {}, WorldBoxMax[3] = {};

namespace {

PhysicsStepRecorder g_recorder = nullptr;

// The renderer's ball trails: points past their life go.
void ExpireBallTrail() {
  if (RE::ExpireBallTrailLink) RE::ExpireBallTrailLink();
}

// The table script's NewtonPhysicsTick Sub.
void ScriptPhysicsTick() {
  if (ScriptBridgeLink) ScriptBridgeLink->NewtonPhysicsTick();
}

#define PHYSICS_STEP(CALL)  \
  do {                      \
    RecordPhysicsStep(#CALL); \
    CALL;                   \
  } while (0)

// The body of every in-use ball record / flipper record, for the settings'
// pushes into the running world.
void ForEachBall(void (*fn)(const NewtonBody*, void*), void* context) {
  for (BallInfo* r = BallPool.InUse(); r; r = r->next)
    if (r->body) fn(r->body, context);
}
void ForEachFlipper(void (*fn)(const NewtonBody*, void*), void* context) {
  for (const FlipperShape& f : FlipperShapeList) fn(f.body, context);
}
const NewtonWorld* HostWorld() { return PhysicsWorld; }

// The settings reach the balls, flippers and world through these.
struct HookSettings {
  HookSettings() {
    PhysicsHooks& h = GetPhysicsHooks();
    h.host_world = HostWorld;
    h.for_each_ball = ForEachBall;
    h.for_each_flipper = ForEachFlipper;
  }
} g_hookSettings;

// The work of the first update after load or after a script parse.
void ResetWork() {
  RE::LogoFadeStart = -1;
  if (FlipperExtMassFlag) {
    FlipperExtMassFlag = false;
    ApplyFlipperExtMassToMissingBodies();
  }
  if (ScriptBridgeLink) {
    ScriptBridgeLink->CallInit();
    ScriptBridgeLink->CallTesting();
  }
  PruneFlipperRecords();
  if (LiveReality.hideOverlays != 0) HideHudOverlays();
}

// Each ball's trail snapshot, from its record as RefreshBallStates just read
// it (the library's matrix and velocity, nothing stepped since) rather than
// asking the library again.
void RecordBallTrails() {
  if (!RE::RecordBallTrailLink) return;
  const bool readable = Real_NewtonBodyGetMatrix && Real_NewtonBodyGetVelocity;
  for (const BallJoint& b : BallJointList.Entries()) {
    const BallInfo* r = readable ? BallPool.Find(b.ball) : nullptr;
    RE::RecordBallTrailLink(b.ball, r ? r->bodyMatrix : nullptr, r ? r->velocity : nullptr);
  }
}

void PollSlowMotionKey() {
  const int key = SlowMotion.key;
  if (key == -1) return;
  const bool inTable = unsigned(key) < 512u;
  const bool pressed = inTable && KeyPollEvent(key);
  if (pressed && !SlowMotion.previousKey) {
    SlowMotion.enabled = !SlowMotion.enabled;
    hud::ShowMessage(540, 30, 2.0f, true, 1000, "%s",
                     SlowMotion.enabled ? "#c0f0#Slow motion ON.#m0#" : "#c0f0#Slow motion OFF.#m0#");
  }
  SlowMotion.previousKey = pressed;
}

}  // namespace

void RecordPhysicsStep(const char* step) {
  if (g_recorder) g_recorder(step);
}
void SetPhysicsStepRecorder(PhysicsStepRecorder recorder) { g_recorder = recorder; }

void LimitBallSpeeds() {
  const float limit = CustomBallSettings.speedLimit;
  for (BallInfo* r = BallPool.InUse(); r; r = r->next) {
    if (!r->body) continue;
    float m[16];
    Real_NewtonBodyGetMatrix(r->body, m);
    // The velocity matters only while the limit is on (above 1000).
    if (limit > 1000.0f) {
      float v[3];
      Real_NewtonBodyGetVelocity(r->body, v);
      const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (speed > limit) {
        const float k = limit / speed;
        const float scaled[3] = {v[0] * k, v[1] * k, v[2] * k};
        Real_NewtonBodySetVelocity(r->body, scaled);
      }
    }
    float impulse[3] = {0, 0, 0};
    if (ComputeMiniPlayfieldImpulse(m + 12, impulse)) Real_NewtonAddBodyImpulse(r->body, impulse, m + 12);
  }
}

void Routed_NewtonUpdate(const NewtonWorld* world, dFloat timestep) {
  SetBreadcrumb1(JIX_TAG("BallManager.cpp", "Routed_NewtonUpdate"));
  if (NewtonFrameCount == 0) PHYSICS_STEP(ResetWork());

  if (NewtonFrameCount > 100) {
    PollSlowMotionKey();
    if (SlowMotion.enabled) {
      if (SwapBufferCount == SlowMotion.lastFrame) return;  // one honoured update per drawn frame
      SlowMotion.lastFrame = SwapBufferCount;
      if (SlowMotion.frameSkip >= 2 && SlowMotion.frameSkip <= 8) {
        SlowMotion.frameSkip -= 2;
        return;
      }
      const bool known = SlowMotion.level >= 0 && SlowMotion.level < kSlowMotionLevels;
      SlowMotion.frameSkip = known ? kSlowMotionFrameSkip[SlowMotion.level] : 1;
    }
  }
  // The level's sub-steps apply from the first tick: only the key and the
  // one-update-per-frame rule wait for tick 100.
  int n = 1;
  if (SlowMotion.enabled) {
    const bool known = SlowMotion.level >= 0 && SlowMotion.level < kSlowMotionLevels;
    n = known ? kSlowMotionSubSteps[SlowMotion.level] : 1;
  }
  for (int i = 0; i < n; ++i) {
    PHYSICS_STEP(LimitBallSpeeds());
    PHYSICS_STEP(++NewtonFrameCount);
    PHYSICS_STEP(StepFlipperSolenoids());
    PHYSICS_STEP(ScriptPhysicsTick());
    PHYSICS_STEP(MiniPlayfieldsPreUpdate());
    PushProfileSample({tracking::GetTimeMs(), 1, 0});
    PHYSICS_STEP(Real_NewtonUpdate(world, timestep));
    PushProfileSample({tracking::GetTimeMs(), 1, 1});
    PHYSICS_STEP(MiniPlayfieldsPostUpdate());
    PHYSICS_STEP(RefreshBallStates());
    PHYSICS_STEP(ExpireBallTrail());
    RecordBallTrails();
    PHYSICS_STEP(SampleFlipperStates());
    PHYSICS_STEP(StepFlipperTest());
  }
}

void Routed_NewtonWorldForEachBodyDo(const NewtonWorld* world, NewtonBodyIterator callback) {
  MiniPlayfieldsPreBodyIteration();
  Real_NewtonWorldForEachBodyDo(world, callback);
  MiniPlayfieldsPostUpdate();
}

void Routed_NewtonSetWorldSize(const NewtonWorld* world, const dFloat* minPoint, const dFloat* maxPoint) {
  if (minPoint && maxPoint && minPoint[0] < -110.0f) {
    // Room for balls that leave the table sideways and upwards.
    WorldBoxMin[0] = minPoint[0] - 1000.0f, WorldBoxMin[1] = minPoint[1], WorldBoxMin[2] = minPoint[2];
    WorldBoxMax[0] = maxPoint[0] + 1000.0f, WorldBoxMax[1] = maxPoint[1] + 300.0f, WorldBoxMax[2] = maxPoint[2];
    Real_NewtonSetWorldSize(world, WorldBoxMin, WorldBoxMax);
    return;
  }
  Real_NewtonSetWorldSize(world, minPoint, maxPoint);
}

NewtonCollision* Routed_NewtonCreateBox(const NewtonWorld* world, dFloat dx, dFloat dy, dFloat dz,
                                        const dFloat* offsetMatrix) {
  if (FloorBoxPending && dy == 10.0f) {
    FloorBoxPending = false;
    RecordPhysicsStep("floor widened");
    return Real_NewtonCreateBox(world, dx + 2000.0f, dy, dz, offsetMatrix);
  }
  return Real_NewtonCreateBox(world, dx, dy, dz, offsetMatrix);
}

NewtonWorld* Routed_NewtonCreate(NewtonAllocMemory mallocFnt, NewtonFreeMemory mfreeFnt) {
  FloorBoxPending = true;
  NewtonWorld* world = Real_NewtonCreate(mallocFnt, mfreeFnt);
  PhysicsWorld = world;
  ResetMiniPlayfields();
  return world;
}

void Routed_NewtonMaterialSetCollisionCallback(const NewtonWorld* world, int id0, int id1, void* userData,
                                               NewtonContactBegin begin, NewtonContactProcess process,
                                               NewtonContactEnd end) {
  if (id0 == kBallGroup && unsigned(id1) <= 34u) {
    if (NewtonContactBegin t = BeginTrampolineFor(begin)) begin = t;
    if (NewtonContactProcess t = ProcessTrampolineFor(process)) process = t;
    if (NewtonContactEnd t = EndTrampolineFor(end)) end = t;
  }
  Real_NewtonMaterialSetCollisionCallback(world, id0, id1, userData, begin, process, end);
}

void Routed_NewtonConvexCollisionCalculateInertialMatrix(const NewtonCollision* collision, dFloat* inertia,
                                                         dFloat* origin) {
  Real_NewtonConvexCollisionCalculateInertialMatrix(collision, inertia, origin);
}

NewtonJoint* Routed_NewtonConstraintCreateSlider(const NewtonWorld* world, const dFloat* pivotPoint,
                                                 const dFloat* pinDir, const NewtonBody* childBody,
                                                 const NewtonBody* parentBody) {
  return Real_NewtonConstraintCreateSlider(world, pivotPoint, pinDir, childBody, parentBody);
}
