// Switches of the GL stand-in that the Windows interface has no place for.
// Everything else is reached through the usual names: <GL/gl.h> for GL and
// <windows.h> (win/gdi.h) for pixel formats, swaps and WGL.
#pragma once

namespace gl {

// Draw GL windows into X11 windows (true) or off-screen (false, the default
// unless JIX_GL_WINDOWS=1). Windows need DISPLAY to name a reachable server.
// The mode changes only while no context exists and no window has been made
// current; returns whether the mode asked for is now in force.
__attribute__((visibility("default"))) bool UseWindows(bool on);
__attribute__((visibility("default"))) bool UsingWindows();

// Keeps the GL driver loaded in this process until the process ends (the
// driver's lasting allocations then stay reachable for the leak checker).
// The stand-in does so for its own displays; a program whose GL context comes
// from another layer (Qt's) calls it once that context exists.
__attribute__((visibility("default"))) void KeepDriverLoaded();

}  // namespace gl
