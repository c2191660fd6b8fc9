#version 120
// Test view: eye-space normals as colours.
attribute vec3 vertex;
attribute vec3 normal;
uniform mat4 MV;
uniform mat3 NMatrix;
varying vec3 colour;
void main() {
  colour = normalize(NMatrix * normal) * 0.5 + 0.5;
  vec4 eye = MV * vec4(vertex, 1.0);
  // The host's mirror pass cuts with its clip plane: a program meets it only
  // through the eye-space vertex.
  gl_ClipVertex = eye;
  gl_Position = gl_ProjectionMatrix * eye;
}
