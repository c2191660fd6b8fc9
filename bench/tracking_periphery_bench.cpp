// The WiiMote path in one run: the age of the head position in each
// frame's projection, from the camera's infrared report that gave it (made
// on the simulated device's own thread every 10 ms and handed to JIX there
// as the kit does) to that projection, frames drawn on the main thread
// paced as a game paces them (60 Hz): the frame's head is matched with the
// report that produced it. A projection that carries the latest report is
// at most one report interval old; one that lags a report or a frame is
// older. Aim: under the report interval, median beaten by its spread. And
// the per-frame cost of triangulating both cameras' dots (aim: 0.2 ms),
// beside its baseline, one triangulated dot pair.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_aim.h"
#include "tracking/camera_dots.h"
#include "tracking/player.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"
#include "tracking/view.h"
#include "tracking/wiimote_cams.h"
#include "wiimote.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// When the device thread made the report it is handing over now.
thread_local int64_t ReportMadeNs = 0;

// Each head position JIX took in, with when the report that gave it was made.
struct Taken {
  int64_t madeNs;
  PlayerPosition head;
};
std::mutex TakenLock;
std::vector<Taken> TakenIn;

// JIX's own callback, timed: the report is taken in when it returns.
void TimedDots(const void* left, int32_t leftCount, const void* right, int32_t rightCount) {
  tracking::OnCamDots(left, leftCount, right, rightCount);
  const PlayerPosition head = tracking::TrackedPosition.Load();
  std::lock_guard<std::mutex> l(TakenLock);
  if (TakenIn.empty() || std::memcmp(&TakenIn.back().head, &head, sizeof head) != 0)
    TakenIn.push_back({ReportMadeNs, head});
}

// When the report that gave `head` was made; 0 when none did.
int64_t MadeFor(const PlayerPosition& head) {
  std::lock_guard<std::mutex> l(TakenLock);
  for (auto it = TakenIn.rbegin(); it != TakenIn.rend(); ++it)
    if (std::memcmp(&it->head, &head, sizeof head) == 0) return it->madeNs;
  return 0;
}

struct Cam {
  double f, cx, cy, yaw, tx;
  StereoCalibration::Dot Project(const double X[3]) const {
    const double c = std::cos(yaw), s = std::sin(yaw);
    const double x = c * X[0] + s * X[2] + tx, y = X[1], z = -s * X[0] + c * X[2];
    return {f * x / z + cx, f * y / z + cy};
  }
};

}  // namespace

