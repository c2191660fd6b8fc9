// The frame a tracker plug-in draws itself: the framebuffer it named with
// JIX_BindFramebuffer (the viewport it saved with JIX_Viewport is the stereo
// output's, which re-applies it).
#pragma once

namespace plugins {

// The plug-in's framebuffer, 0 (the window) until it names one.
unsigned PluginFramebuffer();
// Back to load time: no viewport saved, the window's framebuffer.
void ResetPluginFrame();

}  // namespace plugins
