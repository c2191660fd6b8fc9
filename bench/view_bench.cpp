// Head tracking in one run, frames paced as a game paces them (60 Hz):
// - the age of the head position in each frame's projection: a tracker on
//   its own thread pushes a new head height every 7 ms (its phase drifting
//   against the frames'), each frame's projection is read back and the
//   push it carries found by its height, and the time from that push to
//   the projection taken. A projection that carries the latest push is at
//   most one push interval old; one that lags a push or a frame is older.
//   Aim: under the push interval, median beaten by its spread.
// - the per-frame cost of the position filters (aim: under 20 us).
#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_aim.h"
#include "tracking/player.h"
#include "tracking/samples.h"
#include "tracking/view.h"
#include "bench_gl.h"
#include "windows.h"

namespace {

}  // namespace

int main() {
  if (!bench::MakeGlContext("ViewBench", 320, 240)) {
    std::printf("no GL context\n");
    return 1;
  }
  tracking::GetTimeMs();
  tracking::InitSampleRing();
  view::Cfg.width = 320;
  view::Cfg.height = 240;
  view::Cfg.trackingMode = kTrackingFirstPlugin;
  view::Cfg.lightSystem = 1;  // the whole view in the modelview, read back below
  view::Cfg.activeTrackerId = 147;  // a tracker whose points are in table units
  tracking::FilterConfig.filterManual = 1;
  tracking::FilterConfig.filterType = kFilterNone;

  // 1. Push to projection: a tracker thread pushes a new head height; each
  // frame builds the view, reads which push its projection carries, and
  // notes how long ago that push was made.
  constexpr int kPushes = 4000;
  constexpr double kPushMs = 7.0;
  std::vector<std::atomic<double>> pushedAt(kPushes + 1);
  std::atomic<bool> stop{false};
  std::thread tracker([&] {
    auto due = std::chrono::steady_clock::now();
    for (int i = 1; i <= kPushes && !stop; ++i) {
      pushedAt[std::size_t(i)] = tracking::GetTimeMs();
      tracking::TestingSetCamXYZ(0.0, 400.0 + i, 300.0);
      due += std::chrono::microseconds(int64_t(kPushMs * 1000));
      std::this_thread::sleep_until(due);
    }
  });
  std::vector<double> age;
  const int frames = bench::Count(240, 6);
  bench::FramePacer pacer;
  int unknown = 0;
  for (int frame = 1; frame <= frames + 6; ++frame) {
    pacer.Next();
    tracking::Inputs.frame = frame;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    view::ApplyPlayerView();
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const double now = tracking::GetTimeMs();
    // The off-axis matrix puts -1 / y into element 7 for the eye height y.
    const long carried = std::lround(-1.0 / m[7] - 400.0);
    if (frame <= 6) continue;  // the tracker's first pushes
    if (carried < 1 || carried > kPushes || pushedAt[std::size_t(carried)] == 0.0) {
      ++unknown;
      continue;
    }
    age.push_back(now - pushedAt[std::size_t(carried)]);
  }
  stop = true;
  tracker.join();
  if (unknown > 0 || age.empty()) {
    std::printf("%d frames carried no push made\n", unknown);
    return 1;
  }

  // 2. Filter cost per frame: the rate filter of a tracker plug-in over a
  // stream of samples at 60 Hz.
  tracking::FilterConfig.filterManual = 0;
  view::Cfg.activeTrackerId = 200;
  std::vector<double> filterUs;
  for (int frame = 1; frame <= 2000; ++frame) {
    if (frame % 2 == 0) tracking::TestingSetCamXYZ(std::sin(frame * 0.01) * 50.0, 500.0, 300.0);
    tracking::Inputs.frame = 1000000 + frame;
    tracking::Inputs.trackingMode = kTrackingFirstPlugin;
    tracking::Inputs.activeTrackerId = 200;
    const auto t0 = std::chrono::steady_clock::now();
    double x, y, z;
    tracking::GetPlayerPosition(x, y, z, false);
    const auto t1 = std::chrono::steady_clock::now();
    filterUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }

  const bench::Figure lat = bench::MedianAndSpread(age), fil = bench::MedianAndSpread(filterUs);
  std::printf("push to projection, frames paced at %.1f ms, a push every %.0f ms: %.3f +- %.3f ms over %zu frames\n",
              pacer.PeriodMs(), kPushMs, lat.value, lat.spread, age.size());
  bench::AimBelow("push to projection under the push interval (7 ms)", lat, kPushMs);
  std::printf("filters per frame: %.2f +- %.2f us over %zu frames\n", fil.value, fil.spread, filterUs.size());
  bench::AimBelow("filters under 20 us a frame", fil, 20.0);
  return 0;
}
