// The kernel event-device back end: a joystick or game pad under /dev/input
// read with EVIOCG* queries and input_event records, presented as the
// DIJOYSTATE2 of the extended joystick format.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controller_input.h"

namespace dinput {
namespace {

// Matches the array sizes in EvdevCaps, so every index below it is valid there; the button limit
// is the length of rgbButtons.
constexpr int kAbsCount = 64;
constexpr int kMaxButtons = 128;
// Records taken per poll at most: a device that never stops sending cannot
// hold the caller.
constexpr int kMaxRecordsPerPoll = 1024;
// Slider axes, in the order their objects are listed.
constexpr uint16_t kSliderCodes[] = {ABS_THROTTLE, ABS_RUDDER, ABS_WHEEL, ABS_GAS, ABS_BRAKE};
// Axis ids are their event codes, below 64, so POV and button ids starting here cannot collide
// with them and SetRange can reject them by size alone.
constexpr uint32_t kPovId = 0x100;
constexpr uint32_t kButtonId = 0x200;

// Bit 304, for example, is bit 0 of byte 38. A bit past the end of the array reads as unset.
bool TestBit(const uint8_t* bits, std::size_t size, unsigned bit) {
  return bit / 8 < size && (bits[bit / 8] >> (bit % 8)) & 1;
}

// The eight hat codes are consecutive, x and y alternating, which is why hat h is found at
// ABS_HAT0X + 2 * h elsewhere.
bool IsHat(unsigned code) { return code >= ABS_HAT0X && code <= ABS_HAT3Y; }

// Hat x and y (-, 0, +) as the POV angle in hundredths of a degree.
uint32_t PovAngle(int32_t x, int32_t y) {
  // Only the signs count. Up is negative y, so x = 1, y = -1 picks row 0, column 2: 4500, up and
  // right.
  const int sx = x < 0 ? -1 : x > 0 ? 1 : 0;
  const int sy = y < 0 ? -1 : y > 0 ? 1 : 0;
  static const uint32_t kAngles[3][3] = {
      // x -1, 0, +1
      {31500, 0, 4500},            // up
      {27000, 0xFFFFFFFFu, 9000},  // centre row
      {22500, 18000, 13500},       // down
  };
  return kAngles[sy + 1][sx + 1];
}

// Owns the file descriptor and caches the latest raw state. The order is SetJoystickFormat,
// Acquire, then Poll and GetState in turn; Poll updates the cache and GetState only converts it.
// After a loss Poll fails until Acquire has reopened the file.
class EvdevDevice final : public Device {
 public:
  EvdevDevice(int fd, const EvdevCaps& caps, std::string path) : fd_(fd), caps_(caps), path_(std::move(path)) {
    if (caps_.buttons.size() > std::size_t(kMaxButtons)) caps_.buttons.resize(kMaxButtons);
    down_.assign(caps_.buttons.size(), false);
    for (int c = 0; c < kAbsCount; ++c) {
      rangeMin_[c] = 0;
      rangeMax_[c] = 65535;
      // Axes start at the middle of their raw range and hats at 0, so a control that has not
      // reported yet reads as centred.
      value_[c] = caps_.hasAbs[c] && !IsHat(unsigned(c)) ? (caps_.absMin[c] + caps_.absMax[c]) / 2 : 0;
    }
    int sliders = 0;
    // The joystick state has two slider fields, so the first two present codes win. With throttle,
    // gas and brake, the brake is listed as Other and never reaches GetState.
    for (uint16_t code : kSliderCodes)
      if (caps_.hasAbs[code] && sliders < 2) sliderCode_[sliders++] = code;
  }
  ~EvdevDevice() override { Close(); }

  HRESULT SetJoystickFormat() override {
    formatSet_ = true;
    return S_OK;
  }
  // Exclusive and foreground access are the desktop's business on Linux:
  // the level is taken and reading goes on regardless of focus.
  HRESULT SetCooperativeLevel(HWND window, uint32_t flags) override {
    window_ = window;
    flags_ = flags;
    return S_OK;
  }

  std::vector<DeviceObject> Objects() override {
    std::vector<DeviceObject> out;
    static const ObjectKind kAxes[6] = {ObjectKind::XAxis,  ObjectKind::YAxis,  ObjectKind::ZAxis,
                                        ObjectKind::RxAxis, ObjectKind::RyAxis, ObjectKind::RzAxis};
    for (int c = 0; c < kAbsCount; ++c) {
      if (!caps_.hasAbs[c] || IsHat(unsigned(c))) continue;
      ObjectKind kind = ObjectKind::Other;
      // ABS_X to ABS_RZ are codes 0 to 5, so the code indexes the table directly.
      if (c <= ABS_RZ) kind = kAxes[c];
      else if (c == sliderCode_[0] || c == sliderCode_[1]) kind = ObjectKind::Slider;
      out.push_back({kind, true, uint32_t(c)});
    }
    // A hat is listed when either of its two axes is present.
    for (uint32_t h = 0; h < 4; ++h)
      if (caps_.hasAbs[ABS_HAT0X + 2 * h] || caps_.hasAbs[ABS_HAT0Y + 2 * h]) out.push_back({ObjectKind::Pov, false, kPovId + h});
    for (std::size_t b = 0; b < caps_.buttons.size(); ++b) out.push_back({ObjectKind::Button, false, kButtonId + uint32_t(b)});
    return out;
  }

