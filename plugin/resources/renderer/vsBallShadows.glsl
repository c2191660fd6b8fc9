#version 120
// A shadow quad of a ball or flipper, in world space.
attribute vec3 vertex;
attribute vec2 texture;
varying vec2 uv;
void main() {
  uv = texture;
  gl_Position = gl_ModelViewProjectionMatrix * vec4(vertex, 1.0);
}
