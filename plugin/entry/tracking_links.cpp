// Connects the tracking code's calls upward (the plug-in loader, the frame
// hub, the renderer, the physics, the script bridge) when the library loads.
#include "tracking/tracking_links.h"
#include "hub/frame_hub.h"
#include "loader/plugins.h"
#include "physics/mini_playfields.h"
#include "render/router/draw_list.h"
#include "render/models/model_draw.h"
#include "render/models/model_lights.h"
#include "render/router/renderer.h"  // ResetUniformCache
#include "render/router/routed_gl.h"
#include "script/bridge/fp_script.h"

namespace {

// The constructor does all the work: creating the one static object below fills the shared table
// during dynamic initialisation. The targets are only stored here, not called.
struct TrackingLinks {
  TrackingLinks() {
    tracking::UpwardLinks& l = tracking::upwardLinks;
    l.updatePlayerPosition = plugins::UpdatePlayerPosition;
    l.isPluginViewActive = plugins::IsPluginViewActive;
    l.updateViewFromGL = plugins::UpdateViewFromGL;
    l.setLight = RE::SetLight;
    l.onHostLight = RE::OnHostLight;
    l.setModelCamera = RE::SetModelCamera;
    l.setCameraTranslation = RE::SetCameraTranslation;
    l.ballVerticalValue = RE::BallVerticalValue;
    l.ballHorizontalValue = RE::BallHorizontalValue;
    l.onHostMultMatrix = RE::OnHostMultMatrix;
    l.mapPointThroughMiniPlayfield = MapPointThroughMiniPlayfield;
    l.runFirstLightTasks = RunFirstLightTasks;
    l.pluginsSwap = plugins::SwapBuffers;
    l.saveSnapshots = hub::SaveSnapshots;
    // Both flags are read at each call, so the answer follows the renderer's present state and not
    // its state at load time.
    l.rendererDraws = [] { return RE::RendererCreated && RE::DrawsThisFrame; };
    // The uniform cache and the vertex-array flag are dropped together, since both describe GL
    // state that can no longer be relied on.
    l.rendererStateLost = [] {
      RE::ResetUniformCache();
      RE::RendererVertexArrayBound = false;
    };
  }
};
const TrackingLinks links;

}  // namespace
