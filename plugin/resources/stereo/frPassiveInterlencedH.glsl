#version 120
#include "stereoColour"
#include "stereoEyes"
// Even window rows show the first eye, odd rows the second.
void main() {
  bool odd = mod(floor(gl_FragCoord.y), 2.0) > 0.5;
  vec3 c = odd ? rightEye() : leftEye();
  gl_FragColor = vec4(c, 1.0);
}
