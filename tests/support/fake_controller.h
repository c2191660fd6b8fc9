// A scripted game controller back end: the test says which controllers are
// attached, what objects the device has, what each call answers and what
// the device reports, and reads back what was asked of it.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controller_input.h"

namespace fakejoy {

struct Script {
  HRESULT createInput = S_OK;
  HRESULT preferredResult = S_OK;
  std::string preferred;
  std::vector<dinput::DeviceInstance> attached;
  std::vector<std::string> refused;  // instances whose CreateDevice fails
  std::vector<dinput::DeviceObject> objects;
  HRESULT formatResult = S_OK;
  HRESULT levelResult = S_OK;
  HRESULT rangeResult = S_OK;
  HRESULT pollResult = S_OK;
  std::deque<HRESULT> acquireResults;  // then S_OK
  HRESULT stateResult = S_OK;
  dinput::JoyState2 state{};

  // What was asked.
  std::vector<std::string> created;
  std::vector<std::pair<uint32_t, std::pair<int32_t, int32_t>>> ranges;
  HWND window = nullptr;
  uint32_t level = 0;
  int polls = 0;
  int acquires = 0;
  int reads = 0;
  int devicesAlive = 0;
};

inline Script*& Current() {
  static Script* script = nullptr;
  return script;
}

class Device final : public dinput::Device {
 public:
  explicit Device(Script& s) : s_(s) { ++s_.devicesAlive; }
  ~Device() override { --s_.devicesAlive; }
  HRESULT SetJoystickFormat() override { return s_.formatResult; }
  HRESULT SetCooperativeLevel(HWND window, uint32_t flags) override {
    s_.window = window;
    s_.level = flags;
    return s_.levelResult;
  }
  std::vector<dinput::DeviceObject> Objects() override { return s_.objects; }
  HRESULT SetRange(uint32_t id, int32_t minimum, int32_t maximum) override {
    s_.ranges.push_back({id, {minimum, maximum}});
    return s_.rangeResult;
  }
  HRESULT Poll() override {
    ++s_.polls;
    return s_.pollResult;
  }
  HRESULT Acquire() override {
    ++s_.acquires;
    if (s_.acquireResults.empty()) return S_OK;
    const HRESULT hr = s_.acquireResults.front();
    s_.acquireResults.pop_front();
    return hr;
  }
  HRESULT GetState(dinput::JoyState2* state) override {
    ++s_.reads;
    if (SUCCEEDED(s_.stateResult)) *state = s_.state;
    return s_.stateResult;
  }

 private:
  Script& s_;
};

class Input final : public dinput::Input {
 public:
  explicit Input(Script& s) : s_(s) {}
  HRESULT PreferredJoystick(std::string* instance) override {
    *instance = s_.preferred;
    return s_.preferredResult;
  }
  std::vector<dinput::DeviceInstance> AttachedGameControllers() override { return s_.attached; }
  HRESULT CreateDevice(const dinput::DeviceInstance& which, std::unique_ptr<dinput::Device>* out) override {
    for (const std::string& r : s_.refused)
      if (r == which.instance) return dinput::kDeviceNotReg;
    s_.created.push_back(which.instance);
    *out = std::make_unique<Device>(s_);
    return S_OK;
  }

 private:
  Script& s_;
};

inline HRESULT Create(HMODULE, std::unique_ptr<dinput::Input>* out) {
  Script* s = Current();
  if (!s) return E_FAIL;
  if (FAILED(s->createInput)) return s->createInput;
  *out = std::make_unique<Input>(*s);
  return S_OK;
}

// While alive, JIX's controller set-up reaches `script`.
class Installed {
 public:
  explicit Installed(Script& script) {
    Current() = &script;
    dinput::SetInputFactory(Create);
  }
  ~Installed() {
    dinput::SetInputFactory(nullptr);
    Current() = nullptr;
  }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

// A game pad: X and Y axes, a hat and buttons (ids as the objects list them).
inline std::vector<dinput::DeviceObject> PadObjects(int hats = 1, int sliders = 0, bool xAxis = true) {
  using K = dinput::ObjectKind;
  std::vector<dinput::DeviceObject> o;
  if (xAxis) o.push_back({K::XAxis, true, 0});
  o.push_back({K::YAxis, true, 1});
  o.push_back({K::ZAxis, true, 2});
  o.push_back({K::RxAxis, true, 3});
  o.push_back({K::RyAxis, true, 4});
  o.push_back({K::RzAxis, true, 5});
  for (int j = 0; j < sliders; ++j) o.push_back({K::Slider, true, uint32_t(6 + j)});
  for (int h = 0; h < hats; ++h) o.push_back({K::Pov, false, uint32_t(0x100 + h)});
  for (int b = 0; b < 12; ++b) o.push_back({K::Button, false, uint32_t(0x200 + b)});
  return o;
}

// A resting pad: centred axes and hats, nothing pressed.
inline dinput::JoyState2 RestingState() {
  dinput::JoyState2 s{};
  for (uint32_t& p : s.rgdwPOV) p = 0xFFFFFFFFu;
  return s;
}

}  // namespace fakejoy
