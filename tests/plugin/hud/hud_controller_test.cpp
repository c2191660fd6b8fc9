// The game controller as key codes, over a scripted back end, then the kernel
// event-device back end reading input_event records from a pipe and an
// empty device folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controller_input.h"
#include "fake_controller.h"
#include "hud/controller.h"
#include "hud/host_links.h"
#include "hud/keys.h"
#include "hud/navigation.h"

namespace fs = std::filesystem;

namespace {

// Reads a code the way the key handling does: bit 15 the state, the low bits
// the presses since the last read (cleared by the read).
int Read(int code) { return GetButtonState(code); }
bool Down(int code) { return (Read(code) & 0x8000) != 0; }

class Controller : public testing::Test {
 protected:
  void SetUp() override {
    script_.attached = {{"pad-1", "Pad"}};
    script_.objects = fakejoy::PadObjects();
    script_.state = fakejoy::RestingState();
  }
  void TearDown() override { ReleaseJoystick(); }
  // Set-up on a window handle this test makes up.
  HRESULT Init() { return InitJoystick(reinterpret_cast<HWND>(0x1234)); }
  // One poll after the state changed.
  void Poll(const dinput::JoyState2& s) {
    script_.state = s;
    PollJoystick();
  }
  fakejoy::Script script_;
  fakejoy::Installed installed_{script_};
};

TEST_F(Controller, SetUpTakesTheFirstControllerWithTheJoystickFormatAndRanges) {
  script_.attached = {{"pad-1", "Pad"}, {"pad-2", "Other"}};
  ControllerCodes[5] = 0x83;
  ASSERT_EQ(Init(), S_OK);
  EXPECT_TRUE(JoystickPresent());
  EXPECT_EQ(ControllerCodes[5], 0) << "the codes start cleared";
  EXPECT_EQ(script_.created, (std::vector<std::string>{"pad-1"}));
  EXPECT_EQ(script_.window, reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(script_.level, dinput::kExclusive | dinput::kForeground);
  // Every axis, and only axes, gets -1000..1000.
  ASSERT_EQ(script_.ranges.size(), 6u);
  for (const auto& [id, range] : script_.ranges) {
    EXPECT_LT(id, 6u);
    EXPECT_EQ(range, (std::pair<int32_t, int32_t>{-1000, 1000}));
  }

  // The preferred joystick is the only one taken; one that cannot be created
  // is passed over.
  script_.created.clear();
  script_.preferred = "pad-2";
  ASSERT_EQ(Init(), S_OK);
  EXPECT_EQ(script_.created, (std::vector<std::string>{"pad-2"}));
  script_.created.clear();
  script_.preferred.clear();
  script_.refused = {"pad-1"};
  ASSERT_EQ(Init(), S_OK);
  EXPECT_EQ(script_.created, (std::vector<std::string>{"pad-2"}));
  EXPECT_EQ(script_.devicesAlive, 1) << "a new set-up lets the earlier device go";
}

TEST_F(Controller, SetUpFailuresLeaveNoController) {
  struct Case {
    const char* name;
    void (*change)(fakejoy::Script&);
    HRESULT result;
  };
  const Case cases[] = {
      {"no controller attached", [](fakejoy::Script& s) { s.attached.clear(); }, S_FALSE},
      {"preferred one not attached", [](fakejoy::Script& s) { s.preferred = "gone"; }, S_FALSE},
      {"input interface refused", [](fakejoy::Script& s) { s.createInput = E_OUTOFMEMORY; }, E_OUTOFMEMORY},
      {"configuration not available", [](fakejoy::Script& s) { s.preferredResult = E_NOINTERFACE; }, E_NOINTERFACE},
      {"format refused", [](fakejoy::Script& s) { s.formatResult = E_FAIL; }, E_FAIL},
      {"cooperative level refused", [](fakejoy::Script& s) { s.levelResult = E_ACCESSDENIED; }, E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakejoy::Script s;
    s.attached = {{"pad-1", "Pad"}};
    s.objects = fakejoy::PadObjects();
    s.state = fakejoy::RestingState();
    s.state.rgbButtons[0] = 0x80;
    c.change(s);
    fakejoy::Installed installed(s);
    EXPECT_EQ(InitJoystick(nullptr), c.result);
    EXPECT_FALSE(JoystickPresent());
    EXPECT_EQ(s.devicesAlive, 0);
    PollJoystick();
    EXPECT_EQ(s.polls, 0);
    for (int code = 256; code < 512; ++code) ASSERT_EQ(Read(code), 0) << code;
  }
}

// Hat values in hundredths of a degree: each diagonal presses two codes, a
// centred (or any other) value none.
TEST_F(Controller, HatValuesPressTheirDirections) {
  script_.objects = fakejoy::PadObjects(2);
  ASSERT_EQ(Init(), S_OK);
  struct Case {
    uint32_t pov;
    bool up, right, down, left;
  };
  const Case cases[] = {
      {0, true, false, false, false},         {4500, true, true, false, false},
      {9000, false, true, false, false},      {13500, false, true, true, false},
      {18000, false, false, true, false},     {22500, false, false, true, true},
      {27000, false, false, false, true},     {31500, true, false, false, true},
      {0xFFFFFFFF, false, false, false, false}, {1000, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pov);
    dinput::JoyState2 s = fakejoy::RestingState();
    s.rgdwPOV[1] = c.pov;  // the second hat: codes 388-391
    s.rgdwPOV[2] = 0;      // a third hat the device does not have
    Poll(s);
    EXPECT_EQ(Down(388), c.up);
    EXPECT_EQ(Down(389), c.right);
    EXPECT_EQ(Down(390), c.down);
    EXPECT_EQ(Down(391), c.left);
    EXPECT_FALSE(Down(392)) << "only the hats found are read";
  }
}

// Axes and sliders: below -700 and above 700 press, the threshold itself
// does not; a value of 0x7FFFFFFF leaves the axis's codes alone.
TEST_F(Controller, AxesAndSlidersPressBeyondTheirThresholds) {
  script_.objects = fakejoy::PadObjects(1, 1);
  ASSERT_EQ(Init(), S_OK);
  struct Case {
    int32_t value;
    bool low, high;
  };
  const Case cases[] = {{-701, true, false}, {-700, false, false}, {700, false, false},
                        {701, false, true},  {1000, false, true},  {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    dinput::JoyState2 s = fakejoy::RestingState();
    s.lX = c.value;
    s.lRz = c.value;
    s.rglSlider[0] = c.value;
    s.rglSlider[1] = -1000;  // a second slider the device does not have
    Poll(s);
    EXPECT_EQ(Down(404), c.low);
    EXPECT_EQ(Down(405), c.high);
    EXPECT_EQ(Down(414), c.low);
    EXPECT_EQ(Down(415), c.high);
    EXPECT_EQ(Down(400), c.low);
    EXPECT_EQ(Down(401), c.high);
    EXPECT_FALSE(Down(402));
  }
  dinput::JoyState2 s = fakejoy::RestingState();
  s.lY = -900;
  Poll(s);
  EXPECT_TRUE(Down(406));
  s.lY = 0x7FFFFFFF;
  Poll(s);
  EXPECT_TRUE(Down(406)) << "no reading keeps the axis as it was";
}

TEST_F(Controller, WithoutAnXAxisEveryAxisCountsAsCentred) {
  script_.objects = fakejoy::PadObjects(1, 0, false);
  ASSERT_EQ(Init(), S_OK);
  dinput::JoyState2 s = fakejoy::RestingState();
  s.lY = -1000;
  s.lZ = 1000;
  Poll(s);
  for (int code = 404; code <= 415; ++code) EXPECT_FALSE(Down(code)) << code;
}

// Presses are counted between reads (saturating at 127); reading clears the
// count and keeps the state.
TEST_F(Controller, PressesAreCountedUntilRead) {
  ASSERT_EQ(Init(), S_OK);
  dinput::JoyState2 up = fakejoy::RestingState();
  dinput::JoyState2 down = up;
  down.rgbButtons[3] = 0x80;
  for (int i = 0; i < 2; ++i) {
    Poll(down);
    Poll(down);  // held: no second press
    Poll(up);
  }
  EXPECT_EQ(Read(259), 2);
  EXPECT_EQ(Read(259), 0);
  Poll(down);
  EXPECT_EQ(Read(259), 0x8001);
  EXPECT_EQ(Read(259), 0x8000);
  for (int i = 0; i < 200; ++i) Poll(up), Poll(down);
  EXPECT_EQ(Read(259), 0x8000 | 127);
}

// A failed poll re-acquires the device, again while it reports it lost, but
// not without end; the codes stay as they were.
TEST_F(Controller, ALostDeviceIsAcquiredAgainBoundedly) {
  ASSERT_EQ(Init(), S_OK);
  dinput::JoyState2 s = fakejoy::RestingState();
  s.rgbButtons[0] = 0x80;
  Poll(s);
  EXPECT_TRUE(Down(256));
  script_.pollResult = dinput::kNotAcquired;
  script_.acquireResults = {dinput::kInputLost, dinput::kInputLost, S_OK};
  s.rgbButtons[0] = 0;
  Poll(s);
  EXPECT_EQ(script_.acquires, 3);
  EXPECT_EQ(script_.reads, 1) << "no state is read in the poll that re-acquired";
  EXPECT_TRUE(Down(256));
  script_.acquires = 0;
  script_.acquireResults.assign(1000, dinput::kInputLost);
  PollJoystick();
  EXPECT_GT(script_.acquires, 1);
  EXPECT_LT(script_.acquires, 1000);
  script_.pollResult = S_OK;
  script_.acquireResults.clear();
  Poll(s);
  EXPECT_FALSE(Down(256));
}

// A controller button bound to a key binding fires it like a key: through
// the frame's key handling, with its own repeat.
TEST_F(Controller, ABoundButtonFiresItsBinding) {
  const fs::path dir = fs::temp_directory_path() / ("hud_controller_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  SetKeyConfigFolder(dir.c_str());
  win::FakeClock clock;
  win::SetClock(&clock);
  ResetKeyInputState();
  ResetKeyConfigState();
  KeyBindings = kDefaultKeyBindings;
  CleanKeyBindings(KeyBindings);
  KeyBindings.code[kKeySnapshot] = 256 + 5;  // button 5
  static int snapshots = 0;
  snapshots = 0;
  hud::HostLinks links;
  links.requestSnapshot = [] { ++snapshots; };
  links.pollJoystick = PollJoystick;
  hud::hostLinks = links;
  ASSERT_EQ(Init(), S_OK);

  dinput::JoyState2 s = fakejoy::RestingState();
  const auto frame = [&](int ms) {
    clock.AdvanceMilliseconds(ms);
    ProcessKeyInput();
  };
  frame(16);
  EXPECT_EQ(snapshots, 0);
  s.rgbButtons[5] = 0x80;
  script_.state = s;
  frame(16);
  EXPECT_EQ(snapshots, 1);
  frame(100);
  EXPECT_EQ(snapshots, 1);
  frame(200);
  EXPECT_EQ(snapshots, 2) << "held: the first repeat after 300 ms";
  s.rgbButtons[5] = 0;
  s.rgbButtons[6] = 0x80;  // another button: not bound
  script_.state = s;
  frame(16);
  frame(400);
  EXPECT_EQ(snapshots, 2);
  EXPECT_EQ(script_.polls, 6);

  hud::hostLinks = hud::HostLinks{};
  win::SetClock(nullptr);
  SetKeyConfigFolder(nullptr);
  fs::remove_all(dir);
}

// ---- the kernel event-device back end ----

struct Pipe {
  Pipe() {
    EXPECT_EQ(pipe2(fd, O_NONBLOCK | O_CLOEXEC), 0);
  }
  ~Pipe() {
    if (fd[1] >= 0) close(fd[1]);
  }
  void Send(uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    ASSERT_EQ(write(fd[1], &e, sizeof e), ssize_t(sizeof e));
  }
  int fd[2] = {-1, -1};
};

// A pad with two sticks, a hat, a throttle and four buttons.
dinput::EvdevCaps PadCaps() {
  dinput::EvdevCaps c;
  c.buttons = {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST};
  for (int code : {ABS_X, ABS_Y, ABS_RX, ABS_RY}) {
    c.hasAbs[code] = true;
    c.absMin[code] = -32768;
    c.absMax[code] = 32767;
  }
  c.hasAbs[ABS_THROTTLE] = true;
  c.absMin[ABS_THROTTLE] = 0;
  c.absMax[ABS_THROTTLE] = 255;
  for (int code : {ABS_HAT0X, ABS_HAT0Y}) {
    c.hasAbs[code] = true;
    c.absMin[code] = -1;
    c.absMax[code] = 1;
  }
  return c;
}

TEST(EvdevBackEnd, RecordsFromTheDeviceBecomeTheJoystickState) {
  const dinput::EvdevCaps caps = PadCaps();
  EXPECT_TRUE(dinput::IsGameController(caps));
  Pipe p;
  std::unique_ptr<dinput::Device> d = dinput::MakeEvdevDevice(p.fd[0], caps, "");
  dinput::JoyState2 s{};
  EXPECT_EQ(d->Acquire(), dinput::kInvalidParam) << "no data format yet";
  ASSERT_EQ(d->SetJoystickFormat(), S_OK);
  // Axes, a slider, a hat and buttons, in DirectInput's kinds.
  int axes = 0, sliders = 0, povs = 0, buttons = 0;
  for (const dinput::DeviceObject& o : d->Objects()) {
    if (o.axis) {
      EXPECT_EQ(d->SetRange(o.id, -1000, 1000), S_OK);
    }
    axes += o.kind == dinput::ObjectKind::XAxis || o.kind == dinput::ObjectKind::YAxis ||
            o.kind == dinput::ObjectKind::RxAxis || o.kind == dinput::ObjectKind::RyAxis;
    sliders += o.kind == dinput::ObjectKind::Slider;
    povs += o.kind == dinput::ObjectKind::Pov;
    buttons += o.kind == dinput::ObjectKind::Button;
  }
  EXPECT_EQ(axes, 4);
  EXPECT_EQ(sliders, 1);
  EXPECT_EQ(povs, 1);
  EXPECT_EQ(buttons, 4);
  EXPECT_EQ(d->GetState(&s), dinput::kNotAcquired);
  ASSERT_EQ(d->Acquire(), S_OK);

  p.Send(EV_KEY, BTN_NORTH, 1);
  p.Send(EV_ABS, ABS_X, -32768);
  p.Send(EV_ABS, ABS_RY, 32767);
  p.Send(EV_ABS, ABS_THROTTLE, 255);
  p.Send(EV_ABS, ABS_HAT0X, 1);
  p.Send(EV_ABS, ABS_HAT0Y, -1);
  p.Send(EV_SYN, SYN_REPORT, 0);
  ASSERT_EQ(d->Poll(), S_OK);
  ASSERT_EQ(d->GetState(&s), S_OK);
  EXPECT_EQ(s.rgbButtons[2], 0x80);
  EXPECT_EQ(s.rgbButtons[0], 0);
  EXPECT_EQ(s.lX, -1000);
  EXPECT_EQ(s.lY, 0);
  EXPECT_EQ(s.lRy, 1000);
  EXPECT_EQ(s.lZ, 0) << "an axis the device does not have";
  EXPECT_EQ(s.rglSlider[0], 1000);
  EXPECT_EQ(s.rgdwPOV[0], 4500u);
  EXPECT_EQ(s.rgdwPOV[1], 0xFFFFFFFFu);

  // A record split across two reads is put together; dropped events are
  // skipped up to the next report.
  input_event e{};
  e.type = EV_KEY;
  e.code = BTN_NORTH;
  e.value = 0;
  ASSERT_EQ(write(p.fd[1], &e, 5), 5);
  ASSERT_EQ(d->Poll(), S_OK);
  ASSERT_EQ(write(p.fd[1], reinterpret_cast<char*>(&e) + 5, sizeof e - 5), ssize_t(sizeof e - 5));
  p.Send(EV_SYN, SYN_DROPPED, 0);
  p.Send(EV_KEY, BTN_SOUTH, 1);
  p.Send(EV_SYN, SYN_REPORT, 0);
  p.Send(EV_ABS, ABS_HAT0Y, 1);
  ASSERT_EQ(d->Poll(), S_OK);
  ASSERT_EQ(d->GetState(&s), S_OK);
  EXPECT_EQ(s.rgbButtons[2], 0);
  EXPECT_EQ(s.rgbButtons[0], 0) << "inside a dropped stretch";
  EXPECT_EQ(s.rgdwPOV[0], 13500u);
  EXPECT_EQ(d->SetRange(ABS_HAT0X, -1000, 1000), dinput::kInvalidParam);
  EXPECT_EQ(d->SetRange(ABS_Z, -1000, 1000), dinput::kInvalidParam);
}

TEST(EvdevBackEnd, NoDeviceMeansNoController) {
  const fs::path dir = fs::temp_directory_path() / ("evdev_none_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Files that are not event devices are passed over.
  { std::FILE* f = std::fopen((dir / "event0").c_str(), "w"); std::fputs("not a device", f); std::fclose(f); }
  std::unique_ptr<dinput::Input> input = dinput::MakeEvdevInput(dir.string());
  EXPECT_TRUE(input->AttachedGameControllers().empty());
  std::unique_ptr<dinput::Device> device;
  EXPECT_EQ(input->CreateDevice({(dir / "event0").string(), ""}, &device), dinput::kDeviceNotReg);
  EXPECT_EQ(dinput::MakeEvdevInput((dir / "missing").string())->AttachedGameControllers().size(), 0u);
  fs::remove_all(dir);

  // JIX over the system's back end on a machine without a controller the
  // test can reach: set up or not, the codes of an idle pad stay released.
  ControllerCodes[0] = 0x85;
  const HRESULT hr = InitJoystick(nullptr);
  EXPECT_TRUE(hr == S_FALSE || hr == S_OK);
  EXPECT_EQ(ControllerCodes[0], 0);
  if (hr == S_FALSE) {
    EXPECT_FALSE(JoystickPresent());
    PollJoystick();
    for (int code = 256; code < 512; ++code) ASSERT_EQ(GetButtonState(code), 0) << code;
  }
  ReleaseJoystick();
}

}  // namespace
