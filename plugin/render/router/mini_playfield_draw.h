// Mini-playfields on screen: the host's display lists and quads inside a box
// are drawn through the box's placement, once the frame's animation pass has
// run and the scene has begun; the DEV page's box outlines. The scene
// matrices captured once a frame also serve the table-space overlays and the
// ball shadows. Host drawing thread only.
#pragma once
#include <GL/gl.h>

#include "physics/mini_playfields.h"

// The scene's camera matrix, the same for a tracker plug-in's view, and the
// projection, captured once a frame.
extern float SceneMatrix[16];
extern float SceneMatrix2[16];
extern float SceneProjection[16];

// Runs the animation pass once a frame; then whether a draw transform may be
// applied now. `sceneNotStarted` tells a refusal for want of the scene.
bool MiniPlayfieldFrameGate(bool* sceneNotStarted = nullptr);
// Once a frame; a 256 x 256 viewport at (0, 0) leaves the matrices alone.
void CaptureSceneMatrices();
// The slot whose box holds the list (point or bounds test), or null.
MiniPlayfieldState* FindMiniPlayfieldForList(GLuint list);
// SceneMatrix x M, once a frame per clip state; while clip plane 0 is on (the
// host's mirrored pass) x N, or, when a box moved the mirror (the list the
// host drew into the stencil), M mirrored in the moved mirror.
const float* ComputeDrawMatrix(MiniPlayfieldState& slot);
// Replaces the current modelview with the slot's draw matrix times the model part.
void LoadDrawMatrix(MiniPlayfieldState& slot);

// The router's calls: the list drawn moved with its box (true), or left to the
// caller (false). `newRenderer`: draw with the new renderer, else the host's call.
// Under a mirror a box moved, each list of the mirrored pass is mirrored in it
// and cut at its moved plane.
bool DrawListOnMiniPlayfield(int kind, GLuint list, bool newRenderer);
// glBegin(GL_QUADS): the quads that follow are moved with their box.
void UpdateMiniPlayfieldsForFrame();
// Loads SceneProjection and the viewed scene matrix (both pushed; the caller pops).
void PushSceneMatrices();
// The DEV outline of the selected slot, from the end-of-frame pass.
void DrawMiniPlayfieldOutlines();
