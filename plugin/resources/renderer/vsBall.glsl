#version 120
// Balls: the dirt texture follows the ball's own coordinates, the room and
// playfield reflections are sphere maps of the view turned towards the eye.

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

uniform mat3 PlayfieldReflectionFix;
varying vec2 uv0;
varying vec2 uvSphere;
void main() {
  vec4 eye = MV * vec4(vertex, 1.0);
  eyePos = eye.xyz;
  eyeNormal = normalize(NMatrix * ObjectNormal());
  uv0 = texture;
  uvSphere = SphereMap(PlayfieldReflectionFix * reflect(normalize(eye.xyz), eyeNormal));
  clipDist = dot(eye, ClipPlane);
  // The host's mirror pass cuts with its clip plane, which a program meets
  // only through this (without it the driver cuts everything away).
  gl_ClipVertex = eye;
  gl_Position = gl_ProjectionMatrix * eye;
}
