#version 120
// Unit 0's texture both as colour and as environment.
#include "lighting"
uniform sampler2D tex;
uniform sampler2D tex2;

uniform mat3 NMatrix;
const float kPi = 3.14159265;
// The environment texel seen along the reflected view: coordinates from the
// reflection turned back into table space, the seam sampled at the top level.
vec4 Environment(sampler2D env, vec3 n) {
  vec3 r = transpose(NMatrix) * reflect(normalize(eyePos), n);
  r = normalize(r);
  vec2 at = vec2((atan(r.x, -r.z) / kPi + 1.0) * 0.5 + qevToneMap2.w, asin(clamp(-r.y, -1.0, 1.0)) / kPi + 0.5);
  return abs(r.x) < 0.1 ? texture2D(env, at, -10.0) : texture2D(env, at);
}
float Fresnel(vec3 n) { return 1.0 - pow(1.0 - max(dot(n, normalize(-eyePos)), 0.0), 5.0); }

varying vec2 uv0;
varying vec2 uv1;
void main() {
  CutAtClipPlane();
  vec3 n = normalize(eyeNormal);
  vec4 t0 = texture2D(tex, uv0);
  float alpha = FrontMaterial_diffuse.a * t0.a;

  float f = Fresnel(n);
  vec3 material = linearDiffuse * Linear(t0.rgb);
  vec3 reflection = Linear(Environment(tex, n).rgb) * f * material;
  vec3 diffuse, specular;
  Lighting(n, alpha, false, diffuse, specular);
  vec3 colour = Shade(material * (1.0 - f), diffuse, specular, linearSpecular) + Emission(Linear(t0.rgb)) + reflection;
  gl_FragColor = vec4(Finish(colour), alpha);
}
