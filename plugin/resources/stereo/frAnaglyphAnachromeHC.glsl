#version 120
#include "stereoColour"
#include "stereoEyes"
#include "anaglyphMix"
// Anachrome with per-eye and combined colour controls (three channels each,
// in the order left, right, combined) and an input gamma hcGamma.x whose
// inverse hcGamma.y is applied at the end.
uniform vec3 hcSaturationLeft;
uniform vec3 hcSaturationRight;
uniform vec3 hcSaturationCombined;
uniform vec3 hcContrastLeft;
uniform vec3 hcContrastRight;
uniform vec3 hcContrastCombined;
uniform vec3 hcBrighnessLeft;
uniform vec3 hcBrighnessRight;
uniform vec3 hcBrighnessCombined;
uniform vec3 hcGamma;

vec3 adjust(vec3 c, vec3 sat, vec3 con, vec3 bri) {
  return clamp((mix(vec3(luma(c)), c, sat) + bri - 0.5) * con + 0.5, 0.0, 1.0);
}

void main() {
  vec3 l = pow(leftEye(), vec3(hcGamma.x));
  vec3 r = pow(rightEye(), vec3(hcGamma.x));
  l = adjust(l, hcSaturationLeft, hcContrastLeft, hcBrighnessLeft);
  r = adjust(r, hcSaturationRight, hcContrastRight, hcBrighnessRight);
  vec3 c = adjust(anachrome(l, r, Contrast, Deghost), hcSaturationCombined, hcContrastCombined, hcBrighnessCombined);
  gl_FragColor = vec4(pow(c, vec3(hcGamma.y)), 1.0);
}
