#version 120
#include "stereoColour"
#include "stereoEyes"
#include "anaglyphMix"
// Amber/blue: red and green from the left eye, blue from the right.
void main() {
  vec3 l = leftEye();
  vec3 r = rightEye();
  float c = Contrast * 0.5 + 0.5;
  float d = Deghost * 0.275;
  float l1 = 0.45 * c;
  float l2 = (1.0 - l1) / 2.0;
  float r1 = c;
  float r2 = 1.0 - c;
  float red = pow(channel(l, vec3(r1, 0.0, r2)), 1.05);
  float green = pow(channel(l, vec3(0.0, r1, r2)), 1.10);
  float blue = channel(r, vec3(l2, l2, l1));
  float k = Deghost * 0.15 + 1.0;
  blue = mix(pow(blue, k), 1.0 - pow(max(1.0 - blue, 0.0), k), blue);
  gl_FragColor = vec4(red + 1.5 * d * red - 0.75 * d * green - 0.75 * d * blue,
                      green - 0.75 * d * red + 1.5 * d * green - 0.75 * d * blue,
                      blue - 1.5 * d * red - 1.5 * d * green + 3.0 * d * blue, 1.0);
}
