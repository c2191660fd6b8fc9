#include "device.h"

#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pixel_formats.h"
#include "x11_window.h"

namespace gl_device {
namespace {

constexpr int kMaxFormats = 16;

struct Device {
  bool mode_chosen = false;
  Mode mode = Mode::Offscreen;
  void* x_display = nullptr;  // window mode only
  EGLDisplay egl = EGL_NO_DISPLAY;
  bool failed = false;  // EGL could not start; not retried until the mode changes
  std::array<EGLConfig, kMaxFormats + 1> configs{};
  std::array<bool, kMaxFormats + 1> config_known{};
};

Device& D() {
  static Device* d = new Device;  // outlives static teardown: contexts may still be current
  return *d;
}

void LogEgl(const char* what) {
  std::fprintf(stderr, "opengl32: error: %s failed (EGL error 0x%04x)\n", what, eglGetError());
}

void ChooseInitialMode(Device& d) {
  if (d.mode_chosen) return;
  d.mode_chosen = true;
  const char* want = std::getenv("JIX_GL_WINDOWS");
  if (!want || std::strcmp(want, "1") != 0) return;
  d.x_display = gl_x11::OpenDisplay();
  if (d.x_display) d.mode = Mode::Windows;
  else std::fprintf(stderr, "opengl32: JIX_GL_WINDOWS=1 but no X display; drawing off-screen\n");
}

void Close(Device& d) {
  if (d.egl != EGL_NO_DISPLAY) {
    eglMakeCurrent(d.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(d.egl);
  }
  d.egl = EGL_NO_DISPLAY;
  d.failed = false;
  d.configs = {};
  d.config_known = {};
}

// Mesa unloads its DRI driver when the last display using it ends (here at
// each change of mode; in Qt when its X connection closes). The driver keeps
// some blocks for the life of the process, on some processors its cache
// topology among them, whose only pointer lives in the driver's own data:
// once its pages are unmapped the leak checker finds them lost and cannot
// even name their module. A driver marked never to unload keeps them
// reachable, and a display opened again reuses it instead of loading it anew.
int AddDriver(dl_phdr_info* info, size_t, void* out) {
  const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
  if (name.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(out)->emplace_back(name);
  return 0;
}

EGLint Attrib(EGLConfig c, EGLint name) {
  EGLint v = 0;
  eglGetConfigAttrib(D().egl, c, name, &v);
  return v;
}

}  // namespace

Mode CurrentMode() {
  ChooseInitialMode(D());
  return D().mode;
}

bool SetMode(Mode mode) {
  Device& d = D();
  ChooseInitialMode(d);
  if (mode == d.mode) return true;
  if (mode == Mode::Windows) {
    void* x = gl_x11::OpenDisplay();
    if (!x) return false;
    Close(d);
    d.x_display = x;
  } else {
    Close(d);
    gl_x11::CloseDisplay(d.x_display);
    d.x_display = nullptr;
  }
  d.mode = mode;
  return true;
}

EGLDisplay Display() {
  Device& d = D();
  ChooseInitialMode(d);
  if (d.egl != EGL_NO_DISPLAY || d.failed) return d.egl;
  EGLDisplay display =
      d.mode == Mode::Windows
          ? eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, d.x_display, nullptr)
          // The default display needs X; the surfaceless one needs nothing.
          : eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                  reinterpret_cast<void*>(EGL_DEFAULT_DISPLAY), nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    LogEgl("eglInitialize");
    d.failed = true;
    return EGL_NO_DISPLAY;
  }
  d.egl = display;
  // Mesa loads the driver while the display starts.
  KeepDriversLoaded();
  return display;
}

EGLConfig Config(int format) {
  Device& d = D();
  if (!gl_pf::Valid(format) || format > kMaxFormats) return nullptr;
  if (d.config_known[format]) return d.configs[format];
  EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY) return nullptr;
  const PIXELFORMATDESCRIPTOR& p = gl_pf::Describe(format);
  const EGLint surface_type = d.mode == Mode::Windows ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT;
  const EGLint want[] = {EGL_SURFACE_TYPE, surface_type,
                         EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                         EGL_RED_SIZE, p.cRedBits,
                         EGL_GREEN_SIZE, p.cGreenBits,
                         EGL_BLUE_SIZE, p.cBlueBits,
                         EGL_ALPHA_SIZE, p.cAlphaBits,
                         EGL_DEPTH_SIZE, p.cDepthBits,
                         EGL_STENCIL_SIZE, p.cStencilBits,
                         EGL_NONE};
  EGLint count = 0;
  eglChooseConfig(display, want, nullptr, 0, &count);
  std::vector<EGLConfig> configs(count > 0 ? count : 0);
  if (count > 0) eglChooseConfig(display, want, configs.data(), count, &count);
  configs.resize(count > 0 ? count : 0);
  // EGL sorts deeper colour first; take the config with exactly the format's
  // sizes and no multisampling, else the first that has at least them.
  EGLConfig chosen = configs.empty() ? nullptr : configs.front();
  for (EGLConfig c : configs) {
    if (Attrib(c, EGL_RED_SIZE) == p.cRedBits && Attrib(c, EGL_GREEN_SIZE) == p.cGreenBits &&
        Attrib(c, EGL_BLUE_SIZE) == p.cBlueBits && Attrib(c, EGL_ALPHA_SIZE) == p.cAlphaBits &&
        Attrib(c, EGL_DEPTH_SIZE) == p.cDepthBits &&
        Attrib(c, EGL_STENCIL_SIZE) == p.cStencilBits && Attrib(c, EGL_SAMPLES) == 0) {
      chosen = c;
      break;
    }
  }
  d.configs[format] = chosen;
  d.config_known[format] = true;
  return chosen;
}

