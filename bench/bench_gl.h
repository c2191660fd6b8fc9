// A window with a current GL context for the benchmarks, made as the host
// makes its own (double-buffered RGBA, 24-bit depth).
#pragma once
#include "windows.h"

namespace bench {

inline LRESULT CALLBACK PlainWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

inline bool MakeGlContext(const char* windowClass, int width, int height) {
  WNDCLASSA wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = PlainWindowProc;
  wc.lpszClassName = windowClass;
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, windowClass, "bench", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                              nullptr, nullptr);
  HDC dc = hwnd ? GetDC(hwnd) : nullptr;
  if (!dc) return false;
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 24;
  const int format = ChoosePixelFormat(dc, &pfd);
  if (format <= 0 || !SetPixelFormat(dc, format, &pfd)) return false;
  HGLRC rc = wglCreateContext(dc);
  return rc && wglMakeCurrent(dc, rc);
}

}  // namespace bench
