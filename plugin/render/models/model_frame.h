// The custom-model frame: gated by the table script, a first-time set-up
// (progress screen, model programs, the scan of the table's images for
// model packages), then once a frame the queued model commands; everything
// released when the game's rendering ends.
#pragma once

#include "windows.h"
#include "render/router/texture_material.h"

namespace RE {

// The first-time set-up has run (cleared by the release).
extern bool ModelsReady;
// Set when the game's rendering starts: the ball textures load at the next
// custom-model frame.
extern bool BallTexturesPending;
// The device context the last custom-model frame received.
extern HDC ModelsDeviceContext;

// The end-of-frame pass's step (after the HUD); 0.
int CustomModelsFrame(HDC deviceContext);
// When the game's rendering starts.
void ArmCustomModelsFirstFrame();
// Part of the first-time set-up: the model programs and shared draw
// parameters, and the editor told that the models changed.
void InitModelShaders();
// SwapBufferCount at the last frame start DrawModels saw.
extern int LastModelsFrame;
// Draw points: the host's material calls (the first of a frame makes the
// model camera and view and updates every instance's animation; then, or
// after the reflection pass, the models are drawn unless a later point is
// chosen), and a draw in the host's state at a chosen surface or late.
void DrawModels(const TextureMaterial* material);
void DrawModelsInHostState();
// At the end of the game's rendering; the next game sets up again.
void ReleaseCustomModels();

}  // namespace RE
