// Pixel formats, buffer swaps and WGL over EGL (device.h).
//
// A GL window is known by its device context: the window layer gives each
// window one DC for its whole life, and tells us when the window goes away.
// Per DC we keep the pixel format and the surface; per HGLRC the EGL context.
// One lock guards both tables. The window layer is never called with the lock
// held, so its own lock and its window hook cannot deadlock against ours.
//
// [SECTION] State
// [SECTION] Pixel formats
// [SECTION] Contexts
// [SECTION] Swaps
// [SECTION] Entry points by name
// [SECTION] Window input
// [SECTION] Mode switch
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "detours.h"
#include "device.h"
#include "opengl32.h"
#include "pixel_formats.h"
#include "real_gl.h"
#include "win/gdi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

// [SECTION] State

constexpr DWORD kErrorBusy = 170;
constexpr DWORD kErrorInvalidPixelFormat = 2000;

void SetError(DWORD code) { SetLastError(code); }

struct Window {
  HWND hwnd = nullptr;
  int format = 0;
  EGLConfig config = nullptr;
  gl_device::Surface surface;
  HGLRC last_context = nullptr;  // what a swap from another thread borrows
};

struct Context {
  EGLContext egl = EGL_NO_CONTEXT;
  EGLConfig config = nullptr;
  bool ever_current = false;  // objects may exist: too late to share lists
  bool shares = false;
  const void* thread = nullptr;  // the thread it is current on (its marker)
  HDC dc = nullptr;
};

struct State {
  std::mutex lock;
  std::map<HDC, Window> windows;
  std::map<HGLRC, Context> contexts;
  bool held[256] = {};  // keys down by the X windows' events, let go on focus loss
  uintptr_t last_handle = 0x10000;
  int swap_interval = 1;
};

State& S() {
  static State* s = new State;  // the window hook may run during static teardown
  return *s;
}

thread_local HGLRC t_context = nullptr;
thread_local HDC t_dc = nullptr;
thread_local const char t_marker = 0;  // its address names the thread

Window* FindGlWindow(State& s, HDC hdc) {
  auto it = s.windows.find(hdc);
  return it == s.windows.end() ? nullptr : &it->second;
}

Context* FindContext(State& s, HGLRC rc) {
  auto it = s.contexts.find(rc);
  return it == s.contexts.end() ? nullptr : &it->second;
}

// The context when it exists and no other thread has it current; otherwise
// nullptr with the error set. Lock held.
Context* UsableContextLocked(State& s, HGLRC rc) {
  Context* c = FindContext(s, rc);
  if (!c) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (c->thread && c->thread != &t_marker) {
    SetError(kErrorBusy);
    return nullptr;
  }
  return c;
}

// The window of a device context, or nullptr with the error set.
HWND WindowOfDc(HDC hdc) {
  HWND hwnd = hdc ? WindowFromDC(hdc) : nullptr;
  if (!hwnd) SetError(ERROR_INVALID_HANDLE);
  return hwnd;
}

// Read from the window layer, so never under the lock. The title is asked of
// the window's procedure, so only when an X window shows it.
gl_device::Look LookOf(HWND hwnd) {
  gl_device::Look look;
  RECT r{};
  if (GetClientRect(hwnd, &r)) {
    look.width = std::max<LONG>(1, r.right - r.left);
    look.height = std::max<LONG>(1, r.bottom - r.top);
  }
  if (gl::UsingWindows()) {
    char title[256] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    look.title = title;
    look.visible = IsWindowVisible(hwnd) != FALSE;
  }
  return look;
}

void OnWindowEvent(HWND hwnd, win::WindowEvent event, void* context) {
  if (event != win::WindowEvent::Destroyed) return;  // the look is read at each use
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.windows.find(static_cast<HDC>(context));
  if (it == s.windows.end() || it->second.hwnd != hwnd) return;
  gl_device::DestroySurface(&it->second.surface);
  s.windows.erase(it);
}

void PumpWindowInput();

