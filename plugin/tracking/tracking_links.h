// Calls the tracking code makes into the parts of JIX above it: the plug-in
// loader (tracker plug-ins), the renderer (light mirror, camera hand-over,
// ball values, matrix hook), the physics (lights moved with their
// mini-playfields) and the script bridge (the first light call's tasks).
// JIX's entry fills the links when the library loads; a link left null acts
// as if that part had nothing to say, which is what the tracking code alone
// (its tests) sees.
#pragma once
#include "windows.h"

namespace tracking {

struct UpwardLinks {
  // The selected tracker plug-in pushes its newest samples.
  void (*updatePlayerPosition)() = nullptr;
  // The selected tracker plug-in draws the view itself.
  bool (*isPluginViewActive)() = nullptr;
  // The selected tracker plug-in reads the view from GL.
  void (*updateViewFromGL)() = nullptr;
  // Mirrors a host light call into the custom models' light block.
  void (*setLight)(unsigned int light, unsigned int pname, const float* params) = nullptr;
  // The renderer's own record of a host light (shadows, eye-space positions).
  void (*onHostLight)(unsigned int light, unsigned int pname, const float* params) = nullptr;
  // Camera hand-over to the custom-model and shadow passes.
  void (*setModelCamera)(bool pluginView, const double c[3]) = nullptr;
  void (*setCameraTranslation)(const double c[3]) = nullptr;
  // The renderer's vertical and horizontal ball values of the last frame.
  double (*ballVerticalValue)() = nullptr;
  double (*ballHorizontalValue)() = nullptr;
  // The renderer's record of a host matrix multiply.
  void (*onHostMultMatrix)(const float* m) = nullptr;
  // A light moved with the mini-playfield that holds it.
  void (*mapPointThroughMiniPlayfield)(float position[4]) = nullptr;
  // The first host light call of a frame: overlays hidden (when set), light
  // extensions, ball shadows and the table script's DrawFrameTick.
  void (*runFirstLightTasks)(bool hideOverlays) = nullptr;
  // The stereo output's end of frame: the plug-ins' swap (false when a
  // tracker presented the frame itself), the snapshot key's pictures, and
  // the renderer: whether it is made and draws this frame, and that its
  // cached vertex array and uniforms went stale (the composition bound its
  // own).
  bool (*pluginsSwap)(HDC dc) = nullptr;
  void (*saveSnapshots)() = nullptr;
  bool (*rendererDraws)() = nullptr;
  void (*rendererStateLost)() = nullptr;
};
extern UpwardLinks upwardLinks;

// The links as calls, with what an unfilled one answers: no plug-in, no
// mirror, no ball (no kick), lights where the host put them, no renderer.
inline void UpdatePlayerPosition() {
  if (upwardLinks.updatePlayerPosition) upwardLinks.updatePlayerPosition();
}
inline bool IsPluginViewActive() {
  return upwardLinks.isPluginViewActive && upwardLinks.isPluginViewActive();
}
inline void UpdateViewFromGL() {
  if (upwardLinks.updateViewFromGL) upwardLinks.updateViewFromGL();
}
inline void SetLight(unsigned int light, unsigned int pname, const float* params) {
  if (upwardLinks.setLight) upwardLinks.setLight(light, pname, params);
}
inline void OnHostLight(unsigned int light, unsigned int pname, const float* params) {
  if (upwardLinks.onHostLight) upwardLinks.onHostLight(light, pname, params);
}
inline void SetModelCamera(bool pluginView, const double c[3]) {
  if (upwardLinks.setModelCamera) upwardLinks.setModelCamera(pluginView, c);
}
inline void SetCameraTranslation(const double c[3]) {
  if (upwardLinks.setCameraTranslation) upwardLinks.setCameraTranslation(c);
}
inline double BallVerticalValue() {
  return upwardLinks.ballVerticalValue ? upwardLinks.ballVerticalValue() : 1.0;
}
inline double BallHorizontalValue() {
  return upwardLinks.ballHorizontalValue ? upwardLinks.ballHorizontalValue() : 0.0;
}
inline void OnHostMultMatrix(const float* m) {
  if (upwardLinks.onHostMultMatrix) upwardLinks.onHostMultMatrix(m);
}
inline void MapPointThroughMiniPlayfield(float position[4]) {
  if (upwardLinks.mapPointThroughMiniPlayfield) upwardLinks.mapPointThroughMiniPlayfield(position);
}
inline void RunFirstLightTasks(bool hideOverlays) {
  if (upwardLinks.runFirstLightTasks) upwardLinks.runFirstLightTasks(hideOverlays);
}
inline bool PluginsSwap(HDC dc) { return !upwardLinks.pluginsSwap || upwardLinks.pluginsSwap(dc); }
inline void SaveSnapshots() {
  if (upwardLinks.saveSnapshots) upwardLinks.saveSnapshots();
}
inline bool RendererDraws() { return upwardLinks.rendererDraws && upwardLinks.rendererDraws(); }
inline void RendererStateLost() {
  if (upwardLinks.rendererStateLost) upwardLinks.rendererStateLost();
}

}  // namespace tracking
