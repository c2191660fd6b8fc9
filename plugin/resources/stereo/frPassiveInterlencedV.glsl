#version 120
#include "stereoColour"
#include "stereoEyes"
// Even window columns show the first eye, odd columns the second.
void main() {
  bool odd = mod(floor(gl_FragCoord.x), 2.0) > 0.5;
  vec3 c = odd ? rightEye() : leftEye();
  gl_FragColor = vec4(c, 1.0);
}
