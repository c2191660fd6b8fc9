#version 120
// Unit 0's texel as it is: the replace environment ignores the lit colour,
// and the host lays such a pass over an earlier one by blending.
#include "lighting"
uniform sampler2D tex;

varying vec2 uv0;
void main() {
  CutAtClipPlane();
  gl_FragColor = texture2D(tex, uv0);
}
