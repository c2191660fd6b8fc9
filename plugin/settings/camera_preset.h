// A camera preset: 13 floats, stored inside the settings record (three per
// table) and the cabinet record (three global ones).
#pragma once
#include <cstddef>

struct CameraPreset {
  float v[13];
};
static_assert(sizeof(CameraPreset) == 52);

// The built-in presets: 0 is A (the table presets' start value), 1 is B and 2
// is C (the global presets'); any other index gives zeros with floats 6, 8
// and 9 at 50, 60 and 70.
CameraPreset MakeCameraPreset(int which);
