#version 120
// DEV grey: every surface in one grey, lit.
#include "lighting"

varying vec2 uv0;
varying vec2 uv1;
void main() {
  CutAtClipPlane();
  vec3 n = normalize(eyeNormal);
  vec3 material = Linear(vec3(0.22));
  float alpha = FrontMaterial_diffuse.a;
  vec3 diffuse, specular;
  Lighting(n, alpha, false, diffuse, specular);
  vec3 colour = Shade(material, diffuse, specular, linearSpecular);
  gl_FragColor = vec4(Finish(colour), alpha);
}
