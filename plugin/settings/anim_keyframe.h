// One key frame of an animation sequence: TX TY TZ SX SY SZ RX RY RZ (degrees)
// and T, the duration in milliseconds. The sequences and the menu's keyframe
// editor share it.
#pragma once

struct AnimKeyframe {
  double v[10];
};
