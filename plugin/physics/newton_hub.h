// The physics hub: the host's physics step (Routed_NewtonUpdate) runs JIX's
// per-step work around the real update and implements slow motion; the world
// interceptions widen the world and the floor and route the ball material's
// contact callbacks through the trampolines. Host thread only.
#pragma once
#include "Newton.h"
#include "windows.h"

// True once AttachNewtonLib found the host's library with all 47 entry
// points and attached the interceptions.
bool NewtonLibAttached();
// Fills the 47 entry points from `module` (null: clears them). False, with
// the first missing name in `missing`, when the module is null or a name
// does not resolve; the entry points are then all null.
bool ResolveNewtonApi(HMODULE module, const char** missing);

struct SlowMotionState {
  bool enabled = false;
  int level = 4;           // 0..7: "300 FPS" .. "7.5 FPS"
  int key = 0;             // -1: not polled
  bool previousKey = false;
  int frameSkip = 0;
  int lastFrame = -1;      // SwapBufferCount at the last honoured host update
};
extern SlowMotionState SlowMotion;
constexpr int kSlowMotionLevels = 8;
// Real updates per honoured host update, and the frame-skip reload, by level.
extern const int kSlowMotionSubSteps[kSlowMotionLevels];
extern const int kSlowMotionFrameSkip[kSlowMotionLevels];

// Before each real update: the ball speed limit and mini-playfield impulses.
void LimitBallSpeeds();

// World interceptions' state: the floor box is widened once per world.
extern bool FloorBoxPending;
extern float WorldBoxMin[3], WorldBoxMax[3];

// Step recorder for diagnostics: every step of the physics hub and each
// body the interceptions recognise, by name.
using PhysicsStepRecorder = void (*)(const char* step);
void RecordPhysicsStep(const char* step);
void SetPhysicsStepRecorder(PhysicsStepRecorder recorder);
