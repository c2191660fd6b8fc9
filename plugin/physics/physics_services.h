// The parts of JIX that the physics hub and the body interceptions call
// (flipper extension and tester, mini-playfields, magnetic fields, ball
// styles), in one include.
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
// The logo fade and the ball trails, through core's links.
#include "core/physics_step_links.h"
