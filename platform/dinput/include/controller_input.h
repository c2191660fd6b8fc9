// Game controller input, shaped like the DirectInput 8 calls JIX makes for
// one controller: the input interface finds attached game controllers and
// creates a device; the device takes the extended joystick format, a
// cooperative level, axis ranges, and is polled and read as a DIJOYSTATE2.
// On Linux the system's back end reads joysticks through the kernel's event
// devices (/dev/input/event*); a test puts its own back end in place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "windows.h"

namespace dinput {

// The error codes of the calls below, DirectInput's values.
constexpr HRESULT kInputLost = HRESULT(0x8007001E);     // DIERR_INPUTLOST
constexpr HRESULT kNotAcquired = HRESULT(0x8007000C);   // DIERR_NOTACQUIRED
constexpr HRESULT kDeviceNotReg = HRESULT(0x80040154);  // DIERR_DEVICENOTREG
constexpr HRESULT kInvalidParam = HRESULT(0x80070057);  // DIERR_INVALIDPARAM
// Cooperative level flags.
constexpr uint32_t kExclusive = 0x1;   // DISCL_EXCLUSIVE
constexpr uint32_t kForeground = 0x4;  // DISCL_FOREGROUND

// DIJOYSTATE2, byte for byte (LONG and DWORD are 32 bits).
struct JoyState2 {
  int32_t lX, lY, lZ;
  int32_t lRx, lRy, lRz;
  int32_t rglSlider[2];
  uint32_t rgdwPOV[4];  // hundredths of a degree clockwise from up; centred: 0xFFFFFFFF
  uint8_t rgbButtons[128];
  int32_t lVX, lVY, lVZ, lVRx, lVRy, lVRz;
  int32_t rglVSlider[2];
  int32_t lAX, lAY, lAZ, lARx, lARy, lARz;
  int32_t rglASlider[2];
  int32_t lFX, lFY, lFZ, lFRx, lFRy, lFRz;
  int32_t rglFSlider[2];
};
static_assert(sizeof(JoyState2) == 272);
static_assert(offsetof(JoyState2, rglSlider) == 24 && offsetof(JoyState2, rgdwPOV) == 32 &&
              offsetof(JoyState2, rgbButtons) == 48 && offsetof(JoyState2, lVX) == 176);

// What one object of a device is (DirectInput's object type GUIDs).
enum class ObjectKind { XAxis, YAxis, ZAxis, RxAxis, RyAxis, RzAxis, Slider, Pov, Button, Other };
struct DeviceObject {
  ObjectKind kind = ObjectKind::Other;
  bool axis = false;  // an absolute axis (sliders included): takes a range
  uint32_t id = 0;    // the object's id for SetRange
};

// One attached controller: its instance id (stable while it stays attached)
// and its product name.
struct DeviceInstance {
  std::string instance;
  std::string name;
};

class Device {
 public:
  virtual ~Device() = default;
  // The extended joystick state (c_dfDIJoystick2) as the data format.
  virtual HRESULT SetJoystickFormat() = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, uint32_t flags) = 0;
  // Every object of the device (DIDFT_ALL), in the device's order.
  virtual std::vector<DeviceObject> Objects() = 0;
  // The range the axis object reports over (DIPROP_RANGE by id).
  virtual HRESULT SetRange(uint32_t objectId, int32_t minimum, int32_t maximum) = 0;
  virtual HRESULT Poll() = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT GetState(JoyState2* state) = 0;
};

// The DirectInput 8 interface.
class Input {
 public:
  virtual ~Input() = default;
  // The joystick configuration: a failure when it cannot be asked; else S_OK
  // with the preferred joystick's instance, empty when none is set.
  virtual HRESULT PreferredJoystick(std::string* instance) = 0;
  // Attached game controllers (DI8DEVCLASS_GAMECTRL, DIEDFL_ATTACHEDONLY).
  virtual std::vector<DeviceInstance> AttachedGameControllers() = 0;
  virtual HRESULT CreateDevice(const DeviceInstance& which, std::unique_ptr<Device>* out) = 0;
};

// DirectInput8Create: the system's back end, or the test's while one is set.
HRESULT CreateInput(HMODULE module, std::unique_ptr<Input>* out);
using InputFactory = HRESULT (*)(HMODULE module, std::unique_ptr<Input>* out);
// Null puts the system's back end back.
void SetInputFactory(InputFactory factory);

// ---- the kernel event-device back end ----

// What an event device offers, read once when it is opened.
struct EvdevCaps {
  std::vector<uint16_t> buttons;  // key codes from BTN_MISC up, in code order (button n is buttons[n])
  // Absolute axes by event code (ABS_*): present, and the range the device reports.
  bool hasAbs[64] = {};
  int32_t absMin[64] = {};
  int32_t absMax[64] = {};
};
// The device's capabilities through EVIOCGBIT and EVIOCGABS; false when the
// file is no event device.
bool ReadEvdevCaps(int fd, EvdevCaps* caps);
// Whether the capabilities are a joystick or game pad's.
bool IsGameController(const EvdevCaps& caps);
// A device over an open event-device file descriptor (taken over and closed
// by the device). `path` is where it reopens after the device was lost;
// empty: it never reopens (a pipe in tests).
std::unique_ptr<Device> MakeEvdevDevice(int fd, const EvdevCaps& caps, const std::string& path);
// The kernel back end over the event devices in `folder` (/dev/input).
std::unique_ptr<Input> MakeEvdevInput(const std::string& folder);

}  // namespace dinput
