// The colour step every stereo program applies to each texture sample:
// saturation about the luma, brightness, contrast about mid grey, gamma.
uniform float ppGamma;
uniform float ppContrast;
uniform float ppBrightness;
uniform float ppSaturation;

float luma(vec3 c) { return dot(c, vec3(0.2125, 0.7154, 0.0721)); }

vec3 pp(vec3 c) {
  c = mix(vec3(luma(c)), c, ppSaturation);
  c = c + ppBrightness;
  c = (c - 0.5) * ppContrast + 0.5;
  c = clamp(c, 0.0, 1.0);
  return pow(c, vec3(ppGamma));
}
