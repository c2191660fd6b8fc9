// The game controller's codes from the DirectInput-shaped back end.
#include "hud/controller.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controller_input.h"
#include "core/lazy_module.h"
#include "hud/keys.h"

namespace {

constexpr int32_t kThreshold = 700;
// A device that stays lost is tried again at the next poll, not forever now.
constexpr int kAcquireTries = 8;

struct ControllerContext {
  std::unique_ptr<dinput::Input> input;
  std::unique_ptr<dinput::Device> device;
  int sliders = 0;
  int povs = 0;
  bool axes[6] = {};  // X, Y, Z, X rotation, Y rotation, Z rotation
};
ControllerContext g_joy;

// One code's new state: a release-to-press change counts one press (at
// most 127); bit 7 takes the state.
void SetCode(int code, bool pressed) {
  uint8_t& b = ControllerCodes[code - 256];
  uint8_t count = b & 0x7F;
  if (pressed && !(b & 0x80) && count < 127) ++count;
  b = uint8_t((pressed ? 0x80 : 0) | count);
}

// Below -700 and above 700, on the code pair starting at `code`.
void SetPair(int code, int32_t value) {
  SetCode(code, value < -kThreshold);
  SetCode(code + 1, value > kThreshold);
}

HRESULT SetUpDevice(dinput::Device& device, HWND window) {
  HRESULT hr = device.SetJoystickFormat();
  if (FAILED(hr)) return hr;
  hr = device.SetCooperativeLevel(window, dinput::kExclusive | dinput::kForeground);
  if (FAILED(hr)) return hr;
  for (const dinput::DeviceObject& o : device.Objects()) {
    // A range the device refuses ends the listing, as the first failure
    // ends the enumeration.
    if (o.axis && FAILED(device.SetRange(o.id, -1000, 1000))) break;
    switch (o.kind) {
      case dinput::ObjectKind::XAxis: g_joy.axes[0] = true; break;
      case dinput::ObjectKind::YAxis: g_joy.axes[1] = true; break;
      case dinput::ObjectKind::ZAxis: g_joy.axes[2] = true; break;
      case dinput::ObjectKind::RxAxis: g_joy.axes[3] = true; break;
      case dinput::ObjectKind::RyAxis: g_joy.axes[4] = true; break;
      case dinput::ObjectKind::RzAxis: g_joy.axes[5] = true; break;
      case dinput::ObjectKind::Slider: ++g_joy.sliders; break;
      case dinput::ObjectKind::Pov: ++g_joy.povs; break;
      default: break;
    }
  }
  return S_OK;
}

// The controller library stands for a system library: the module layer
// finds it where the host keeps its own, the first time a game looks for a
// controller. Linked with JIX it would be looked for beside JIX, and a JIX
// in a folder of its own would not load.
LazyModule g_controllerLibrary("dinput.dll", "The game controller library", "no game controller is read");

HRESULT CreateInput(std::unique_ptr<dinput::Input>* out) {
  using Create = HRESULT (*)(HMODULE, std::unique_ptr<dinput::Input>*);
  // dinput::CreateInput
  static const auto create = reinterpret_cast<Create>(g_controllerLibrary.Resolve(
      "_ZN6dinput11CreateInputEP11HINSTANCE__PSt10unique_ptrINS_5InputESt14default_deleteIS3_EE"));
  return create ? create(GetModuleHandleA(nullptr), out) : HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
}

}  // namespace

HRESULT InitJoystick(HWND window) {
  ReleaseJoystick();
  for (uint8_t& b : ControllerCodes) b = 0;
  HRESULT hr = CreateInput(&g_joy.input);
  if (FAILED(hr) || !g_joy.input) {
    g_joy.input.reset();
    return FAILED(hr) ? hr : E_FAIL;
  }
  std::string preferred;
  hr = g_joy.input->PreferredJoystick(&preferred);
  if (FAILED(hr)) {
    ReleaseJoystick();
    return hr;
  }
  for (const dinput::DeviceInstance& d : g_joy.input->AttachedGameControllers()) {
    if (!preferred.empty() && d.instance != preferred) continue;
    std::unique_ptr<dinput::Device> device;
    if (SUCCEEDED(g_joy.input->CreateDevice(d, &device)) && device) {
      g_joy.device = std::move(device);
      break;
    }
  }
  if (!g_joy.device) {
    ReleaseJoystick();
    return S_FALSE;
  }
  hr = SetUpDevice(*g_joy.device, window);
  if (FAILED(hr)) {
    ReleaseJoystick();
    return hr;
  }
  return S_OK;
}

void ReleaseJoystick() {
  g_joy.device.reset();
  g_joy.input.reset();
  g_joy.sliders = g_joy.povs = 0;
  for (bool& a : g_joy.axes) a = false;
}

bool JoystickPresent() { return g_joy.device != nullptr; }

void PollJoystick() {
  dinput::Device* device = g_joy.device.get();
  if (!device) return;
  if (FAILED(device->Poll())) {
    HRESULT hr = device->Acquire();
    for (int tries = 1; hr == dinput::kInputLost && tries < kAcquireTries; ++tries) hr = device->Acquire();
    return;
  }
  dinput::JoyState2 s{};
  if (FAILED(device->GetState(&s))) return;
  for (int b = 0; b < 128; ++b) SetCode(kControllerButtonCode + b, (s.rgbButtons[b] & 0x80) != 0);
  for (int h = 0; h < g_joy.povs && h < 4; ++h) {
    const uint32_t v = s.rgdwPOV[h];
    const int code = kControllerHatCode + 4 * h;
    SetCode(code, v == 0 || v == 4500 || v == 31500);
    SetCode(code + 1, v == 4500 || v == 9000 || v == 13500);
    SetCode(code + 2, v == 13500 || v == 18000 || v == 22500);
    SetCode(code + 3, v == 22500 || v == 27000 || v == 31500);
  }
  for (int j = 0; j < g_joy.sliders && j < 2; ++j) SetPair(kControllerSliderCode + 2 * j, s.rglSlider[j]);
  const int32_t values[6] = {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz};
  for (int a = 0; a < 6; ++a) {
    const int32_t v = g_joy.axes[0] ? values[a] : 0;
    if (v == 0x7FFFFFFF) continue;  // no reading for this axis
    SetPair(kControllerAxisCode + 2 * a, v);
  }
}
