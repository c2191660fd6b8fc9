#version 120
#include "stereoColour"
#include "anaglyphMix"
uniform sampler2D left;
uniform sampler2D right;
uniform float Contrast;
uniform float Deghost;
varying vec2 uv;
void main() {
  vec3 l = pp(texture2D(left, uv).rgb);
  vec3 r = pp(texture2D(right, uv).rgb);
  gl_FragColor = vec4(anachrome(l, r, Contrast, Deghost), 1.0);
}
