#version 120
// A caster vertex projected from the sample point onto the playfield plane.
attribute vec3 vertex;
uniform mat4 P;
varying vec3 worldPos;
void main() {
  worldPos = vertex;
  gl_Position = P * vec4(vertex, 1.0);
}
