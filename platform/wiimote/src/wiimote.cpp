// The simulated WiiMote devices behind the kit's `wiimote` objects.
#include "wiimote.h"

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wiimote_sim {

namespace {

using Clock = std::chrono::steady_clock;

// State shared by all devices and `wiimote` objects. The lock guards everything except irReports,
// which the reader threads raise without it. taken and refused are indexed like scene.devices and
// must be resized together with it.
struct World {
  std::mutex lock;
  Scene scene;
  bool sceneSet = false;
  bool scriptTried = false;
  Clock::time_point start = Clock::now();
  std::vector<bool> taken;       // per device of the scene
  std::vector<int32_t> refused;  // connects refused so far per device
  std::vector<Report> reports;
  int32_t attempts = 0;
  std::atomic<int64_t> irReports{0};
};
World& W() {
  // Never deleted, so reader threads and `wiimote` objects with static lifetime can still use it
  // while the program exits.
  static World* w = new World;
  return *w;
}

// Call with w.lock held. LoadScript ends in SetScene, which takes the same non-recursive mutex, so
// the lock is dropped around it and the scene may differ afterwards. scriptTried is set first, so
// a script that fails is not tried again and a second thread connecting meanwhile does not load it
// too.
void EnsureScene(World& w) {
  if (w.sceneSet || w.scriptTried) return;
  w.scriptTried = true;
  if (const char* path = std::getenv("JIX_WIIMOTE_SCRIPT")) {
    w.lock.unlock();
    LoadScript(path, nullptr);
    w.lock.lock();
  }
}

}  // namespace

bool Camera::Project(const double X[3], double& u, double& v) const {
  double c[3];
  for (int i = 0; i < 3; ++i) c[i] = R[i][0] * X[0] + R[i][1] * X[1] + R[i][2] * X[2] + t[i];
  // The negated comparison also refuses a NaN depth, before the divisions below.
  if (!(c[2] > 1e-6)) return false;
  // With the default camera, the point (0.1, 0, 1) lands at u = 1300 * 0.1 / 1 + 508 = 638 and v =
  // 380.
  u = fx * c[0] / c[2] + cx;
  v = fy * c[1] / c[2] + cy;
  return u >= 0.0 && u < 1016.0 && v >= 0.0 && v < 760.0;
}

// One device while connected: its state and its reader thread.
class Device {
 public:
  Device(wiimote* owner, const DeviceSpec& spec, std::size_t index) : owner_(owner), spec_(spec), index_(index) {}
  ~Device() { Stop(); }

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  // Can run twice: Disconnect calls it and the destructor calls it again, when the thread is no
  // longer joinable. stop_ is set under lock_ so that the wait in Run cannot miss the wake-up.
  void Stop() {
    {
      std::lock_guard<std::mutex> l(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

  // Holding lock_ throughout means the four dots come from one pass of Sense, not a mix of two.
  void Refresh(wiimote& w) {
    std::lock_guard<std::mutex> l(lock_);
    w.UniqueID = spec_.id;
    w.BatteryPercent = spec_.battery;
    w.bExtension = spec_.extension;
    w.ExtensionType = spec_.extensionType;
    w.IR.Mode = irMode_;
    for (int i = 0; i < 4; ++i) w.IR.Dot[i] = dots_[i];
  }

  void Output(const uint8_t* b, std::size_t n) {
    {
      // Every report is logged, even one too short or unknown to act on. The world lock is
      // released before lock_ is taken, so the two are not held together.
      std::lock_guard<std::mutex> g(W().lock);
      W().reports.push_back({spec_.id, std::vector<uint8_t>(b, b + n)});
    }
    if (n < 2) return;
    std::lock_guard<std::mutex> l(lock_);
    switch (b[0]) {
      case 0x12: reportType_ = n >= 3 ? b[2] : reportType_; break;
      // This bit and the one of report 0x1A must both be set, and a nonzero mode written, before
      // Sense delivers anything; clearing either bit stops it again.
      case 0x13: cameraOn_ = (b[1] & 0x04) != 0; break;
      case 0x1A: cameraOn2_ = (b[1] & 0x04) != 0; break;
      case 0x16:
        // Register write: address high byte first, then length and data.
        if (n >= 7) {
          // Bytes 2 to 4 are the address, byte 5 the length and byte 6 the first data byte, hence
          // the minimum of 7. Bytes B0 00 33 01 03 from byte 2 on select mode 3.
          const uint32_t addr = uint32_t(b[2]) << 16 | uint32_t(b[3]) << 8 | b[4];
          if (addr == 0xB00033) irMode_ = b[6];
        }
        break;
      default: break;
    }
  }

  void SetReportType(uint8_t type) {
    std::lock_guard<std::mutex> l(lock_);
    reportType_ = type;
  }
  // Reaches in one step the state that Output builds from separate reports; nothing is added to
  // the report log.
  void EnableIR(int32_t mode) {
    std::lock_guard<std::mutex> l(lock_);
    cameraOn_ = cameraOn2_ = true;
    irMode_ = mode;
  }

  std::size_t index() const { return index_; }

 private:
  void Run() {
    Notify(WIIMOTE_CONNECTED);
    // Read once per connection, so a later scene changes the LEDs this device sees but not its
    // pace. The floor of 0.5 ms keeps a zero or negative interval from making the loop spin.
    const double interval = [] {
      std::lock_guard<std::mutex> g(W().lock);
      return W().scene.reportIntervalMs > 0.5 ? W().scene.reportIntervalMs : 0.5;
    }();
    for (;;) {
      {
        std::unique_lock<std::mutex> l(lock_);
        // True only once stop_ is set; a timeout gives false and leads to the next reading. An
        // interval of 10 ms waits 10000 microseconds.
        if (wake_.wait_for(l, std::chrono::microseconds(int64_t(interval * 1000.0)), [this] { return stop_; }))
          return;
      }
      if (!Sense()) continue;
      // Counted even when no LED is in view, since Sense succeeds whenever the camera is on.
      W().irReports.fetch_add(1);
      Notify(WIIMOTE_IR_CHANGED);
    }
  }

  // The camera's view of the LEDs now; false while the camera is off.
  bool Sense() {
    LedPath leds;
    double ms;
    {
      std::lock_guard<std::mutex> g(W().lock);
      leds = W().scene.leds;
      ms = std::chrono::duration<double, std::milli>(Clock::now() - W().start).count();
    }
    std::vector<std::array<double, 3>> points;
    // Called on a copy with no lock held, so a slow path function does not hold up other threads.
    // With several devices connected it can run on several reader threads at once.
    if (leds) points = leds(ms);
    std::lock_guard<std::mutex> l(lock_);
    if (!cameraOn_ || !cameraOn2_ || irMode_ == 0) return false;
    for (int i = 0; i < 4; ++i) {
      // Starts out invisible and is stored either way, so an LED that has left the image does not
      // leave its old dot behind.
      wiimote::IrDot d;
      double u = 0, v = 0;
      if (i < int(points.size()) && spec_.camera.Project(points[std::size_t(i)].data(), u, v)) {
        // The kit reports fractions with y upward.
        d.bVisible = true;
        d.X = float(u / 1016.0);
        // Row 0 at the top gives 759 / 760, and row 379 gives 380 / 760 = 0.5.
        d.Y = float((759.0 - v) / 760.0);
        d.Size = 3;
      }
      dots_[i] = d;
    }
    return true;
  }

  // Runs on the reader thread with neither lock held, so the callback can call RefreshState, which
  // takes lock_.
  void Notify(uint32_t flag) {
    wiimote* w = owner_;
    if (w->ChangedCallback && (w->CallbackTriggerFlags & flag)) w->ChangedCallback(*w, flag);
  }

  wiimote* owner_;
  // A copy, so replacing the scene does not change the id, battery or camera of a connected
  // device.
  DeviceSpec spec_;
  std::size_t index_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
  uint8_t reportType_ = 0x30;
  bool cameraOn_ = false, cameraOn2_ = false;
  int32_t irMode_ = 0;
  wiimote::IrDot dots_[4];
};

void SetScene(const Scene& scene) {
  World& w = W();
  std::lock_guard<std::mutex> g(w.lock);
  w.scene = scene;
  w.sceneSet = true;
  // Scene time restarts at 0, which is the time the LED path is asked for.
  w.start = Clock::now();
  w.taken.assign(scene.devices.size(), false);
  w.refused.assign(scene.devices.size(), 0);
}

bool LoadScript(const std::string& path, std::string* error) {
  std::ifstream in(path);
  auto fail = [&](const std::string& m) {
    if (error) *error = path + ": " + m;
    return false;
  };
  if (!in) return fail("cannot be read");
  // Filled locally and installed only at the end, which is how a malformed script leaves the
  // current scene alone.
  Scene s;
  std::vector<std::array<double, 3>> offsets;
  std::vector<std::array<double, 4>> heads;  // ms, x, y, z
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::istringstream ls(line);
    std::string word;
    if (!(ls >> word) || word[0] == '#') continue;
    if (word == "device") {
      DeviceSpec d;
      std::string id;
      double yaw = 0;
      if (!(ls >> id >> d.battery >> d.refuseConnects >> d.camera.fx >> d.camera.cx >> d.camera.cy >> yaw >>
            d.camera.t[0] >> d.camera.t[1] >> d.camera.t[2]))
        return fail("line " + std::to_string(n) + ": device needs 10 values");
      d.id = std::strtoull(id.c_str(), nullptr, 16);
      d.camera.fy = d.camera.fx;
      // Rotation about the y axis; a yaw of 0 gives the identity.
      const double c = std::cos(yaw), sn = std::sin(yaw);
      const double R[3][3] = {{c, 0, sn}, {0, 1, 0}, {-sn, 0, c}};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d.camera.R[i][j] = R[i][j];
      if (s.devices.size() >= 8) return fail("more than 8 devices");
      s.devices.push_back(d);
    } else if (word == "interval") {
      if (!(ls >> s.reportIntervalMs) || !(s.reportIntervalMs > 0 && s.reportIntervalMs < 10000))
        return fail("line " + std::to_string(n) + ": bad interval");
    } else if (word == "led") {
      std::array<double, 3> o{};
      if (!(ls >> o[0] >> o[1] >> o[2])) return fail("line " + std::to_string(n) + ": led needs 3 values");
      if (offsets.size() >= 4) return fail("more than 4 LEDs");
      offsets.push_back(o);
    } else if (word == "head") {
      std::array<double, 4> h{};
      if (!(ls >> h[0] >> h[1] >> h[2] >> h[3])) return fail("line " + std::to_string(n) + ": head needs 4 values");
      // Strictly rising times also keep the interpolation below from dividing by zero.
      if (!heads.empty() && h[0] <= heads.back()[0]) return fail("line " + std::to_string(n) + ": times must rise");
      if (heads.size() >= 10000) return fail("too many head waypoints");
      heads.push_back(h);
    } else {
      return fail("line " + std::to_string(n) + ": unknown word " + word);
    }
  }
  // Without led lines, a single LED sits at the head position itself.
  if (offsets.empty()) offsets.push_back({0, 0, 0});
  // Captures by value because the function outlives this call.
  s.leds = [offsets, heads](double ms) {
    std::vector<std::array<double, 3>> out;
    if (heads.empty()) return out;
    // The last waypoint is the starting value, so the head rests there once its time has passed;
    // before the first time it rests at the first.
    std::array<double, 3> head{heads.back()[1], heads.back()[2], heads.back()[3]};
    if (ms <= heads.front()[0]) head = {heads.front()[1], heads.front()[2], heads.front()[3]};
    for (std::size_t i = 1; i < heads.size(); ++i)
      if (ms >= heads[i - 1][0] && ms < heads[i][0]) {
        // Between x = 0 at 0 ms and x = 10 at 1000 ms, a time of 250 ms gives f = 0.25 and x =
        // 2.5.
        const double f = (ms - heads[i - 1][0]) / (heads[i][0] - heads[i - 1][0]);
        for (int k = 0; k < 3; ++k) head[std::size_t(k)] = heads[i - 1][std::size_t(k) + 1] * (1 - f) + heads[i][std::size_t(k) + 1] * f;
        break;
      }
    for (const auto& o : offsets) out.push_back({head[0] + o[0], head[1] + o[1], head[2] + o[2]});
    return out;
  };
  SetScene(s);
  return true;
}

std::vector<Report> Reports() {
  std::lock_guard<std::mutex> g(W().lock);
  return W().reports;
}

void ClearReports() {
  std::lock_guard<std::mutex> g(W().lock);
  W().reports.clear();
}

int32_t ConnectAttempts() {
  std::lock_guard<std::mutex> g(W().lock);
  return W().attempts;
}

int64_t IrReportsSent() { return W().irReports.load(); }

void Reset() {
  World& w = W();
  std::lock_guard<std::mutex> g(w.lock);
  w.scene = Scene{};
  w.sceneSet = false;
  w.scriptTried = true;  // a reset world reads no script
  w.taken.clear();
  w.refused.clear();
  w.reports.clear();
  w.attempts = 0;
  w.irReports = 0;
}

}  // namespace wiimote_sim

using wiimote_sim::W;

wiimote::wiimote() = default;

wiimote::~wiimote() { Disconnect(); }

bool wiimote::Connect() {
  // An object already connected succeeds without adding to the attempt count.
  if (device_) return true;
  auto& w = W();
  std::unique_lock<std::mutex> g(w.lock);
  wiimote_sim::EnsureScene(w);
  ++w.attempts;
  for (std::size_t i = 0; i < w.scene.devices.size(); ++i) {
    if (w.taken[i]) continue;
    const wiimote_sim::DeviceSpec& spec = w.scene.devices[i];
    // A device that never answers is passed over, so a later one can still be chosen. One with
    // refusals left ends the attempt instead: with refuseConnects 2, two calls fail and the third
    // connects.
    if (spec.refuseConnects < 0) continue;
    if (w.refused[i] < spec.refuseConnects) {
      ++w.refused[i];
      return false;
    }
    w.taken[i] = true;
    device_ = std::make_shared<wiimote_sim::Device>(this, spec, i);
    g.unlock();
    // device_ is set before the thread starts, so the connected callback already finds it in
    // place.
    device_->Start();
    return true;
  }
  return false;
}

bool wiimote::IsConnected() const { return device_ != nullptr; }

void wiimote::Disconnect() {
  if (!device_) return;
  device_->Stop();
  {
    auto& w = W();
    std::lock_guard<std::mutex> g(w.lock);
    // The scene may have been reset or replaced by a smaller one while this device was connected,
    // leaving no entry at its index.
    if (device_->index() < w.taken.size()) w.taken[device_->index()] = false;
  }
  device_.reset();
}

void wiimote::RefreshState() {
  if (device_) device_->Refresh(*this);
}

void wiimote::SetReportType(uint8_t type, bool) {
  if (device_) device_->SetReportType(type);
}

bool wiimote::EnableIR(int32_t mode) {
  if (!device_) return false;
  device_->EnableIR(mode);
  // Shows the new mode in the public state at once, without waiting for RefreshState.
  IR.Mode = mode;
  return true;
}

bool wiimote::WriteReport(const uint8_t* bytes, std::size_t size) {
  if (!device_ || !bytes || size == 0) return false;
  device_->Output(bytes, size);
  return true;
}
