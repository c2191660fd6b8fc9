#version 120
// The playfield under shadow maps: the maps lie over the playfield's own
// texture coordinates.
attribute vec3 vertex;
attribute vec2 texture;
attribute vec3 normal;
uniform mat4 MVP;
uniform mat4 MV;
uniform mat3 NMatrix;
uniform vec3 GNormal;
uniform vec4 ClipPlane;
varying vec3 eyePos;
varying vec3 eyeNormal;
varying vec2 uv0;
varying float clipDist;
void main() {
  vec4 eye = MV * vec4(vertex, 1.0);
  eyePos = eye.xyz;
  eyeNormal = normalize(NMatrix * (length(normal) < 0.1 ? GNormal : normal));
  uv0 = texture;
  clipDist = dot(eye, ClipPlane);
  gl_Position = MVP * vec4(vertex, 1.0);
}