  HRESULT SetRange(uint32_t id, int32_t minimum, int32_t maximum) override {
    // Hats take no range, and the minimum must be strictly below the maximum. Values are cached
    // raw, so a new range already applies to the next GetState without another Poll.
    if (id >= uint32_t(kAbsCount) || !caps_.hasAbs[id] || IsHat(id) || minimum >= maximum) return kInvalidParam;
    rangeMin_[id] = minimum;
    rangeMax_[id] = maximum;
    return S_OK;
  }

  HRESULT Acquire() override {
    if (!formatSet_) return kInvalidParam;
    // S_FALSE is still a success code: acquiring twice does no harm and skips the resync.
    if (acquired_) return S_FALSE;
    if (fd_ < 0 && !Reopen()) return kInputLost;
    // Events report changes only, so a button or stick held before this moment would be missed
    // without reading the full state first.
    Resync();
    acquired_ = true;
    return S_OK;
  }

  HRESULT Poll() override {
    if (!acquired_) return kNotAcquired;
    input_event records[64];
    for (int taken = 0; taken < kMaxRecordsPerPoll;) {
      // A record split by a pipe read is completed from the bytes kept.
      uint8_t* into = reinterpret_cast<uint8_t*>(records);
      std::memcpy(into, partial_, partialBytes_);
      const ssize_t n = read(fd_, into + partialBytes_, sizeof records - partialBytes_);
      if (n < 0) {
        // The kept bytes are still in partial_, so the retry copies them in again and loses
        // nothing.
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        Lose();  // ENODEV: unplugged
        return kInputLost;
      }
      if (n == 0) break;  // the writing end closed (a pipe)
      const std::size_t bytes = partialBytes_ + std::size_t(n);
      const std::size_t whole = bytes / sizeof(input_event);
      for (std::size_t i = 0; i < whole; ++i) Apply(records[i]);
      // With 24-byte records, 60 bytes give two whole records and 12 bytes kept for the next read.
      partialBytes_ = bytes - whole * sizeof(input_event);
      std::memcpy(partial_, into + whole * sizeof(input_event), partialBytes_);
      taken += int(whole);
    }
    return S_OK;
  }

  HRESULT GetState(JoyState2* state) override {
    if (!state) return kInvalidParam;
    if (!acquired_) return kNotAcquired;
    // Clears the velocity, acceleration and force fields, along with axes and buttons the device
    // lacks. Absent hats are still written below, as centred, because their cached values stay 0.
    std::memset(state, 0, sizeof *state);
    int32_t* axes[6] = {&state->lX, &state->lY, &state->lZ, &state->lRx, &state->lRy, &state->lRz};
    for (int c = 0; c <= ABS_RZ; ++c)
      if (caps_.hasAbs[c]) *axes[c] = Scaled(c);
    for (int j = 0; j < 2; ++j)
      if (sliderCode_[j] >= 0) state->rglSlider[j] = Scaled(sliderCode_[j]);
    for (int h = 0; h < 4; ++h) state->rgdwPOV[h] = PovAngle(value_[ABS_HAT0X + 2 * h], value_[ABS_HAT0Y + 2 * h]);
    for (std::size_t b = 0; b < down_.size(); ++b) state->rgbButtons[b] = down_[b] ? 0x80 : 0;
    return S_OK;
  }

 private:
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Lose() {
    Close();
    acquired_ = false;
    // The leftover bytes belong to the old stream and would misalign the first record after a
    // reopen.
    partialBytes_ = 0;
  }
  bool Reopen() {
    if (path_.empty()) return false;
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    EvdevCaps now;
    // Another device in the same place is not this one.
    if (!ReadEvdevCaps(fd, &now) || now.buttons != caps_.buttons) {
      close(fd);
      return false;
    }
    fd_ = fd;
    return true;
  }