int main() {
  // Calibrate a pair from views of the four-LED board.
  const Cam left{1300, 508, 380, 0.0, 0.0}, right{1250, 508, 372, 0.04, -200.0};
  const double board[4][3] = {{0, 0, 0}, {178.5, 0, 0}, {0, 122, 0}, {177, 122, 0}};
  std::vector<StereoCalibration::Dot> L, R;
  std::vector<PlayerPosition> object;
  for (auto& b : board) object.push_back({b[0], b[1], b[2]});
  for (int v = 0; v < 20; ++v) {
    const double a = 0.3 * std::sin(v * 1.7), e = 0.3 * std::cos(v * 2.3), ca = std::cos(a), sa = std::sin(a),
                 ce = std::cos(e), se = std::sin(e);
    for (auto& b : board) {
      const double p[3] = {b[0] - 89, b[1] - 61, 0};
      const double q[3] = {ca * p[0] + sa * se * p[1], ce * p[1], -sa * p[0] + ca * se * p[1]};
      const double X[3] = {q[0] + 20 * std::sin(v), q[1] + 15 * std::cos(v), q[2] + 1000 + 50 * std::sin(v * 0.7)};
      L.push_back(left.Project(X));
      R.push_back(right.Project(X));
    }
  }
  if (!StereoCalibration::Calibrate(L.data(), R.data(), 20, object.data(), 4)) {
    std::printf("calibration failed\n");
    return 1;
  }
  StereoCalibration::PointPair pts[3] = {{{-200, 300, 400}, {-200, 100, 1100}},
                                         {{200, 300, 400}, {200, 100, 1100}},
                                         {{0, 300, 0}, {0, -150, 1000}}};
  StereoCalibration::SolveThreePoints(pts, 0.0);
  StereoCalibration::Data.quality = 1.0;
  LiveReality.irLedCount = 1;
  LiveReality.irMaxSpeed = 1e9;

  // Baseline: one dot pair.
  const double head[3] = {30, -20, 950};
  const StereoCalibration::Dot dl = left.Project(head), dr = right.Project(head);
  std::vector<double> pair;
  for (int i = 0; i < bench::Count(2000, 20); ++i) {
    PlayerPosition out;
    const auto t0 = Clock::now();
    StereoCalibration::TriangulatePair(dl, dr, out);
    pair.push_back(Ms(t0, Clock::now()));
  }

  // Triangulation per frame: two LEDs and two reflections in each camera,
  // sixteen pairs.
  const double leds[4][3] = {{-35, -20, 950}, {35, -20, 950}, {-150, 120, 1300}, {160, 90, 700}};
  tracking::DotList dotsL, dotsR;
  for (int i = 0; i < 4; ++i) {
    dotsL.dots[i] = left.Project(leds[i]);
    dotsR.dots[i] = right.Project(leds[i]);
  }
  dotsL.count = dotsR.count = 4;
  const tracking::TriangulationSettings settings = tracking::CurrentTriangulationSettings();
  tracking::TriangulationState state;
  std::vector<double> frame;
  for (int i = 0; i < bench::Count(2000, 20); ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));  // a new library-clock time each frame
    const auto t0 = Clock::now();
    tracking::TriangulateHeadWith(dotsL, dotsR, settings, 1.0, StereoCalibration::TriangulatePair, state);
    frame.push_back(Ms(t0, Clock::now()));
  }

  // Report to projection: two simulated WiiMotes see one LED; each callback
  // of camera A runs the dot conversion, the triangulation, then the frame's
  // player position and its off-axis projection.
  LiveReality.irLedCount = 0;
  wiimote_sim::Scene scene;
  // Each its own id: both with one id would report into one slot, and JIX
  // would never see a pair to triangulate.
  for (const Cam* cam : {&left, &right}) {
    const Cam& c = *cam;
    wiimote_sim::DeviceSpec d;
    d.id = cam == &left ? 1 : 2;
    d.camera.fx = d.camera.fy = c.f;
    d.camera.cx = c.cx;
    d.camera.cy = c.cy;
    const double co = std::cos(c.yaw), s = std::sin(c.yaw);
    const double Rm[3][3] = {{co, 0, s}, {0, 1, 0}, {-s, 0, co}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) d.camera.R[i][j] = Rm[i][j];
    d.camera.t[0] = c.tx;
    scene.devices.push_back(d);
  }
  // The LED sweeps 6 mm a report, so that each report gives its own head.
  scene.leds = [](double ms) {
    ReportMadeNs = NowNs();  // the device thread makes the report now
    return std::vector<std::array<double, 3>>{{-30.0 + std::fmod(ms * 0.6, 120.0), -20.0, 950.0}};
  };
  constexpr double kReportMs = 10.0;
  scene.reportIntervalMs = kReportMs;
  wiimote_sim::SetScene(scene);
  WiiMoteCams::Pause = [](uint32_t) {};
  tracking::Inputs.trackingMode = kTrackingWiiMote;
  tracking::FilterConfig.filterManual = 1;
  tracking::FilterConfig.filterType = kFilterNone;
  WiiMoteCams::Start();
  for (int i = 0; i < 5000 && !WiiMoteCams::BothConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!WiiMoteCams::BothConnected()) {
    std::printf("the simulated WiiMotes did not connect\n");
    return 1;
  }
  WiiMoteCams::SetDotCallback(TimedDots);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The host's frames: each takes the head of the moment and builds its
  // projection; the report that gave that head ends its path there.
  std::vector<double> chain;
  const int frames = bench::Count(300, 12);
  int unmatched = 0;
  bench::FramePacer pacer;
  for (int i = 0; i < frames; ++i) {
    pacer.Next();
    ++tracking::Inputs.frame;
    PlayerPosition eye;
    tracking::GetPlayerPosition(eye.x, eye.y, eye.z, false);
    float offAxis[16], screen[16], projection[16];
    view::OffAxisMatrix(eye, 0.0, offAxis);
    view::ScreenMatrix(0, 0.5, 400, 300, screen);
    view::MultiplyMatrix(screen, offAxis, projection);
    const int64_t now = NowNs(), made = MadeFor(eye);
    if (made) chain.push_back(double(now - made) * 1e-6);
    else ++unmatched;
  }
  WiiMoteCams::SetDotCallback(nullptr);
  WiiMoteCams::ResetForTests();

  // A frame may come before the first report is taken in, and the two
  // cameras' threads may both store a head between one's storing and its
  // reading it back here, so that the first goes unrecorded: a few frames
  // may go unmatched, not more.
  if (unmatched > frames / 20 || chain.empty()) {
    std::printf("%d of %d frames carried a head no report gave\n", unmatched, frames);
    return 1;
  }
  const bench::Figure p = bench::MedianAndSpread(pair), f = bench::MedianAndSpread(frame);
  const bench::Figure c = bench::MedianAndSpread(chain);
  std::printf("baseline: one dot pair triangulated        %.4f ms\n", p.value);
  std::printf("triangulation per frame (4 x 4 dots)       %.4f ms +- %.4f  aim 0.2 ms  (%.1f x baseline)\n", f.value,
              f.spread, f.value / p.value);
  std::printf("IR report to the projection carrying it    %.3f ms +- %.3f  (frames at %.1f ms, a report every %.0f ms, "
              "%zu frames)\n",
              c.value, c.spread, pacer.PeriodMs(), kReportMs, chain.size());
  bench::AimBelow("triangulation per frame under 0.2 ms", f, 0.2);
  bench::AimBelow("IR report to the projection carrying it under the report interval (10 ms)", c, kReportMs);
  return 0;
}
