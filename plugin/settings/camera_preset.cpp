/*
 * Picks one of four fixed sets of 13 floats by index; an unknown index takes the default set, not
 * an error.
 */
#include "settings/camera_preset.h"

CameraPreset MakeCameraPreset(int which) {
  switch (which) {
    case 0:
      return {{-26, 0, 0, -26, 0, 0, 80, 0, 80, 70, 0, 30, 0}};
    case 1:
      return {{0, 0, 0, 0, 0, 0, 80, 40, 100, 90, 0, 20, 0}};
    case 2:
      return {{0, 0, 0, 0, 0, 0, 90, -100, 60, 40, 0, 30, 0}};
    default:
      return {{0, 0, 0, 0, 0, 0, 50, 0, 60, 70, 0, 0, 0}};
  }
}
