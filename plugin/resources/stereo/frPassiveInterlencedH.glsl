#version 120
#include "stereoColour"
// Even window rows show the first eye, odd rows the second.
uniform sampler2D left;
uniform sampler2D right;
varying vec2 uv;
void main() {
  bool odd = mod(floor(gl_FragCoord.y), 2.0) > 0.5;
  vec3 c = odd ? pp(texture2D(right, uv).rgb) : pp(texture2D(left, uv).rgb);
  gl_FragColor = vec4(c, 1.0);
}
