// The frame hub's own cost and the limiter's accuracy, in one timed run:
//  - the achieved frame period against the limiter's target (146 in the
//    "144 fps" mode, physics 240 - 25 in auto), at the median and the 99th
//    percentile (aim: within 0.25 ms at the 99th);
//  - the hub's cost per game frame with nothing enabled against the bare
//    host's swap on the same context (aim: under 50 us).
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_aim.h"
#include "hub/frame_hub.h"
#include "hub/hub_pending.h"
#include "core/interceptions.h"
#include "windows.h"

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

void LimiterRun(const char* name, int mode, float physics, double targetMs, int frames) {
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
  std::printf("limiter %-22s target %.3f ms  achieved median %.3f ms  |error| p50 %.3f ms p99 %.3f ms (aim p99 <= 0.25)\n",
              name, targetMs, Percentile(period, 0.5), Percentile(error, 0.5), Percentile(error, 0.99));
  char aim[96];
  std::snprintf(aim, sizeof aim, "limiter %s |error| p99 at most 0.25 ms", name);
  bench::Aim(aim, Percentile(error, 0.99) <= 0.25);
}

}  // namespace

int main() {
  LimiterRun("\"144 fps\" (146)", 1, 240, 1000.0 / 146, bench::Count(400, 8));
  LimiterRun("auto, physics 240", 0, 240, 1000.0 / 215, bench::Count(400, 8));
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
  // Alternating rounds, so drift of the machine falls on both sides.
  double bare = 0, hubbed = 0;
  const int rounds = bench::Count(5, 1);
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
      drawFrame();
      Real_SwapBuffers(dc);
    }
    glFinish();
    Clock::time_point t1 = Clock::now();
    for (int i = 0; i < frames; ++i) {
      drawFrame();
      Routed_SwapBuffers(dc);
    }
    glFinish();
    Clock::time_point t2 = Clock::now();
    bare += std::chrono::duration<double, std::micro>(t1 - t0).count();
    hubbed += std::chrono::duration<double, std::micro>(t2 - t1).count();
  }
  const double n = double(rounds) * frames;
  std::printf("frame: bare host %.2f us, with the hub %.2f us, hub's own cost %.2f us per frame\n", bare / n,
              hubbed / n, (hubbed - bare) / n);
  bench::Aim("the hub's own cost under 50 us per frame", (hubbed - bare) / n < 50);
  Routed_wglMakeCurrent(dc, nullptr);
  Routed_wglDeleteContext(rc);
  DestroyWindow(window);
  return 0;
}
