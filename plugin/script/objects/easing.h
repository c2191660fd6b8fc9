// The easing curves every timed transition of the script API shares (ball
// fades, mini-playfield motion, their menu choices). A script names a curve
// by the xJIX constant whose value is its index here.
#pragma once

namespace easing {

// Takes the elapsed fraction of a transition (callers pass 0 to 1; it is not
// clamped) and gives the eased fraction, which may leave 0 to 1 (Back,
// Elastic).
using EasingFunction = float (*)(float t);

constexpr int kEasingCount = 31;

extern const EasingFunction EasingFunctions[kEasingCount];
// Display names, same order ("Linear", "InQuad", ...).
extern const char* const EasingNames[kEasingCount];

// The curve of `index`; an index outside 0 to 30 gives Linear.
EasingFunction GetEasing(int index);

}  // namespace easing
