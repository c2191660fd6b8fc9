#version 120
// Unit 0's texture multiplies the material.
#include "lighting"
uniform sampler2D tex;
uniform sampler2D tex2;

varying vec2 uv0;
varying vec2 uv1;
void main() {
  CutAtClipPlane();
  vec3 n = normalize(eyeNormal);
  vec4 t0 = texture2D(tex, uv0);
  vec3 material = linearDiffuse * Linear(t0.rgb);
  float alpha = FrontMaterial_diffuse.a * t0.a;
  vec3 diffuse, specular;
  Lighting(n, alpha, false, diffuse, specular);
  vec3 colour = Shade(material, diffuse, specular, linearSpecular) + Emission(Linear(t0.rgb));
  gl_FragColor = vec4(Finish(colour), alpha);
}
