// The frame hub's own cost and the limiter's accuracy, in one timed run:
//  - the achieved frame period against the limiter's target (146 in the
//    "144 fps" mode, physics 240 - 25 in auto), at the median and the 99th
//    percentile, in rounds of 200 frames (aim: within 0.25 ms at the 99th,
//    the median of the rounds beaten by its spread);
//  - the hub's own CPU per game frame with nothing enabled (the host's swap
//    through the hub, the real swap doing nothing) beside the bare host's
//    frame on the same context, in alternating rounds (aim: under 50 us,
//    beaten by more than the rounds' spread).
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_aim.h"
#include "hub/frame_hub.h"
#include "hub/hub_steps.h"
#include "core/interceptions.h"
#include "windows.h"

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

void LimiterRun(const char* name, int mode, float physics, double targetMs, int rounds, int frames) {
  std::vector<double> median, p50, p99;
  for (int r = 0; r < rounds; ++r) {
    hub::ResetHubState();
    SettingsFrameLimiter = mode;
    PhysicsFps = physics;
    NewtonFrameCount = 10;
    std::vector<double> error;
    std::vector<double> period;
    Clock::time_point last{};
    for (int i = 0; i < frames + 3; ++i) {
      ++NewtonFrameCount;  // a physics step between every two swaps
      hub::LimitFrameRate();
      const Clock::time_point now = Clock::now();
      if (i >= 3) {
        const double ms = std::chrono::duration<double, std::milli>(now - last).count();
        period.push_back(ms);
        error.push_back(std::fabs(ms - targetMs));
      }
      last = now;
    }
    median.push_back(Percentile(period, 0.5));
    p50.push_back(Percentile(error, 0.5));
    p99.push_back(Percentile(error, 0.99));
  }
  const bench::Figure m = bench::MedianAndSpread(median), e50 = bench::MedianAndSpread(p50),
                      e99 = bench::MedianAndSpread(p99);
  std::printf("limiter %-22s target %.3f ms  achieved median %.3f ms  |error| p50 %.3f ms p99 %.3f +- %.3f ms "
              "(%d rounds of %d frames; aim p99 <= 0.25)\n",
              name, targetMs, m.value, e50.value, e99.value, e99.spread, rounds, frames);
  char aim[96];
  std::snprintf(aim, sizeof aim, "limiter %s |error| p99 at most 0.25 ms", name);
  bench::AimBelow(aim, e99, 0.25);
}

}  // namespace

int main() {
  LimiterRun("\"144 fps\" (146)", 1, 240, 1000.0 / 146, bench::Count(5, 1), bench::Count(200, 8));
  LimiterRun("auto, physics 240", 0, 240, 1000.0 / 215, bench::Count(5, 1), bench::Count(200, 8));
  hub::ResetHubState();
  // The hub's own cost is measured without throttling: the settings sync
  // brings the limiter mode back from the table's settings every frame, so
  // the limiter is kept idle the way the host keeps it before physics runs.
  SettingsFrameLimiter = 2;
  NewtonFrameCount = 0;

  WNDCLASSA wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "HubBench";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "HubBench", "hub bench", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                nullptr, nullptr);
  HDC dc = GetDC(window);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  const int format = Routed_ChoosePixelFormat(dc, &pfd);
  if (!format || !SetPixelFormat(dc, format, &pfd)) {
    std::printf("no pixel format\n");
    return 1;
  }
  HGLRC rc = Routed_wglCreateContext(dc);
  if (!rc || !Routed_wglMakeCurrent(dc, rc)) {
    std::printf("no context\n");
    return 1;
  }
  const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  auto drawFrame = [&] {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    Routed_glMultMatrixf(identity);
  };
  for (int i = 0; i < 6; ++i) {  // first frame, countdown, game start
    drawFrame();
    Routed_SwapBuffers(dc);
  }
  if (!hub::GameRendering) {
    std::printf("the game did not start\n");
    return 1;
  }
  const int frames = bench::Count(2000, 20);
  // The bare host's frame: drawing and its own swap, the thread's CPU.
  auto bareFrames = [&] {
    const double t0 = bench::ThreadCpuUs();
    for (int i = 0; i < frames; ++i) {
      drawFrame();
      Real_SwapBuffers(dc);
    }
    glFinish();
    return (bench::ThreadCpuUs() - t0) / frames;
  };
  // The hub's own cost: the thread's CPU inside the host's swap through the
  // hub, whose call of the real swap does nothing, so that what is counted
  // is the hub's work alone (it cannot go below zero, where the difference
  // of two whole frame loops scatters both ways by more than the hub costs).
  // The host's drawing goes before each swap, untimed.
  auto hubOnly = [&] {
    bench::Silence quiet;
    quiet.Add(Real_SwapBuffers);
    double us = 0;
    for (int i = 0; i < frames; ++i) {
      drawFrame();
      const double t0 = bench::ThreadCpuUs();
      Routed_SwapBuffers(dc);
      us += bench::ThreadCpuUs() - t0;
    }
    glFinish();
    return us / frames;
  };
  std::vector<double> bare, hubbed;
  bench::Alternate(bench::Count(9, 2), bareFrames, hubOnly, &bare, &hubbed);
  const bench::Figure host = bench::MedianAndSpread(bare), own = bench::MedianAndSpread(hubbed);
  std::printf("frame (thread CPU, %zu rounds alternating): bare host %.2f us +- %.2f, the hub's own work %.2f us +- %.2f "
              "per frame (%.1f %% of the host's frame; a reading of the clock, counted in it, costs %.2f us)\n",
              bare.size(), host.value, host.spread, own.value, own.spread, 100.0 * own.value / host.value,
              bench::ClockReadUs());
  bench::AimBelow("the hub's own cost under 50 us per frame", own, 50);
  Routed_wglMakeCurrent(dc, nullptr);
  Routed_wglDeleteContext(rc);
  DestroyWindow(window);
  return 0;
}
