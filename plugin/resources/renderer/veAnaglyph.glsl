#version 120
// A full-screen quad: corners pass through, UV = (corner + 1) / 2.
attribute vec2 vertex;
varying vec2 uv;
void main() {
  uv = (vertex + 1.0) * 0.5;
  gl_Position = vec4(vertex, 0.0, 1.0);
}
