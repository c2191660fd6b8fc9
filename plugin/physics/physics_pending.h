// Steps of the physics hub and the body interceptions that belong to parts of
// JIX not built yet (the flipper tester, ball styles and ball textures). Each body in physics_pending.cpp leaves the host's physics
// as it is; the part that builds one moves its declaration to its own header
// (included here, as the flipper extension, mini-playfields and magnetic
// fields did) and
// removes the body.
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
#include "physics/mini_playfields.h"

// ---- magnetic fields ----------------------------------------------------------------
#include "physics/magnetic_fields.h"

// ---- ball styles ----------------------------------------------------------------------
// The pending custom style bound to a new ball body; the binding dropped.
void BindBallStyleToBody(const NewtonBody* body);
void UnbindBallStyle(const NewtonBody* body);
// The custom style of the ball being drawn may change its colour and its
// three textures (dirt, room reflection, playfield reflection) and gives its
// size scale; true when a style applied.
bool ApplyCustomBallStyle(float colour[4], unsigned int textures[3], float* sizeScale);
// Defines custom ball style `style` (colour components 0 to 255, three texture
// names) for the next ball made, and the red marker of styled ball colours.
void DefineCustomBallStyle(int marker, int style, int red, int green, int blue, const char* texture1,
                           const char* texture2, const char* texture3);
// The ball texture packs beside the library loaded into the rendering
// library at the first custom-model frame of a game, and freed at its end.
void LoadBallTextures();
void FreeBallTextures();
// Changes a defined style; -1 is the default ball style.
void UpdateCustomBallStyle(int style, int red, int green, int blue, const char* texture1, const char* texture2,
                           const char* texture3);

// The ball's opacity under its custom style (0 invisible, 1 when none).
float GetBallOpacity(const NewtonBody* body);

// ---- host bridge ------------------------------------------------------------------------
// GetBodyMaterial: elements/host_object_registry.h.

// ---- renderer ---------------------------------------------------------------------------
#include "render/routed_gl.h"  // RE::LogoFadeStart
#include "render/ball_trails.h"  // RE::ExpireBallTrail, RE::RecordBallTrail
