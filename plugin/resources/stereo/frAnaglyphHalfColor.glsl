#version 120
#include "stereoColour"
#include "stereoEyes"
// Red from the left eye's grey, green and blue from the right eye.
uniform float gamma;
void main() {
  vec3 l = leftEye();
  vec3 r = rightEye();
  gl_FragColor = vec4(pow(dot(l, vec3(0.299, 0.587, 0.114)), gamma), r.g, r.b, 1.0);
}
