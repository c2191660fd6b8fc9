// The tone-map and post-process values of the shading model, from the colour
// pipeline of Settings and a surface's material: one computation for the
// renderer's programs and for the custom models' common block.
#pragma once

struct Settings;

namespace RE {

struct ToneMapSurface {
  double shininess = 1;         // the surface's specular exponent
  double specularLevel = 1;     // the material's specular level
  double specularBalance = -1;  // -0.99 and below: the Specular color setting
  double heightScale = 0, heightBias = 0;
  float latlongPhase = 0;
  float alpha = 1;              // the colour's alpha (it scales the brightness)
};

struct ToneMapValues {
  float toneMap[4];      // source gamma, shininess, diffuse level, specular level
  float toneMap2[4];     // specular balance, height scale, height bias, latitude-longitude phase
  float postProcess[4];  // saturation, brightness, contrast, gamma
};

// srgbOutput: the framebuffer converts to sRGB itself (the output gamma
// grows by 2.2 to undo the conversion).
ToneMapValues ComputeToneMap(const Settings& settings, bool srgbOutput, const ToneMapSurface& surface);

}  // namespace RE
