#version 120
// Unit 1's texture multiplies the material.
#include "lighting"
uniform sampler2D tex;
uniform sampler2D tex2;

varying vec2 uv0;
varying vec2 uv1;
void main() {
  CutAtClipPlane();
  vec3 n = normalize(eyeNormal);
  vec4 t1 = texture2D(tex2, uv1);
  vec3 material = linearDiffuse * Linear(t1.rgb);
  float alpha = FrontMaterial_diffuse.a * t1.a;
  vec3 diffuse, specular;
  Lighting(n, alpha, false, diffuse, specular);
  vec3 colour = Shade(material, diffuse, specular, linearSpecular) + Emission(Linear(t1.rgb));
  gl_FragColor = vec4(Finish(colour), alpha);
}
