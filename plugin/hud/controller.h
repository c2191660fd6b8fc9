// One game controller as key codes 256-415, so that the key bindings and
// the HUD treat its buttons, hat directions, sliders and axes like keys:
// 256-383 buttons 0-127; 384-399 four hats of four codes (up, right, down,
// left); 400-403 slider 0 below -700 / above 700, then slider 1; 404-415 the
// X, Y, Z, X-, Y- and Z-rotation axes, each below -700 / above 700 on a
// range of -1000..1000. The codes live in ControllerCodes (keys.h).
#pragma once
#include "windows.h"

namespace dinput {
class Input;
}

constexpr int kControllerButtonCode = 256;
constexpr int kControllerHatCode = 384;
constexpr int kControllerSliderCode = 400;
constexpr int kControllerAxisCode = 404;

// At game start, with the game window: clears the codes and sets up the
// first suitable controller. S_OK when set up, S_FALSE when there is none,
// else the failing step's error (and no controller).
HRESULT InitJoystick(HWND window);
// Once a frame: the codes from the device; nothing without a device.
void PollJoystick();
// Lets the controller go (the codes stay as they are).
void ReleaseJoystick();
// Whether a controller is set up.
bool JoystickPresent();
