// What the renderer does at the physics hub's steps: its ball trails, and
// the logo fade the hub starts again after a load or parse. The renderer
// fills the trail links when the library loads; unfilled they do nothing.
#pragma once

struct NewtonBody;

namespace RE {

// The logo fade's start in ms; -1 while no fade runs.
extern double LogoFadeStart;

// Before the balls: trail points past their life go.
extern void (*ExpireBallTrailLink)();
// Once per ball body: its place from the matrix and velocity the hub just
// read, or (both null) as the library gives it.
extern void (*RecordBallTrailLink)(const NewtonBody* ball, const float* matrix, const float* velocity);

}  // namespace RE