// Releases the calling thread's context. Lock held.
void ReleaseCurrentLocked(State& s) {
  if (!t_context) return;
  gl_device::MakeCurrent(EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (Context* c = FindContext(s, t_context)) {
    c->thread = nullptr;
    c->dc = nullptr;
  }
  t_context = nullptr;
  t_dc = nullptr;
}

// Gives the window a surface that matches how it looks now. A replaced
// off-screen surface starts empty. Lock held.
bool FollowLocked(Window& w, const gl_device::Look& look) {
  if (w.surface.egl != EGL_NO_SURFACE && !gl_device::NeedsNewSurface(w.surface, look)) {
    gl_device::FollowWindow(&w.surface, look);
    return true;
  }
  gl_device::Surface fresh;
  if (!gl_device::CreateSurface(w.config, look, &fresh)) return false;
  gl_device::DestroySurface(&w.surface);
  w.surface = std::move(fresh);
  return true;
}

}  // namespace

// [SECTION] Pixel formats

DETOUR_HOOKABLE(int, ChoosePixelFormat, (HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd),
                (hdc, ppfd)) {
  if (!hdc || !ppfd) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int format = gl_pf::Choose(*ppfd);
  if (!format) SetError(kErrorInvalidPixelFormat);
  return format;
}

WIN_EXPORT int WINAPI DescribePixelFormat(HDC hdc, int iPixelFormat, UINT nBytes,
                                          LPPIXELFORMATDESCRIPTOR ppfd) {
  if (!hdc) {
    SetError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!ppfd) return gl_pf::Count();
  if (!gl_pf::Valid(iPixelFormat)) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(ppfd, &gl_pf::Describe(iPixelFormat),
              std::min<size_t>(nBytes, sizeof(PIXELFORMATDESCRIPTOR)));
  return gl_pf::Count();
}

DETOUR_HOOKABLE(BOOL, SetPixelFormat, (HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd),
                (hdc, format, ppfd)) {
  HWND hwnd = WindowOfDc(hdc);
  if (!hwnd) return FALSE;
  if (!gl_pf::Valid(format)) {
    SetError(kErrorInvalidPixelFormat);
    return FALSE;
  }
  State& s = S();
  {
    std::lock_guard<std::mutex> g(s.lock);
    Window* w = FindGlWindow(s, hdc);
    if (w && w->hwnd == hwnd) {
      // A window's format is set once.
      if (w->format == format) return TRUE;
      SetError(kErrorInvalidPixelFormat);
      return FALSE;
    }
    EGLConfig config = gl_device::Config(format);
    if (!config) {
      SetError(kErrorInvalidPixelFormat);
      return FALSE;
    }
    if (w) gl_device::DestroySurface(&w->surface);  // a DC left from a destroyed window
    Window fresh;
    fresh.hwnd = hwnd;
    fresh.format = format;
    fresh.config = config;
    s.windows[hdc] = std::move(fresh);
  }
  win::SetWindowHook(hwnd, OnWindowEvent, hdc);
  win::SetInputPump(PumpWindowInput);
  return TRUE;
}

WIN_EXPORT int WINAPI GetPixelFormat(HDC hdc) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  Window* w = FindGlWindow(s, hdc);
  if (!w) SetError(kErrorInvalidPixelFormat);
  return w ? w->format : 0;
}

// [SECTION] Contexts

DETOUR_HOOKABLE(HGLRC, wglCreateContext, (HDC hdc), (hdc)) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  Window* w = FindGlWindow(s, hdc);
  if (!w || !w->format) {
    SetError(kErrorInvalidPixelFormat);
    return nullptr;
  }
  Context c;
  c.config = w->config;
  c.egl = gl_device::CreateContext(w->config, EGL_NO_CONTEXT);
  if (c.egl == EGL_NO_CONTEXT) {
    SetError(ERROR_INVALID_OPERATION);
    return nullptr;
  }
  s.last_handle += 4;
  auto rc = reinterpret_cast<HGLRC>(s.last_handle);
  s.contexts[rc] = c;
  return rc;
}

