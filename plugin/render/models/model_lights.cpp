/*
 * Keeps its own copy of the host's light state and writes it into the rendering library's common
 * uniform block, through addresses looked up by name. Host values arrive one parameter at a time:
 * some go straight to the block, while attenuation, intensity and positions are stored and take
 * effect in later calls. Positions are put through the model view only when a pass asks for them.
 * Until the block is bound and models are ready, writes to it are dropped, but the stored values
 * are still updated.
 */
#include "render/models/model_lights.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/module_globals.h"        // SwapBufferCount
#include "core/interceptions.h"  // Real_glLightfv
#include "render/models/model_frame.h"   // ModelsReady
#include "rejix/shaders.h"
#include "render/router/tone_map.h"
#include "settings/settings.h"  // LiveSettings
#include "settings/reality_settings.h"  // LiveReality
#include "render/router/routed_gl.h"   // OnHostLight

namespace RE {

glm::mat4 ModelView{1.0f};
bool TrackingOwnsCamera = false;

namespace {

using ReJIX::RE::ShaderManager;

// Pointers into the library's block, not owned here. They are null until Bind fills them, and
// ResetLightMirror clears them again.
struct Addresses {
  float* posAtt[8] = {};
  float* col[8] = {};
  float* toneMap = nullptr;
  float* toneMap2 = nullptr;
  float* postProcess = nullptr;
  float* ambient = nullptr;
  int32_t* numLights = nullptr;
};
Addresses g_at;
LightMirrorState g_state;
int g_lastPositionFrame = -1;
// The tone-map values last sent (none yet: false).
bool g_toneSent = false;
ToneMapValues g_toneLast{};

void ResetValues() {
  for (int i = 0; i < 8; ++i) {
    g_state.scale[i] = 1.0f;
    g_state.falloff[i] = 0.0f;
    std::fill(g_state.hostPosition[i], g_state.hostPosition[i] + 3, 0.0f);
  }
  g_state.intensity = 0.0f;
}

// Runs at load, because g_state starts zero-filled and a scale of 0 would turn the mirrored
// colours black.
struct Init {
  Init() { ResetValues(); }
} g_init;

// A write into the block: only with its address and once models are ready.
bool Writable(const void* address) { return address && ModelsReady; }

// (The block is the library's polymorphic type, of which JIX has no type
// information for the sanitizer's check of member calls.)
__attribute__((no_sanitize("vptr"))) void Bind() {
  ShaderManager::uniformBufferObject* block = ShaderManager::GetUBO_Common();
  if (!block) return;
  char name[32];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(name, sizeof name, "LIGHT[%d].PosAtt", i);
    g_at.posAtt[i] = static_cast<float*>(block->GetUniformMemoryAdress(name));
    std::snprintf(name, sizeof name, "LIGHT[%d].Col", i);
    g_at.col[i] = static_cast<float*>(block->GetUniformMemoryAdress(name));
    // Binding starts the attenuation over, but keeps the stored positions and the intensity.
    g_state.scale[i] = 1.0f;
    g_state.falloff[i] = 0.0f;
  }
  g_at.toneMap = static_cast<float*>(block->GetUniformMemoryAdress("qevToneMap"));
  g_at.toneMap2 = static_cast<float*>(block->GetUniformMemoryAdress("qevToneMap2"));
  g_at.postProcess = static_cast<float*>(block->GetUniformMemoryAdress("qevPP"));
  g_at.ambient = static_cast<float*>(block->GetUniformMemoryAdress("ambientLight"));
  g_at.numLights = static_cast<int32_t*>(block->GetUniformMemoryAdress("NumGlobalLights"));
  g_state.bound = true;
}

void Write4(float* to, const float* from) {
  if (Writable(to)) std::memcpy(to, from, 4 * sizeof(float));
}

}  // namespace

const LightMirrorState& LightMirror() { return g_state; }

void ResetLightMirror() {
  g_at = Addresses{};
  g_state.bound = false;
  g_lastPositionFrame = -1;
  // Forgetting what was sent makes the next SendModelToneMap write again even when the settings
  // are unchanged.
  g_toneSent = false;
  ResetValues();
}

void SendModelToneMap() {
  const ToneMapValues v = ComputeToneMap(LiveSettings, LiveReality.srgbFramebuffer != 0, ToneMapSurface{});
  // Tested before the values are noted as sent, so a call that comes too early does not suppress a
  // later one.
  if (!Writable(g_at.toneMap)) return;
  if (g_toneSent && std::memcmp(&v, &g_toneLast, sizeof v) == 0) return;
  g_toneSent = true;
  g_toneLast = v;
  // The light number only has to pass SetLight's range check; these three pnames do not use it.
  SetLight(GL_LIGHT0, kToneMap, v.toneMap);
  SetLight(GL_LIGHT0, kToneMap2, v.toneMap2);
  SetLight(GL_LIGHT0, kPostProcess, v.postProcess);
}

