// Where the HUD lands on screen. HUD units: x 0..1080 left to right, y from
// 0 at the bottom up to the HUD height (square units). Normally the HUD is a
// flat overlay, turned with the host's screen rotation, shifted for the
// stereo eye and turned by the menu flip; while a tracker plug-in draws its
// own view, the HUD is a panel placed in the 3D scene instead.
// Matrices are 16 floats, column-major as GL takes them.
#pragma once

namespace hud {

enum HudPlacementType { kPlaceHud = 0, kPlaceHostScreens = 1, kPlaceNothing = 2 };

// Saves the host's state (all attributes, both matrices pushed: the frame
// hub pops them after the HUD) and sets the HUD's state and matrices.
void BeginHudOverlay();

// Model-view and projection of the HUD panel (type 0) or of the host's own
// 2D screens (type 1) in the 3D view; type 2 writes nothing. Callers pass
// identity matrices.
void ComputeHudMatrices(float* modelview, float* projection, int type);

// HUD height for a view size: 1080 x height / width.
float HudHeight(int viewWidth, int viewHeight);

// What the 3D placement reads, and the placement it keeps while the menu is
// open (a 3 x 3 rotation, row-major, and a point).
struct HudPlacementInput {
  float view[16];
  float projection[16];
  double head[3];
  bool menuOpen;
  int menuPosition;
  float smallMenuScale;
};
struct HudPlacementState {
  float q[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float p[3] = {0, 0, 0};
};
// The placement as a pure function of its inputs; `state` is refreshed
// while the menu is closed (types 0 and 1).
void ComputeHudPlacement(const HudPlacementInput& in, HudPlacementState& state, float* modelview,
                         float* projection, int type);
// The process's stored placement, back to identity and the origin.
void ResetHudPlacement();

// The flat overlay's model-view: screen turn r (0..3) after the HUD's
// orthographic mapping, then the stereo shift (window pixels dx, dy for a
// window `windowWidth` wide) and the menu flip (0, 1, 2). The projection
// stays identity.
void FlatOverlayMatrix(int rotate, float hudHeight, int windowWidth, float shiftX, float shiftY,
                       int flip, float* out);

}  // namespace hud
