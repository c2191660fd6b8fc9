#version 120
// A map shown on the HUD, placed in HUD units.
attribute vec2 vertex;
attribute vec2 texture;
uniform mat4 MVP;
varying vec2 uv;
void main() {
  uv = texture;
  gl_Position = MVP * vec4(vertex, 0.0, 1.0);
}
