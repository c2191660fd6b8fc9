#version 120
// Unit 1's texture added as a reflection.
#include "lighting"
uniform sampler2D tex;
uniform sampler2D tex2;

varying vec2 uv0;
varying vec2 uv1;
void main() {
  CutAtClipPlane();
  vec3 n = normalize(eyeNormal);
  vec3 material = linearDiffuse;
  vec3 reflection = Linear(texture2D(tex2, uv1).rgb);
  float alpha = FrontMaterial_diffuse.a;
  vec3 diffuse, specular;
  Lighting(n, alpha, false, diffuse, specular);
  vec3 colour = Shade(material, diffuse, specular, linearSpecular) + Emission(vec3(1.0)) + reflection;
  gl_FragColor = vec4(Finish(colour), alpha);
}
