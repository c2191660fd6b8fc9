// Renderer steps the router and the host's file and texture calls hand on.
// Until the parts that own them land, each leaves the host's behaviour
// unchanged (render_pending.cpp); the part that builds one replaces its body.
#pragma once
#include <GL/gl.h>

#include <string>

#include "Newton.h"
#include "elements/host_element_wrappers.h"  // RE::IBulb
#include "render/routed_gl.h"  // RecordTextureName, BoundTexture2D, HasTextureName
#include "render/renderer.h"   // IsCompoundList, ResetRendererCaptures
#include "render/draw_list.h"  // DrawList
#include "render/ball_path.h"  // DrawBall, BallBrightnessFactor

namespace RE {
// One custom-model command: the text after "!JIX" in a file name a table
// script opened. Until the command language lands, the text is only counted
// and kept, and shows in the hub's step record.
void ParseModelCommand(const char* text);
int ModelCommandTextsSeen();
const char* LastModelCommandText();

// Custom models: whether the model command REMOVE took the texture away.
bool TextureRemovedByModels(GLuint texture);
// Progress screen: the captured background and a line of text over it.
void CaptureProgressBackground();
void ShowProgressText(const char* text);
// New renderer: geometry of the list being compiled (renderer.cpp reads the
// host's arrays recorded by the pointer interceptions).
void CaptureDrawArrays(GLenum mode, GLsizei count);
// New renderer: the host's projection of this frame, and view x host
// modelview loaded as the modelview.
const float* HostProjectionOfFrame();
void ApplyViewMatrix();
// Custom models: the draw point at the host's first material call, the
// reflected models after the reflection pass, and a draw in the host's state.
void DrawModels(const TextureMaterial* material);
void DrawModelsReflected();
void DrawModelsInHostState();
// Custom models: entry `slot` of texture set `textureSet` shows `texture`
// (an animated GIF's frame, once a frame).
void SetModelTextureEntry(int textureSet, int slot, GLuint texture);
}  // namespace RE

// Mini-playfields: draws the list moved with the mini-playfield that carries
// it; false when none does (the caller draws it).
bool DrawListOnMiniPlayfield(int kind, GLuint list, bool newRenderer);
// Mini-playfields: their once-a-frame update at the host's first quad.
void UpdateMiniPlayfieldsForFrame();

// Shadow light list, playfield shadow maps (AddFlipper) and ball shadows
// (AddFlipperShadow), which the registry feeds.
#include "render/shadow_script.h"
#include "render/shadows_on_playfield.h"
#include "render/ball_shadows.h"
