// The EGL side of WGL: one display for the process, an EGL config per pixel
// format, contexts, and one surface per GL window.
//
// Two modes. Off-screen (the default): the Mesa surfaceless platform with a
// pbuffer per window, the window's client size. A pbuffer has one colour
// buffer that a swap leaves alone, so a frame stays readable after its swap.
// Windows: an X11 window per GL window with an EGL window surface, chosen by
// gl::UseWindows or JIX_GL_WINDOWS=1 while DISPLAY names a reachable server.
//
// Not thread-safe: the WGL layer calls everything here under its one lock.
#pragma once
#include <EGL/egl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "x11_window.h"

namespace gl_device {

enum class Mode { Offscreen, Windows };

// The mode in force (the one the display opens or opened in).
Mode CurrentMode();
// Switches the mode; the display reopens on next use. False when windows are
// asked for and no X server is reachable (the mode is then unchanged). The
// caller makes sure no context or surface is alive.
bool SetMode(Mode mode);

// The initialised display, or EGL_NO_DISPLAY when EGL cannot start.
EGLDisplay Display();
// The EGL config that draws pixel format `format`, or nullptr.
EGLConfig Config(int format);

// A compatibility-profile context, sharing objects with `share` unless that is
// EGL_NO_CONTEXT. EGL_NO_CONTEXT on failure.
EGLContext CreateContext(EGLConfig config, EGLContext share);
void DestroyContext(EGLContext context);
// Binds the context and surface to the calling thread; EGL_NO_CONTEXT releases.
bool MakeCurrent(EGLSurface surface, EGLContext context);

// How a window looks from outside, read from the window layer.
struct Look {
  int width = 1;
  int height = 1;
  std::string title;
  bool visible = false;
};

// The drawable behind one GL window.
struct Surface {
  EGLSurface egl = EGL_NO_SURFACE;
  uint64_t x_window = 0;
  Look look;  // as last applied
};

bool CreateSurface(EGLConfig config, const Look& look, Surface* out);
void DestroySurface(Surface* surface);
// Whether the surface must be replaced to follow the window (an off-screen
// surface cannot change size).
bool NeedsNewSurface(const Surface& surface, const Look& look);
// Window mode: resizes, retitles, shows or hides the X window as the window
// now looks. Nothing off-screen.
void FollowWindow(Surface* surface, const Look& look);
// Presents a window surface; off-screen the frame stays where it is.
bool Present(const Surface& surface);
// Window mode: the key and close events waiting for the X windows. Nothing
// off-screen.
void ReadInput(std::vector<gl_x11::InputEvent>* out);

// Keeps every DRI driver loaded now in the process until it ends, whoever
// loaded it (the display here, or another GL layer such as Qt's GLX).
void KeepDriversLoaded();

// Whether the driver knows a GL entry point by this name. The loader hands
// out a dispatch stub for any name at all, so it cannot tell.
bool DriverKnows(const char* name);

}  // namespace gl_device
