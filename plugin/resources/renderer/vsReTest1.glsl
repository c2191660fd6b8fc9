#version 120
// Test view: eye-space normals as colours.
attribute vec3 vertex;
attribute vec3 normal;
uniform mat4 MV;
uniform mat3 NMatrix;
varying vec3 colour;
void main() {
  colour = normalize(NMatrix * normal) * 0.5 + 0.5;
  gl_Position = gl_ProjectionMatrix * (MV * vec4(vertex, 1.0));
}
