#version 120
// Test view: texture coordinates as colours.
attribute vec3 vertex;
attribute vec2 texture;
uniform mat4 MV;
varying vec2 uv;
void main() {
  uv = texture;
  gl_Position = gl_ProjectionMatrix * (MV * vec4(vertex, 1.0));
}
