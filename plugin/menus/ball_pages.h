// Addons, Config Ball, Kick and Trails: the hooks of their lines.
#pragma once

namespace menus {

// Config Ball's title: keeps the ball's reflection in [0, 10], shininess in
// [0.1, 1000] and specular in [0.1, 100] while the page is drawn. True.
bool ClampBallLook();
// Screen shaking in VR: shown while a tracker plug-in supplies the view.
bool PluginViewHook();

}  // namespace menus
