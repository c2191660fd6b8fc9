#version 120
#include "stereoColour"
#include "stereoEyes"
// Red from the left eye's green and blue, which keeps its red out of the
// cyan eye; green and blue from the right eye.
uniform float gamma;
void main() {
  vec3 l = leftEye();
  vec3 r = rightEye();
  gl_FragColor = vec4(pow(dot(l, vec3(0.0, 0.7, 0.3)), gamma), r.g, r.b, 1.0);
}