DETOUR_HOOKABLE(BOOL, wglDeleteContext, (HGLRC hglrc), (hglrc)) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  Context* c = UsableContextLocked(s, hglrc);
  if (!c) return FALSE;
  if (c->thread) ReleaseCurrentLocked(s);
  gl_device::DestroyContext(c->egl);
  s.contexts.erase(hglrc);
  for (auto& [dc, w] : s.windows)
    if (w.last_context == hglrc) w.last_context = nullptr;
  return TRUE;
}

DETOUR_HOOKABLE(BOOL, wglMakeCurrent, (HDC hdc, HGLRC hglrc), (hdc, hglrc)) {
  State& s = S();
  if (!hglrc) {
    std::lock_guard<std::mutex> g(s.lock);
    ReleaseCurrentLocked(s);
    return TRUE;
  }
  HWND hwnd = WindowOfDc(hdc);
  if (!hwnd) return FALSE;
  const gl_device::Look look = LookOf(hwnd);
  std::lock_guard<std::mutex> g(s.lock);
  Context* c = UsableContextLocked(s, hglrc);
  if (!c) return FALSE;
  Window* w = FindGlWindow(s, hdc);
  // The context draws only windows of its own pixel format.
  if (!w || !w->format || w->config != c->config) {
    SetError(kErrorInvalidPixelFormat);
    return FALSE;
  }
  if (!FollowLocked(*w, look) || !gl_device::MakeCurrent(w->surface.egl, c->egl)) {
    SetError(ERROR_INVALID_OPERATION);
    return FALSE;
  }
  if (t_context && t_context != hglrc)
    if (Context* old = FindContext(s, t_context)) {
      old->thread = nullptr;
      old->dc = nullptr;
    }
  c->thread = &t_marker;
  c->dc = hdc;
  c->ever_current = true;
  w->last_context = hglrc;
  t_context = hglrc;
  t_dc = hdc;
  return TRUE;
}

WIN_EXPORT HGLRC WINAPI wglGetCurrentContext() { return t_context; }

WIN_EXPORT HDC WINAPI wglGetCurrentDC() { return t_dc; }

WIN_EXPORT BOOL WINAPI wglShareLists(HGLRC hglrcSrv, HGLRC hglrcDst) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  Context* src = FindContext(s, hglrcSrv);
  Context* dst = FindContext(s, hglrcDst);
  if (!src || !dst || src == dst) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // EGL shares only at creation, so the destination is made again; that is
  // safe only while it cannot hold objects of its own.
  if (dst->ever_current || dst->shares) {
    SetError(ERROR_INVALID_OPERATION);
    return FALSE;
  }
  EGLContext shared = gl_device::CreateContext(dst->config, src->egl);
  if (shared == EGL_NO_CONTEXT) {
    SetError(ERROR_INVALID_OPERATION);
    return FALSE;
  }
  gl_device::DestroyContext(dst->egl);
  dst->egl = shared;
  dst->shares = true;
  return TRUE;
}

// [SECTION] Swaps

DETOUR_HOOKABLE(BOOL, SwapBuffers, (HDC hdc), (hdc)) {
  HWND hwnd = WindowOfDc(hdc);
  if (!hwnd) return FALSE;
  const gl_device::Look look = LookOf(hwnd);
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  Window* w = FindGlWindow(s, hdc);
  if (!w || !w->format) {
    SetError(kErrorInvalidPixelFormat);
    return FALSE;
  }
  if (w->surface.egl == EGL_NO_SURFACE) return TRUE;  // never drawn
  const bool current_here = t_context && t_dc == hdc;
  bool ok = true;
  if (current_here) {
    gl_device::FollowWindow(&w->surface, look);
    gl_real::glFlush();
    ok = gl_device::Present(w->surface);
    // Off-screen, the frame stays in the surface for readers after the swap,
    // unless the window changed size: then the next frame gets a new surface.
    if (gl_device::NeedsNewSurface(w->surface, look)) {
      Context* c = FindContext(s, t_context);
      if (c && FollowLocked(*w, look)) gl_device::MakeCurrent(w->surface.egl, c->egl);
    }
    return ok ? TRUE : FALSE;
  }
  // Off-screen there is nothing to present for a context this thread does not
  // hold. With windows, present with the window's last context when no thread
  // holds it, then put this thread's binding back.
  if (gl_device::CurrentMode() == gl_device::Mode::Offscreen) return TRUE;
  Context* borrowed = FindContext(s, w->last_context);
  if (!borrowed || borrowed->thread) {
    SetError(ERROR_INVALID_OPERATION);
    return FALSE;
  }
  gl_device::FollowWindow(&w->surface, look);
  ok = gl_device::MakeCurrent(w->surface.egl, borrowed->egl) && gl_device::Present(w->surface);
  Context* mine = FindContext(s, t_context);
  Window* my_window = FindGlWindow(s, t_dc);
  if (mine && my_window) gl_device::MakeCurrent(my_window->surface.egl, mine->egl);
  else gl_device::MakeCurrent(EGL_NO_SURFACE, EGL_NO_CONTEXT);
  return ok ? TRUE : FALSE;
}

