// The host's OpenGL lights mirrored into the rendering library's common
// uniform block, so that custom models are lit like the table: colours,
// attenuation, ambient light, the number of lights and JIX's own tone-map
// values as the host sets them, and the light positions of each pass.
#pragma once

#include <glm/glm.hpp>

namespace RE {

// The binding request of the first-time set-up: the block's addresses are
// found (pname of JIX's own, not OpenGL's).
inline constexpr unsigned int kBindLightUniforms = 0x7FFFFFFF;
// JIX's own pnames for the tone map and post-process values.
inline constexpr unsigned int kToneMap = 0x2001, kToneMap2 = 0x2002, kPostProcess = 0x2003;

// One host glLightfv (light GL_LIGHT0 + i, i 0 to 7).
void SetLight(unsigned int light, unsigned int pname, const float* params);
// The light positions of a pass into the block, y negated for the mirrored
// one, through the model view of the frame.
void SetModelLights(bool mirrored);

// The tone-map and post-process values of the models' shading, computed from
// the colour pipeline of Settings as the renderer computes its own (the
// material's part left neutral: the library scales each model material's
// exponent by the shininess value). Sent through the pnames above, and again
// only when the settings give other values than those last sent.
void SendModelToneMap();

// The model view of the frame and whether head tracking owns the camera
// (made by the model camera of the draw passes).
extern glm::mat4 ModelView;
extern bool TrackingOwnsCamera;

// The mirror's own values, for the tests and the draw passes.
struct LightMirrorState {
  float scale[8];
  float falloff[8];
  float hostPosition[8][3];
  float intensity;
  bool bound;
};
const LightMirrorState& LightMirror();
// Back to the values at load (the release of the models).
void ResetLightMirror();

}  // namespace RE
