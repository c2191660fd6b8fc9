/*
 * Packs the colour pipeline settings and one surface's material into three four-float vectors,
 * keeping no state between calls.
 */
#include "render/router/tone_map.h"

#include "settings/settings.h"

namespace RE {

ToneMapValues ComputeToneMap(const Settings& settings, bool srgbOutput, const ToneMapSurface& surface) {
  // src gamma, src specular, out diffuse, out specular, specular colour,
  // brightness, contrast, gamma, saturation
  const double* pipe = settings.colorPipeline;
  // A source specular of 0 counts as 1, so the division below stays defined.
  const double srcSpecular = pipe[1] != 0 ? pipe[1] : 1.0;
  ToneMapValues v;
  v.toneMap[0] = float(pipe[0]);
  v.toneMap[1] = float(settings.lightSize / srcSpecular * surface.shininess);
  v.toneMap[2] = float(pipe[2]);
  v.toneMap[3] = float(surface.specularLevel * pipe[3]);
  v.toneMap2[0] = float(surface.specularBalance > -0.99 ? surface.specularBalance : pipe[4]);
  v.toneMap2[1] = float(surface.heightScale / 10);
  v.toneMap2[2] = float(surface.heightBias / 10);
  v.toneMap2[3] = surface.latlongPhase;
  v.postProcess[0] = float(pipe[8]);
  v.postProcess[1] = float(pipe[5] * surface.alpha);
  v.postProcess[2] = float(pipe[6]);
  // With a gamma setting of 1.5, sRGB output gives 1.5 * 2.2 = 3.3.
  v.postProcess[3] = float(pipe[7] * (srgbOutput ? 2.2 : 1.0));
  return v;
}

}  // namespace RE
