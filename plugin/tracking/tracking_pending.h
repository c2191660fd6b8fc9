// Calls the tracking code makes into the renderer, camera control and the
// plug-in loader. JIX's library defines them; tracking_pending.cpp holds weak
// stand-ins that change nothing, for the tracking code alone (its tests).
#pragma once
#include <cstdint>

namespace plugins {
// Lets the selected tracker plug-in push its newest samples.
void UpdatePlayerPosition();
}  // namespace plugins


// Calls the view makes into the renderer, camera control, stereo output and
// the plug-in loader.
namespace RE {
// Mirrors a host light call into the renderer's light table.
void SetLight(unsigned int light, unsigned int pname, const float* params);
// The renderer's own record of a host light (shadows, eye-space positions).
void OnHostLight(unsigned int light, unsigned int pname, const float* params);
// Camera hand-over to the custom-model and shadow passes.
void SetModelCamera(bool pluginView, const double c[3]);
void SetCameraTranslation(const double c[3]);
// The renderer's vertical and horizontal ball values of the last frame.
double BallVerticalValue();
double BallHorizontalValue();
}  // namespace RE

// The software copy of the host's matrix stacks.
#include "core/gl_state_cache.h"

// Camera control and animation sequences (camctl::Update, UpdateCabinet,
// JIX::AnimSeq::Play).
#include "tracking/anim_seq.h"
#include "tracking/camera_control.h"

// A light moved with the mini-playfield that holds it.
void MapPointThroughMiniPlayfield(float position[4]);

namespace plugins {
// The selected tracker plug-in takes over the view.
bool IsPluginViewActive();
void UpdateViewFromGL();
}  // namespace plugins