// [SECTION] Entry points by name

namespace {

BOOL WINAPI GetPixelFormatAttribivARB(HDC hdc, int iPixelFormat, int iLayerPlane, UINT nAttributes,
                                      const int* piAttributes, int* piValues) {
  if (!hdc || iLayerPlane != 0 || (nAttributes && (!piAttributes || !piValues))) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (UINT i = 0; i < nAttributes; ++i) {
    if (piAttributes[i] != WGL_NUMBER_PIXEL_FORMATS_ARB && !gl_pf::Valid(iPixelFormat)) {
      SetError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!gl_pf::ArbAttribute(iPixelFormat, piAttributes[i], &piValues[i])) {
      SetError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  return TRUE;
}

const char* WINAPI GetExtensionsStringARB(HDC) {
  return "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_multisample "
         "WGL_EXT_extensions_string WGL_EXT_swap_control";
}

const char* WINAPI GetExtensionsStringEXT() { return GetExtensionsStringARB(nullptr); }

BOOL WINAPI SwapIntervalEXT(int interval) {
  if (interval < 0 || !t_context) {
    SetError(ERROR_INVALID_DATA);
    return FALSE;
  }
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.swap_interval = interval;
  if (gl_device::CurrentMode() == gl_device::Mode::Windows)
    eglSwapInterval(gl_device::Display(), interval);
  return TRUE;
}

int WINAPI GetSwapIntervalEXT() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return s.swap_interval;
}

}  // namespace

// Reached through wglGetProcAddress only; hookable because interceptions
// replace it there to ask for stereo formats.
DETOUR_HOOKABLE(BOOL, wglChoosePixelFormatARB,
                (HDC hdc, const int* piAttribIList, const FLOAT* pfAttribFList, UINT nMaxFormats,
                 int* piFormats, UINT* nNumFormats),
                (hdc, piAttribIList, pfAttribFList, nMaxFormats, piFormats, nNumFormats)) {
  if (!hdc || !nNumFormats || (nMaxFormats && !piFormats)) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both lists in one; a float value counts as its whole part.
  std::vector<int> attribs;
  for (const int* a = piAttribIList; a && a[0]; a += 2) attribs.insert(attribs.end(), {a[0], a[1]});
  for (const FLOAT* a = pfAttribFList; a && a[0] != 0.0f; a += 2)
    attribs.insert(attribs.end(), {static_cast<int>(a[0]), static_cast<int>(a[1])});
  attribs.push_back(0);
  std::vector<int> formats;
  if (!gl_pf::ChooseArb(attribs.data(), &formats)) {
    SetError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const UINT n = std::min<UINT>(nMaxFormats, static_cast<UINT>(formats.size()));
  std::copy_n(formats.begin(), n, piFormats);
  *nNumFormats = n;
  return TRUE;
}

DETOUR_HOOKABLE(PROC, wglGetProcAddress, (LPCSTR name), (name)) {
  if (!name || !t_context) return nullptr;
  struct Named {
    const char* name;
    void* fn;
  };
  static const Named kWgl[] = {
      {"wglChoosePixelFormatARB", reinterpret_cast<void*>(&wglChoosePixelFormatARB)},
      {"wglGetPixelFormatAttribivARB", reinterpret_cast<void*>(&GetPixelFormatAttribivARB)},
      {"wglGetExtensionsStringARB", reinterpret_cast<void*>(&GetExtensionsStringARB)},
      {"wglGetExtensionsStringEXT", reinterpret_cast<void*>(&GetExtensionsStringEXT)},
      {"wglSwapIntervalEXT", reinterpret_cast<void*>(&SwapIntervalEXT)},
      {"wglGetSwapIntervalEXT", reinterpret_cast<void*>(&GetSwapIntervalEXT)},
  };
  for (const Named& n : kWgl)
    if (std::strcmp(n.name, name) == 0) return reinterpret_cast<PROC>(n.fn);
  if (std::strncmp(name, "wgl", 3) == 0) return nullptr;
  // Our own exports first, so every caller reaches the same hookable stubs
  // (glActiveTexture, glUseProgramObjectARB...).
  if (void* own = gl_real::Export(name)) return reinterpret_cast<PROC>(own);
  if (std::strncmp(name, "gl", 2) != 0 || !gl_device::DriverKnows(name)) return nullptr;
  return reinterpret_cast<PROC>(eglGetProcAddress(name));
}

// [SECTION] Window input

namespace {

// What the X windows' events become, in the order they came: the key state
// (which also queues the key messages) and WM_CLOSE for the window.
void PumpWindowInput() {
  struct Action {
    bool close = false;
    HWND hwnd = nullptr;
    int vk = 0;
    unsigned scan = 0;
    bool down = false;
  };
  std::vector<Action> actions;
  {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    if (gl_device::CurrentMode() != gl_device::Mode::Windows) return;
    std::vector<gl_x11::InputEvent> events;
    gl_device::ReadInput(&events);
    for (const gl_x11::InputEvent& e : events) {
      HWND hwnd = nullptr;
      for (const auto& [dc, w] : s.windows)
        if (w.surface.x_window && w.surface.x_window == e.window) hwnd = w.hwnd;
      if (!hwnd) continue;
      switch (e.kind) {
        case gl_x11::InputEvent::Kind::Key:
          s.held[e.vk & 0xFF] = e.down;
          actions.push_back({false, hwnd, e.vk, e.scan, e.down});
          break;
        case gl_x11::InputEvent::Kind::Close:
          actions.push_back({true, hwnd});
          break;
        case gl_x11::InputEvent::Kind::FocusLost:
          // The releases go to another window now: none would come.
          for (int vk = 1; vk < 256; ++vk)
            if (s.held[vk]) {
              s.held[vk] = false;
              actions.push_back({false, hwnd, vk, 0, false});
            }
          break;
      }
    }
  }
  for (const Action& a : actions) {
    if (a.close) PostMessageA(a.hwnd, WM_CLOSE, 0, 0);
    else keybd_event(BYTE(a.vk), BYTE(a.scan), a.down ? 0 : KEYEVENTF_KEYUP, 0);
  }
}

}  // namespace

// [SECTION] Mode switch

namespace gl {

bool UseWindows(bool on) {
  const auto want = on ? gl_device::Mode::Windows : gl_device::Mode::Offscreen;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (gl_device::CurrentMode() == want) return true;
  if (!s.contexts.empty()) return false;
  for (const auto& [dc, w] : s.windows)
    if (w.surface.egl != EGL_NO_SURFACE) return false;
  if (!gl_device::SetMode(want)) return false;
  // Formats already set keep their numbers; their configs come from the new display.
  for (auto& [dc, w] : s.windows) w.config = gl_device::Config(w.format);
  return true;
}

bool UsingWindows() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return gl_device::CurrentMode() == gl_device::Mode::Windows;
}

void KeepDriverLoaded() { gl_device::KeepDriversLoaded(); }

}  // namespace gl
