#version 120
// Post-processing of one picture: saturation, brightness, contrast, gamma.
uniform sampler2D left;
uniform float ppGamma;
uniform float ppContrast;
uniform float ppBrightness;
uniform float ppSaturation;
varying vec2 uv;
vec3 pp(vec3 c) {
  float luma = dot(c, vec3(0.2125, 0.7154, 0.0721));
  c = mix(vec3(luma), c, ppSaturation);
  c = c + ppBrightness;
  c = (c - 0.5) * ppContrast + 0.5;
  c = clamp(c, 0.0, 1.0);
  return pow(c, vec3(ppGamma));
}
void main() {
  gl_FragColor = vec4(pp(texture2D(left, uv).rgb), 1.0);
}
