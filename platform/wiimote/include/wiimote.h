// The WiiMote kit as JIX uses it: a `wiimote` object connects to the first
// device not yet in use, keeps its state, takes output reports and calls a
// state-change callback from its own reader thread.
//
// The devices are simulated (wiimote_sim below): each answers the output
// reports that switch its infrared camera on, and then sends infrared
// reports of the LEDs a scripted head carries, seen by a pinhole camera of
// known placement.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wiimote_sim {
class Device;
}

class wiimote;

// Change flags of the callback.
constexpr uint32_t WIIMOTE_CONNECTED = 0x0001;
constexpr uint32_t WIIMOTE_IR_CHANGED = 0x0100;

class wiimote {
 public:
  using state_changed_callback = void (*)(wiimote& owner, uint32_t changed);

  struct IrDot {
    bool bVisible = false;
    float X = 0.0f, Y = 0.0f;  // fractions 0..1 of the image
    int32_t Size = 0;
  };
  struct IrState {
    IrDot Dot[4];
    int32_t Mode = 0;  // 0 off, 1 basic, 3 extended, 5 full
  };

  wiimote();
  ~wiimote();
  wiimote(const wiimote&) = delete;
  wiimote& operator=(const wiimote&) = delete;

  // Connects the first device present that no other object holds.
  bool Connect();
  bool IsConnected() const;
  void Disconnect();
  // Copies the device's newest state into the fields below.
  void RefreshState();
  void SetReportType(uint8_t type, bool continuous);
  // Switches the camera on in `mode` at the kit's standard sensitivity.
  bool EnableIR(int32_t mode);
  // A raw output report (first byte the report id).
  bool WriteReport(const uint8_t* bytes, std::size_t size);

  state_changed_callback ChangedCallback = nullptr;
  uint32_t CallbackTriggerFlags = 0;

  // State as of the last refresh.
  uint64_t UniqueID = 0;
  int32_t BatteryPercent = 0;
  bool bExtension = false;
  int32_t ExtensionType = 0;
  bool bRumble = false;
  IrState IR;

 private:
  friend class wiimote_sim::Device;
  std::shared_ptr<wiimote_sim::Device> device_;
};

namespace wiimote_sim {

// A pinhole camera: pixels of the 1016 x 760 image, y downward; R world to
// camera (row-major), t added after.
struct Camera {
  double fx = 1300, fy = 1300, cx = 508, cy = 380;
  double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double t[3] = {0, 0, 0};
  // false when the point is behind the camera or outside the image.
  bool Project(const double X[3], double& u, double& v) const;
};

struct DeviceSpec {
  uint64_t id = 0;
  int32_t battery = 100;
  // Connect attempts refused before the device answers; -1: never answers.
  int32_t refuseConnects = 0;
  bool extension = false;
  int32_t extensionType = 0;
  Camera camera;
};

// The LEDs the player wears, in the cameras' world, at a time (ms since the
// scene started). At most four.
using LedPath = std::function<std::vector<std::array<double, 3>>(double ms)>;

// The simulated world: the devices present, the LEDs and how often each
// camera reports. Replacing it disconnects nothing already connected.
struct Scene {
  std::vector<DeviceSpec> devices;
  LedPath leds;
  double reportIntervalMs = 10.0;
};
void SetScene(const Scene& scene);
// The scene of a script file (JIX_WIIMOTE_SCRIPT when no scene was set):
//   device <id hex> <battery> <refused connects> <fx> <cx> <cy> <yaw rad> <tx> <ty> <tz>
//   interval <ms>
//   led <dx> <dy> <dz>           offset of one LED from the head (one per LED)
//   head <ms> <x> <y> <z>        head waypoints, linear between them
// Returns false (scene unchanged) with a message when the text is malformed.
bool LoadScript(const std::string& path, std::string* error = nullptr);

// Every output report a device received, in order.
struct Report {
  uint64_t device = 0;
  std::vector<uint8_t> bytes;
};
std::vector<Report> Reports();
void ClearReports();
// Connect attempts made so far (answered or not).
int32_t ConnectAttempts();
// Infrared reports sent so far by all devices.
int64_t IrReportsSent();
// Disconnects everything and forgets the scene (tests).
void Reset();

}  // namespace wiimote_sim
