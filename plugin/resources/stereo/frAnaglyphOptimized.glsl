#version 120
#include "stereoColour"
// Red from the left eye's green and blue, which keeps its red out of the
// cyan eye; green and blue from the right eye.
uniform sampler2D left;
uniform sampler2D right;
uniform float gamma;
varying vec2 uv;
void main() {
  vec3 l = pp(texture2D(left, uv).rgb);
  vec3 r = pp(texture2D(right, uv).rgb);
  gl_FragColor = vec4(pow(dot(l, vec3(0.0, 0.7, 0.3)), gamma), r.g, r.b, 1.0);
}
