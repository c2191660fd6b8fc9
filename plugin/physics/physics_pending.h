// Steps of the physics hub and the body interceptions that belong to parts of
// JIX not built yet (the flipper tester and mini-playfields). Each body in
// physics_pending.cpp leaves the host's physics as it is; the part that
// builds one moves its declaration to its own header (included here, as the
// flipper extension, magnetic fields and ball styles did) and removes the
// body.
#pragma once
#include "Newton.h"

// ---- flipper extension and its script objects -----------------------------------
#include "physics/flipper_ext.h"
#include "physics/flipper_ext_state.h"

// ---- flipper tester --------------------------------------------------------------
void StepFlipperTest();
// The tester holds its test ball still (no force, no spin, no speed).
bool IsTestBallHeld(const NewtonBody* body);
// A ball contact between the tester's ball and flipper raises its hit flag.
void NoteFlipperTestContact(const NewtonBody* body0, const NewtonBody* body1);

// ---- mini-playfields ----------------------------------------------------------------
// Around the real update and around the host's body iteration, for every
// active mini-playfield's capture in list order.
void MiniPlayfieldsPreUpdate();
void MiniPlayfieldsPostUpdate();
void MiniPlayfieldsPreBodyIteration();
// The inertia impulse for a ball at `position`; false when none is due.
bool ComputeMiniPlayfieldImpulse(const dFloat* position, dFloat* impulse);
// The ball's gravity turned by the mini-playfield holding `position`.
void TransformGravityByMiniPlayfield(dFloat* force, const dFloat* position);
// Maps `point` through the first mini-playfield whose box holds it (its
// transform refreshed first); false and unchanged when none does.
bool MapThroughContainingMiniPlayfield(dFloat* point);
// The transform of the first mini-playfield whose box holds `position` (its
// frame for ball trails); false when none does.
bool MiniPlayfieldTransformAt(const dFloat* position, dFloat transform[16]);

// ---- magnetic fields ----------------------------------------------------------------
#include "physics/magnetic_fields.h"

// ---- ball styles ----------------------------------------------------------------------
#include "physics/ball_styles.h"

// ---- host bridge ------------------------------------------------------------------------
// GetBodyMaterial: elements/host_object_registry.h.

// ---- renderer ---------------------------------------------------------------------------
#include "render/routed_gl.h"  // RE::LogoFadeStart
#include "render/ball_trails.h"  // RE::ExpireBallTrail, RE::RecordBallTrail
