#version 120
// The full work surface.
attribute vec2 vertex;
attribute vec2 texture;
varying vec2 uv;
void main() {
  uv = texture;
  gl_Position = vec4(vertex, 0.0, 1.0);
}
