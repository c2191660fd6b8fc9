#version 120
// Test view: tangents as colours.
attribute vec3 vertex;
attribute vec3 tangent;
uniform mat4 MV;
uniform mat3 NMatrix;
varying vec3 colour;
void main() {
  vec3 t = NMatrix * tangent;
  colour = dot(t, t) > 1e-8 ? normalize(t) * 0.5 + 0.5 : vec3(0.0);
  vec4 eye = MV * vec4(vertex, 1.0);
  // The host's mirror pass cuts with its clip plane: a program meets it only
  // through the eye-space vertex.
  gl_ClipVertex = eye;
  gl_Position = gl_ProjectionMatrix * eye;
}
