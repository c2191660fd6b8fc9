#version 120
// Test view: texture coordinates as colours.
attribute vec3 vertex;
attribute vec2 texture;
uniform mat4 MV;
varying vec2 uv;
void main() {
  uv = texture;
  vec4 eye = MV * vec4(vertex, 1.0);
  // The host's mirror pass cuts with its clip plane: a program meets it only
  // through the eye-space vertex.
  gl_ClipVertex = eye;
  gl_Position = gl_ProjectionMatrix * eye;
}
