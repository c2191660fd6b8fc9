// Renderer steps the router and the host's file and texture calls hand on,
// in one include.
#pragma once
#include <GL/gl.h>

#include <string>

#include "Newton.h"
#include "elements/host_element_wrappers.h"  // RE::IBulb
#include "render/router/routed_gl.h"  // RecordTextureName, BoundTexture2D, HasTextureName
#include "render/router/renderer.h"   // IsCompoundList, ResetRendererCaptures
#include "render/router/draw_list.h"  // DrawList
#include "render/balls/ball_path.h"  // DrawBall, BallBrightnessFactor
#include "render/models/model_language.h"  // ParseModelCommand
#include "render/models/model_frame.h"     // DrawModels, DrawModelsInHostState
#include "render/models/model_draw.h"      // DrawModelsReflected
#include "render/models/model_progress.h"  // the progress screen

namespace RE {
// New renderer: geometry of the list being compiled (renderer.cpp reads the
// host's arrays recorded by the pointer interceptions).
void CaptureDrawArrays(GLenum mode, GLsizei count);
// The table-space overlays' matrices, which the mini-playfields' scene
// capture keeps once a frame (render/router/mini_playfield_draw.cpp): its
// projection, and view x its scene matrix loaded as the modelview.
const float* HostProjectionOfFrame();
void ApplyViewMatrix();
// Custom models: whether REMOVE took the texture's host geometry away;
// model_instance.cpp.
bool TextureRemovedByModels(unsigned int texture);
// Custom models: entry `slot` of the texture set of the draw item whose id is
// `textureSet` shows `texture` (an animated GIF's frame, once a frame);
// model_instance.cpp.
void SetModelTextureEntry(int textureSet, int slot, GLuint texture);
}  // namespace RE

// Mini-playfields: the router's draws through a box's placement.
#include "render/router/mini_playfield_draw.h"

// Shadow light list, playfield shadow maps (AddFlipper) and ball shadows
// (AddFlipperShadow), which the registry feeds.
#include "render/shadows/shadow_script.h"
#include "render/shadows/shadows_on_playfield.h"
#include "render/shadows/ball_shadows.h"
