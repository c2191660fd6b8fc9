#version 120
// Normal-mapped surfaces: tangent frame in eye space for the fragment stage.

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

attribute vec3 tangent;
varying vec2 uv0;
varying vec3 eyeTangent;
varying vec3 eyeBitangent;
void main() {
  vec4 eye = MV * vec4(vertex, 1.0);
  eyePos = eye.xyz;
  eyeNormal = normalize(NMatrix * ObjectNormal());
  vec3 t = NMatrix * tangent;
  // A vertex without a tangent (no texture coordinates) gets any perpendicular.
  if (dot(t, t) < 1e-8) t = cross(eyeNormal, abs(eyeNormal.x) < 0.9 ? vec3(1, 0, 0) : vec3(0, 1, 0));
  eyeTangent = normalize(t - eyeNormal * dot(eyeNormal, t));
  eyeBitangent = cross(eyeTangent, eyeNormal);
  uv0 = texture;
  clipDist = dot(eye, ClipPlane);
  // The host's mirror pass cuts with its clip plane, which a program meets
  // only through this (without it the driver cuts everything away).
  gl_ClipVertex = eye;
  gl_Position = gl_ProjectionMatrix * eye;
}
