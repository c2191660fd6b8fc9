// Head tracking in one run: the time from a sample's push (on a tracker's own
// thread) to the projection of the next frame that uses it, not counting the
// wait for that frame; and the per-frame cost of the position filters.
// Prints the medians against their aims.
#include <GL/gl.h>

#include <algorithm>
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

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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

  // 1. Push to projection: a tracker thread pushes a new head height; the
  // frame loop runs the view and notes when a projection carries it.
  std::atomic<double> pushedAt{0.0};
  std::atomic<int> pushed{0};
  std::atomic<bool> stop{false};
  std::vector<double> latency;
  std::thread tracker([&] {
    for (int i = 1; i <= 300 && !stop; ++i) {
      const double y = 400.0 + i;
      pushedAt = tracking::GetTimeMs();
      tracking::TestingSetCamXYZ(0.0, y, 300.0);
      pushed = i;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  int seen = 0;
  const double until = tracking::GetTimeMs() + 10000.0;
  for (int frame = 1; seen < 300 && tracking::GetTimeMs() < until; ++frame) {
    tracking::Inputs.frame = frame;
    const int wanted = pushed.load();
    const double at = pushedAt.load();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    view::ApplyPlayerView();
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The off-axis matrix puts -1 / y into element 7 for the eye height y.
    const double y = -1.0 / m[7];
    if (wanted > seen && std::abs(y - (400.0 + wanted)) < 0.01) {
      latency.push_back(tracking::GetTimeMs() - at);
      seen = wanted;
    }
  }
  stop = true;
  tracker.join();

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

  const double lat = Median(latency);
  const double fil = Median(filterUs);
  std::printf("push to projection: median %.3f ms over %zu samples\n", lat, latency.size());
  bench::Aim("push to projection under 2 ms", lat < 2.0);
  std::printf("filters per frame: median %.2f us over %zu frames\n", fil, filterUs.size());
  bench::Aim("filters under 20 us a frame", fil < 20.0);
  return 0;
}
