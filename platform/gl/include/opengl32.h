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

}  // namespace gl