  // The current key and axis state straight from the kernel (after opening,
  // and after the kernel dropped events). Nothing changes when the file
  // cannot say (a pipe).
  void Resync() {
    uint8_t keys[KEY_MAX / 8 + 1] = {};
    // The kernel's bitmap is indexed by key code, while down_ is indexed by button number.
    if (ioctl(fd_, EVIOCGKEY(sizeof keys), keys) >= 0)
      for (std::size_t b = 0; b < caps_.buttons.size(); ++b) down_[b] = TestBit(keys, sizeof keys, caps_.buttons[b]);
    for (int c = 0; c < kAbsCount; ++c) {
      input_absinfo info{};
      // The same query that gives an axis range also gives its current value; hats are included.
      if (caps_.hasAbs[c] && ioctl(fd_, EVIOCGABS(c), &info) >= 0) value_[c] = info.value;
    }
  }

  void Apply(const input_event& e) {
    if (e.type == EV_SYN) {
      // After a drop, records are ignored until the next report ends the gap. The state is then
      // read whole, because the lost changes cannot be rebuilt from later events.
      if (e.code == SYN_DROPPED) dropping_ = true;
      else if (e.code == SYN_REPORT && dropping_) {
        dropping_ = false;
        Resync();
      }
      return;
    }
    if (dropping_) return;  // up to the next report the records are incomplete
    if (e.type == EV_KEY) {
      const auto it = std::find(caps_.buttons.begin(), caps_.buttons.end(), e.code);
      // Any nonzero value means held, so autorepeat counts as down. Codes outside the button list
      // are ignored.
      if (it != caps_.buttons.end()) down_[std::size_t(it - caps_.buttons.begin())] = e.value != 0;
    } else if (e.type == EV_ABS && e.code < kAbsCount && caps_.hasAbs[e.code]) {
      value_[e.code] = e.value;
    }
  }

  // The raw value on the range set for the axis, rounded to the nearest.
  int32_t Scaled(int code) const {
    const int64_t lo = caps_.absMin[code], hi = caps_.absMax[code];
    // The arithmetic is 64-bit because a 16-bit axis on the default range already gives products
    // up to 65535 * 65535, too large for 32 bits.
    const int64_t rmin = rangeMin_[code], rmax = rangeMax_[code];
    // An axis with no usable raw range reads as the middle of its set range, which also avoids
    // dividing by zero.
    if (hi <= lo) return int32_t((rmin + rmax) / 2);
    const int64_t raw = std::clamp<int64_t>(value_[code], lo, hi);
    const int64_t span = hi - lo;
    const int64_t scaled = (raw - lo) * (rmax - rmin);
    // Half the span is added for rounding. Raw 64 of 0 to 255 on -1000 to 1000 gives (128000 +
    // 127) / 255 = 502, so the result is -498.
    return int32_t(rmin + (scaled + span / 2) / span);
  }

  // Is -1 while the device is lost; Acquire tests for that before reopening.
  int fd_;
  EvdevCaps caps_;
  std::string path_;
  HWND window_ = nullptr;
  uint32_t flags_ = 0;
  bool formatSet_ = false;
  bool acquired_ = false;
  bool dropping_ = false;
  std::vector<bool> down_;
  // Raw device units, indexed by event code; conversion to the set range happens in Scaled.
  int32_t value_[kAbsCount];
  int32_t rangeMin_[kAbsCount];
  int32_t rangeMax_[kAbsCount];
  int sliderCode_[2] = {-1, -1};
  uint8_t partial_[sizeof(input_event)];
  std::size_t partialBytes_ = 0;
};

// The instance text: the device's file and its identity, so that another
// device that takes the same file later is not taken for this one.
std::string InstanceOf(int fd, const std::string& path) {
  input_id id{};
  if (ioctl(fd, EVIOCGID, &id) < 0) return path;
  char text[64];
  std::snprintf(text, sizeof text, "|%04x:%04x:%04x:%04x", id.bustype, id.vendor, id.product, id.version);
  return path + text;
}

// Holds no open files between calls: listing opens and closes each candidate, and CreateDevice
// opens the chosen one again and checks that it is still the same.
class EvdevInput final : public Input {
 public:
  explicit EvdevInput(std::string folder) : folder_(std::move(folder)) {}

  // Linux keeps no preferred joystick: every attached one is a candidate.
  HRESULT PreferredJoystick(std::string* instance) override {
    if (instance) instance->clear();
    return S_OK;
  }