EGLContext CreateContext(EGLConfig config, EGLContext share) {
  EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY || !config) return EGL_NO_CONTEXT;
  // The bound API is per thread.
  eglBindAPI(EGL_OPENGL_API);
  // No version asked: Mesa then gives its newest compatibility profile, which
  // keeps every fixed-function entry point of GL 1.x.
  const EGLint attrs[] = {EGL_NONE};
  EGLContext c = eglCreateContext(display, config, share, attrs);
  if (c == EGL_NO_CONTEXT) LogEgl("eglCreateContext");
  return c;
}

void DestroyContext(EGLContext context) {
  if (context != EGL_NO_CONTEXT) eglDestroyContext(D().egl, context);
}

bool MakeCurrent(EGLSurface surface, EGLContext context) {
  EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY) return false;
  eglBindAPI(EGL_OPENGL_API);
  if (context == EGL_NO_CONTEXT)
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
  if (eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) {
    LogEgl("eglMakeCurrent");
    return false;
  }
  return true;
}

bool CreateSurface(EGLConfig config, const Look& look, Surface* out) {
  Device& d = D();
  EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY || !config) return false;
  Surface s;
  s.look = look;
  if (d.mode == Mode::Offscreen) {
    const EGLint attrs[] = {EGL_WIDTH, look.width, EGL_HEIGHT, look.height, EGL_NONE};
    s.egl = eglCreatePbufferSurface(display, config, attrs);
    if (s.egl == EGL_NO_SURFACE) {
      LogEgl("eglCreatePbufferSurface");
      return false;
    }
  } else {
    const long visual = Attrib(config, EGL_NATIVE_VISUAL_ID);
    s.x_window = gl_x11::CreateWindow(d.x_display, visual, look.width, look.height,
                                      look.title.c_str(), look.visible);
    if (!s.x_window) return false;
    unsigned long native = s.x_window;
    s.egl = eglCreatePlatformWindowSurface(display, config, &native, nullptr);
    if (s.egl == EGL_NO_SURFACE) {
      LogEgl("eglCreatePlatformWindowSurface");
      gl_x11::DestroyWindow(d.x_display, s.x_window);
      return false;
    }
    // Keep the frame after a swap where the driver can; readers may look at it.
    if (!eglSurfaceAttrib(display, s.egl, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED)) eglGetError();
  }
  *out = std::move(s);
  return true;
}

void DestroySurface(Surface* surface) {
  Device& d = D();
  // A surface still current somewhere is freed by EGL when it is released.
  if (surface->egl != EGL_NO_SURFACE && d.egl != EGL_NO_DISPLAY)
    eglDestroySurface(d.egl, surface->egl);
  gl_x11::DestroyWindow(d.x_display, surface->x_window);
  *surface = Surface{};
}

bool NeedsNewSurface(const Surface& surface, const Look& look) {
  return D().mode == Mode::Offscreen &&
         (surface.look.width != look.width || surface.look.height != look.height);
}

void FollowWindow(Surface* surface, const Look& look) {
  Device& d = D();
  if (d.mode != Mode::Windows || !surface->x_window) return;
  Look& now = surface->look;
  if (now.width != look.width || now.height != look.height)
    gl_x11::ResizeWindow(d.x_display, surface->x_window, look.width, look.height);
  if (now.title != look.title) gl_x11::SetWindowTitle(d.x_display, surface->x_window, look.title.c_str());
  if (now.visible != look.visible) gl_x11::ShowWindow(d.x_display, surface->x_window, look.visible);
  now = look;
}

bool Present(const Surface& surface) {
  if (D().mode == Mode::Offscreen) return true;
  return eglSwapBuffers(D().egl, surface.egl) == EGL_TRUE;
}

void ReadInput(std::vector<gl_x11::InputEvent>* out) {
  Device& d = D();
  if (d.mode == Mode::Windows) gl_x11::ReadEvents(d.x_display, out);
}

void KeepDriversLoaded() {
  // Names first, dlopen after: the loader's list is locked during the walk.
  std::vector<std::string> drivers;
  dl_iterate_phdr(AddDriver, &drivers);
  // The reference taken is never given back: that is the point.
  for (const std::string& path : drivers) dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

bool DriverKnows(const char* name) {
  // Mesa's dispatch table lists every entry point it implements.
  using Offset = int (*)(const char*);
  static Offset offset = [] {
    void* glapi = dlopen("libglapi.so.0", RTLD_NOW | RTLD_LOCAL);
    return glapi ? reinterpret_cast<Offset>(dlsym(glapi, "_glapi_get_proc_offset")) : nullptr;
  }();
  return !offset || offset(name) >= 0;
}

}  // namespace gl_device
