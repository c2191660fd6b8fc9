#version 120
// The lit programs' vertex stage: eye-space position and normal, texture
// coordinates per unit (the vertex's, sphere map or reflection map) and the
// distance to the reflection clip plane.

attribute vec3 vertex;
attribute vec2 texture;
attribute vec3 normal;
uniform mat4 MV;
uniform mat3 NMatrix;
uniform vec4 ClipPlane;
uniform vec3 GNormal;
varying vec3 eyePos;
varying vec3 eyeNormal;
varying float clipDist;
// A normal too short to light with (the host drew without normals).
vec3 ObjectNormal() { return length(normal) < 0.1 ? GNormal : normal; }
// Sphere-map coordinates of a reflected view vector, as fixed function makes them.
vec2 SphereMap(vec3 r) {
  float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
  return r.xy / max(m, 1e-6) + 0.5;
}

uniform ivec4 texCoords;     // per unit: 0 vertex, 1 sphere map, 3 reflection map
uniform mat3 ReflectionFix;  // turns the reflection towards the tracked eye
varying vec2 uv0;
varying vec2 uv1;
vec2 Coordinates(int source, vec3 r) {
  if (source == 1) return SphereMap(r);
  if (source == 3) return r.xy;
  return texture;
}
void main() {
  vec4 eye = MV * vec4(vertex, 1.0);
  eyePos = eye.xyz;
  eyeNormal = normalize(NMatrix * ObjectNormal());
  vec3 r = ReflectionFix * reflect(normalize(eye.xyz), eyeNormal);
  uv0 = Coordinates(texCoords.x, r);
  uv1 = Coordinates(texCoords.y, r);
  clipDist = dot(eye, ClipPlane);
  // The host's mirror pass cuts with its clip plane, which a program meets
  // only through this (without it the driver cuts everything away).
  gl_ClipVertex = eye;
  gl_Position = gl_ProjectionMatrix * eye;
}
