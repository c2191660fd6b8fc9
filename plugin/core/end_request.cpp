#include "core/end_request.h"

#include <windows.h>

#include <chrono>

bool HostAsksToEnd() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last{};
  static bool asked = false;
  const Clock::time_point now = Clock::now();
  if (last != Clock::time_point{} && now - last < std::chrono::milliseconds(10)) return asked;
  last = now;
  MSG msg;
  asked = PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) ||
          PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
  return asked;
}
