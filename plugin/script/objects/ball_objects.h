// Ball fades of the script's ball objects: one node per ball id, the running
// ones in a list stepped once a frame.
#pragma once

// Nodes exist for ball ids 0 to kBallEasingNodes - 1.
inline constexpr int kBallEasingNodes = 4096;

// Fades style `id` to `opacity` over `seconds` along easing curve `easing`;
// below 1e-5 s it is set at once. False (and nothing done) for an id without
// a node.
bool StartBallOpacityEasing(int id, float opacity, float seconds, int easing);
// Steps every running fade to `nowMs` (0: the library clock now); a fade
// that reached its end leaves the list. The last value stepped (0 none).
float StepBallOpacityEasings(double nowMs);
// How many fades run (the tests and the debug page).
int RunningBallEasings();
// The running list emptied and every node as never used.
void ResetBallOpacityEasings();