  std::vector<DeviceInstance> AttachedGameControllers() override {
    // Pairing each path with its number sorts event2 before event10, which plain text order would
    // reverse.
    std::vector<std::pair<long, std::string>> files;
    if (DIR* dir = opendir(folder_.c_str())) {
      while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "event", 5) != 0) continue;
        char* end = nullptr;
        const long n = std::strtol(e->d_name + 5, &end, 10);
        // Skips names with no number or with text after it, such as event3old.
        if (end == e->d_name + 5 || *end) continue;
        files.emplace_back(n, folder_ + "/" + e->d_name);
      }
      closedir(dir);
    }
    std::sort(files.begin(), files.end());
    std::vector<DeviceInstance> out;
    for (const auto& [n, path] : files) {
      const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;  // not ours to read
      EvdevCaps caps;
      if (ReadEvdevCaps(fd, &caps) && IsGameController(caps)) {
        // The query is given one byte less than the buffer, so the name stays terminated. A failed
        // query leaves it empty.
        char name[256] = {};
        if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0) name[0] = 0;
        out.push_back({InstanceOf(fd, path), name});
      }
      close(fd);
    }
    return out;
  }

  HRESULT CreateDevice(const DeviceInstance& which, std::unique_ptr<Device>* out) override {
    if (!out) return kInvalidParam;
    // An instance without an identity part has no bar; find then returns npos and the whole text
    // is the path.
    const std::string path = which.instance.substr(0, which.instance.find('|'));
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kDeviceNotReg;
    EvdevCaps caps;
    // The checks run on the descriptor that the device will use, so the file cannot change hands
    // between check and use.
    if (InstanceOf(fd, path) != which.instance || !ReadEvdevCaps(fd, &caps) || !IsGameController(caps)) {
      close(fd);
      return kDeviceNotReg;
    }
    *out = MakeEvdevDevice(fd, caps, path);
    return S_OK;
  }

 private:
  std::string folder_;
};

HRESULT SystemInput(HMODULE, std::unique_ptr<Input>* out) {
  if (!out) return kInvalidParam;
  *out = MakeEvdevInput("/dev/input");
  return S_OK;
}

// Null selects the system's back end.
InputFactory g_factory = nullptr;

}  // namespace

bool ReadEvdevCaps(int fd, EvdevCaps* caps) {
  if (!caps) return false;
  *caps = EvdevCaps{};
  uint8_t types[EV_MAX / 8 + 1] = {};
  // Only this query decides whether the file is an event device. If the key or axis query below
  // fails, that part stays empty and the result is still true.
  if (ioctl(fd, EVIOCGBIT(0, sizeof types), types) < 0) return false;
  if (TestBit(types, sizeof types, EV_KEY)) {
    uint8_t keys[KEY_MAX / 8 + 1] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0) {
      // The joystick order: the joystick and pad buttons first, then the
      // other buttons below them.
      for (unsigned c = BTN_JOYSTICK; c <= KEY_MAX; ++c)
        if (TestBit(keys, sizeof keys, c)) caps->buttons.push_back(uint16_t(c));
      // A device with codes 0x100, 0x130 and 0x131 thus gets 0x130 as button 0 and 0x100 as button
      // 2.
      for (unsigned c = BTN_MISC; c < BTN_JOYSTICK; ++c)
        if (TestBit(keys, sizeof keys, c)) caps->buttons.push_back(uint16_t(c));
      if (caps->buttons.size() > std::size_t(kMaxButtons)) caps->buttons.resize(kMaxButtons);
    }
  }
  if (TestBit(types, sizeof types, EV_ABS)) {
    uint8_t abs[ABS_MAX / 8 + 1] = {};
    if (ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs) >= 0)
      for (int c = 0; c < kAbsCount; ++c) {
        input_absinfo info{};
        // An axis counts only when its range can be read too, since Scaled depends on it.
        if (!TestBit(abs, sizeof abs, unsigned(c)) || ioctl(fd, EVIOCGABS(c), &info) < 0) continue;
        caps->hasAbs[c] = true;
        caps->absMin[c] = info.minimum;
        caps->absMax[c] = info.maximum;
      }
  }
  return true;
}

bool IsGameController(const EvdevCaps& caps) {
  bool button = false;
  // Accepts codes 0x120 to 0x13F. Mouse buttons lie below and digitizer tools above, so a touchpad
  // with an x axis is not taken for a controller.
  for (uint16_t b : caps.buttons)
    button = button || (b >= BTN_JOYSTICK && b < BTN_JOYSTICK + 0x10) || (b >= BTN_GAMEPAD && b < BTN_GAMEPAD + 0x10);
  bool stick = caps.hasAbs[ABS_X];
  for (unsigned c = ABS_HAT0X; c <= ABS_HAT3Y; ++c) stick = stick || caps.hasAbs[c];
  return button && stick;
}

std::unique_ptr<Device> MakeEvdevDevice(int fd, const EvdevCaps& caps, const std::string& path) {
  // The descriptor now belongs to the device, whose destructor closes it.
  return std::make_unique<EvdevDevice>(fd, caps, path);
}

std::unique_ptr<Input> MakeEvdevInput(const std::string& folder) { return std::make_unique<EvdevInput>(folder); }

HRESULT CreateInput(HMODULE module, std::unique_ptr<Input>* out) {
  return (g_factory ? g_factory : SystemInput)(module, out);
}

void SetInputFactory(InputFactory factory) { g_factory = factory; }

}  // namespace dinput
