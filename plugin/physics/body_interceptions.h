// The body, force and joint interceptions: while the host builds a table they
// recognise its balls (a sphere and a 1-DOF joint) and flippers (two
// cylinders, a hull between them, their compound and a 6-DOF joint), give
// every body a record and resize and re-weigh balls on a script's request;
// while it runs they apply JIX's ball gravity, damping and rolling friction.
#pragma once
#include "Newton.h"

// Where the flipper recognition stands: 0 after every created body, 1 and 2
// after the first and second cylinder, 3 after a matching hull, 4 after the
// compound, -1 when the sequence broke.
struct FlipperShapeState {
  int step = 0;
  int cylinderCount = 0;
  float r1 = 0, r2 = 0, d = 0;
  const NewtonCollision* cylinder1 = nullptr;
  const NewtonCollision* cylinder2 = nullptr;
  const NewtonCollision* hull = nullptr;
  const NewtonCollision* compound = nullptr;  // null unless the last compound had three parts
  const NewtonBody* flipperBody = nullptr;
  float hullPoints[8][3] = {};
  float hullOffset[16] = {};
  bool hullRebuilt = false;  // the last matching hull was made tangent
};
extern FlipperShapeState FlipperShapes;

// Rolling friction: the limit computed for a ball joint's minimum-friction
// row, handed to the maximum-friction row that follows it.
struct BallFrictionState {
  float limit = 0;
  bool armed = false;
};
extern BallFrictionState BallFriction;

// The message of a ball resize on a body that turned out not to be a ball.
extern const char* const kBallSizeMessage;

// The tangent hull between a flipper's base circle (radius r1 at z = 0) and
// tip circle (r2 at z = -d), y taken from `points`. False, leaving `out`
// unchanged, when no such hull exists (d not above |r1 - r2|).
bool RebuildFlipperHull(float r1, float r2, float d, const float points[8][3], float out[8][3]);
