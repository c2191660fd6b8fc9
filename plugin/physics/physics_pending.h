// Steps of the physics hub and the body interceptions that belong to parts of
// JIX not built yet (the flipper tester). Each body in physics_pending.cpp
// leaves the host's physics as it is; the part that builds one moves its
// declaration to its own header (included here, as the flipper extension,
// mini-playfields, magnetic fields and ball styles did) and removes the body.
#pragma once
#include "Newton.h"

// ---- flipper extension and its script objects -----------------------------------
#include "physics/flipper_ext.h"
#include "physics/flipper_ext_state.h"

// ---- flipper tester --------------------------------------------------------------
#include "physics/flipper_tester.h"

// ---- mini-playfields ----------------------------------------------------------------
#include "physics/mini_playfields.h"

// ---- magnetic fields ----------------------------------------------------------------
#include "physics/magnetic_fields.h"

// ---- ball styles ----------------------------------------------------------------------
#include "physics/ball_styles.h"

// ---- host bridge ------------------------------------------------------------------------
// GetBodyMaterial: elements/host_object_registry.h.

// ---- renderer ---------------------------------------------------------------------------
#include "render/routed_gl.h"  // RE::LogoFadeStart
#include "render/ball_trails.h"  // RE::ExpireBallTrail, RE::RecordBallTrail
