#version 120
#include "stereoColour"
// Red from the left eye's grey, green and blue from the right eye.
uniform sampler2D left;
uniform sampler2D right;
uniform float gamma;
varying vec2 uv;
void main() {
  vec3 l = pp(texture2D(left, uv).rgb);
  vec3 r = pp(texture2D(right, uv).rgb);
  gl_FragColor = vec4(pow(dot(l, vec3(0.299, 0.587, 0.114)), gamma), r.g, r.b, 1.0);
}
