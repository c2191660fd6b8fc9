#version 120
#include "stereoColour"
#include "stereoEyes"
#include "anaglyphMix"
// Green/magenta: green from the left eye, red and blue from the right.
void main() {
  vec3 l = leftEye();
  vec3 r = rightEye();
  float c = Contrast * 0.5 + 0.5;
  float d = Deghost * 0.275;
  float l1 = 0.45 * c;
  float l2 = (1.0 - l1) / 2.0;
  float r1 = 0.8 * c;
  float r2 = 1.0 - r1;
  float red = pow(channel(r, vec3(r1, r2, 0.0)), 1.15);
  float green = pow(channel(l, vec3(l2, l1, l2)), 1.05);
  float blue = pow(channel(r, vec3(0.0, r2, r1)), 1.15);
  gl_FragColor = vec4(red + d / 2.0 * red - d / 4.0 * green - d / 4.0 * blue,
                      green - d / 2.0 * red + d / 4.0 * green - d / 2.0 * blue,
                      blue - d / 4.0 * red - d / 4.0 * green + d / 2.0 * blue, 1.0);
}
