#version 120
// Every texture combination in one program: uni.x picks the diffuse factor and
// uni.y the added reflection from (0, 1, unit 0, unit 1, both); uni.z and
// uni.w say whether the units are read.
#include "lighting"
uniform sampler2D tex;
uniform sampler2D tex2;
uniform ivec4 uni;

varying vec2 uv0;
varying vec2 uv1;
void main() {
  CutAtClipPlane();
  vec3 n = normalize(eyeNormal);
  vec4 t0 = uni.z != 0 ? texture2D(tex, uv0) : vec4(1.0);
  vec4 t1 = uni.w != 0 ? texture2D(tex2, uv1) : vec4(1.0);
  vec4 kk[5];
  kk[0] = vec4(0.0);
  kk[1] = vec4(1.0);
  kk[2] = t0;
  kk[3] = t1;
  kk[4] = t0 * t1;
  vec4 factor = kk[clamp(uni.x, 0, 4)];
  vec3 reflection = uni.y != 0 ? Linear(kk[clamp(uni.y, 0, 4)].rgb) : vec3(0.0);
  vec3 material = linearDiffuse * Linear(factor.rgb);
  float alpha = FrontMaterial_diffuse.a * factor.a;
  vec3 diffuse, specular;
  Lighting(n, alpha, uni.x == 1, diffuse, specular);
  vec3 colour = Shade(material, diffuse, specular, linearSpecular) + Emission(Linear(factor.rgb)) + reflection;
  gl_FragColor = vec4(Finish(colour), alpha);
}
