#version 120
// No texture: the host's colour lit per pixel; translucent surfaces glow from behind.
#include "lighting"

varying vec2 uv0;
varying vec2 uv1;
void main() {
  CutAtClipPlane();
  vec3 n = normalize(eyeNormal);
  vec3 material = linearDiffuse;
  float alpha = FrontMaterial_diffuse.a;
  vec3 diffuse, specular;
  Lighting(n, alpha, true, diffuse, specular);
  vec3 colour = Shade(material, diffuse, specular, linearSpecular) + Emission(vec3(1.0));
  gl_FragColor = vec4(Finish(colour), alpha);
}