void SetLight(unsigned int light, unsigned int pname, const float* params) {
  // Comes before the null check, so a binding request needs no parameters.
  if (pname == kBindLightUniforms) return Bind();
  if (!params) return;
  const int i = int(light) - GL_LIGHT0;
  if (i < 0 || i > 7) return;
  switch (pname) {
    case GL_AMBIENT: {
      double v = params[0];
      // Only the first component is used, written as grey. Unless lightSystem is 3 it is remapped:
      // 0.125 becomes 0.425 * 0.2 / 0.425 - 0.003 = 0.197.
      if (LiveSettings.lightSystem != 3) v = (v + 0.3) * 0.2 / 0.425 - 0.003;
      const float a[4] = {float(v), float(v), float(v), 1.0f};
      Write4(g_at.ambient, a);
      break;
    }
    case GL_DIFFUSE: {
      // The scale is multiplied in here, so a light's attenuation must be set before its diffuse
      // colour to affect it.
      float c[4] = {params[0] * g_state.scale[i], params[1] * g_state.scale[i], params[2] * g_state.scale[i], 2.0f};
      if (i == 0) {
        // Red and the fourth value use the same floor, so their product stays scale times
        // intensity: with red 0, intensity 0.5 and scale 1 they are 0.0001 and 5000.
        if (params[0] < 0.0001f) c[0] = c[1] = c[2] = g_state.scale[0] * 0.0001f;
        c[3] = g_state.intensity / std::max(params[0], 0.0001f);
      }
      Write4(g_at.col[i], c);
      if (Writable(g_at.numLights) && *g_at.numLights <= i) *g_at.numLights = i + 1;
      break;
    }
    case GL_SPECULAR:
      // Reaches the block only with the next diffuse call of light 0.
      if (i == 0) g_state.intensity = params[0];
      break;
    case GL_POSITION:
      // The first position call of a frame sets the count back to 1, and diffuse calls then raise
      // it to their highest index plus one, so lights no longer set drop out.
      if (g_lastPositionFrame != SwapBufferCount) {
        g_lastPositionFrame = SwapBufferCount;
        if (Writable(g_at.numLights)) *g_at.numLights = 1;
      }
      std::copy(params, params + 3, g_state.hostPosition[i]);
      break;
    case GL_CONSTANT_ATTENUATION:
      // The host hands constant, linear and quadratic in one array.
      g_state.scale[i] = params[0] > 0.0001f ? 1.0f / params[0] : 10000.0f;
      // The linear term counts at a hundredth, and the sum is divided by the constant: 2, 10 and
      // 0.1 give (0.1 + 0.1) * 0.5 = 0.1.
      g_state.falloff[i] = (params[1] * 0.01f + params[2]) * g_state.scale[i];
      break;
    case kToneMap: Write4(g_at.toneMap, params); break;
    case kToneMap2: Write4(g_at.toneMap2, params); break;
    case kPostProcess: Write4(g_at.postProcess, params); break;
    default: break;
  }
}

void SetModelLights(bool mirrored) {
  for (int i = 0; i < 8; ++i) {
    float* at = g_at.posAtt[i];
    if (!Writable(at)) continue;
    const float* h = g_state.hostPosition[i];
    const glm::vec3 p(h[0], mirrored ? -h[1] : h[1], h[2]);
    if (LiveSettings.lockLightPosition && i == 0 && TrackingOwnsCamera) {
      // Column 3 is the view's translation. Leaving its rotation out keeps light 0 from turning
      // with the tracked head.
      const glm::vec3 t(ModelView[3]);
      at[0] = p.x + t.x;
      at[1] = t.y + p.y;
      at[2] = p.z + t.z;
      // The host's light 0 keeps its place in the tracked view: its stored
      // position divided by the lengths of the model view's first three
      // rows, handed on as a positional light (four floats, w = 1).
      float moved[4] = {h[0], h[1], h[2], 1.0f};
      for (int r = 0; r < 3; ++r) {
        // glm stores columns first, so a fixed r walks along a row. A row of length 2 halves the
        // coordinate; one of length 0 leaves it alone.
        const float len = glm::length(glm::vec3(ModelView[0][r], ModelView[1][r], ModelView[2][r]));
        if (len > 0) moved[r] /= len;
      }
      if (Real_glLightfv) Real_glLightfv(GL_LIGHT0, GL_POSITION, moved);
      OnHostLight(GL_LIGHT0, GL_POSITION, moved);
    } else {
      const glm::vec4 v = ModelView * glm::vec4(p, 1.0f);
      at[0] = v.x;
      at[1] = v.y;
      at[2] = v.z;
    }
    // The falloff travels as the fourth float of the position, so a changed attenuation shows only
    // after this call.
    at[3] = g_state.falloff[i];
  }
}

}  // namespace RE
