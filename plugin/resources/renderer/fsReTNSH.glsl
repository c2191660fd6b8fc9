#version 120
// Normal map with relief and the specular colour from unit 2.
#include "lighting"
#include "normalMap"

uniform sampler2D tex3;  // specular map

void main() {
  CutAtClipPlane();
  vec3 t = normalize(eyeTangent);
  vec3 b = normalize(eyeBitangent);
  vec3 n0 = normalize(eyeNormal);
  vec2 uv = uv0;
  vec3 view = normalize(-eyePos);
  uv = Relief(uv0, vec3(dot(view, t), dot(view, b), dot(view, n0)));
  vec4 map = texture2D(tex2, uv);
  vec3 n = MappedNormal(map, t, b, n0);
  vec4 t0 = texture2D(tex, uv);
  float alpha = FrontMaterial_diffuse.a * t0.a;
  vec3 diffuse, specular;
  Lighting(n, alpha, false, diffuse, specular);
  specular *= map.b;
  vec3 tint = Linear(texture2D(tex3, uv).rgb);
  vec3 colour = Shade(linearDiffuse * Linear(t0.rgb), diffuse, specular, tint) + Emission(Linear(t0.rgb));
  gl_FragColor = vec4(Finish(colour), alpha);
}
