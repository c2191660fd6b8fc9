// The frame a tracker plug-in draws itself: the viewport it saved with
// JIX_Viewport (which the stereo output shares and re-applies) and the
// framebuffer it named with JIX_BindFramebuffer.
#pragma once

namespace plugins {

// The saved viewport; x is -1 while none was saved.
void SavedViewport(int out[4]);
void SetSavedViewport(int x, int y, int w, int h);
// The plug-in's framebuffer, 0 (the window) until it names one.
unsigned PluginFramebuffer();
// Back to load time: no viewport saved, the window's framebuffer.
void ResetPluginFrame();

}  // namespace plugins
