#version 120
#include "stereoColour"
#include "stereoEyes"
#include "anaglyphMix"
void main() {
  vec3 l = leftEye();
  vec3 r = rightEye();
  gl_FragColor = vec4(anachrome(l, r, Contrast, Deghost), 1.0);
}
