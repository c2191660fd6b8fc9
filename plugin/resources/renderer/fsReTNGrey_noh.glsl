#version 120
// Normal map without relief on the DEV grey material.
#include "lighting"
#include "normalMap"

void main() {
  CutAtClipPlane();
  vec3 t = normalize(eyeTangent);
  vec3 b = normalize(eyeBitangent);
  vec3 n0 = normalize(eyeNormal);
  vec2 uv = uv0;
  vec4 map = texture2D(tex2, uv);
  vec3 n = MappedNormal(map, t, b, n0);
  vec3 base = vec3(0.22);
  float alpha = FrontMaterial_diffuse.a;
  vec3 diffuse, specular;
  Lighting(n, alpha, false, diffuse, specular);
  specular *= map.b;
  vec3 tint = linearSpecular;
  vec3 colour = Shade(Linear(base), diffuse, specular, tint);
  gl_FragColor = vec4(Finish(colour), alpha);
}
