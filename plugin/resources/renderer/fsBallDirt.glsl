#version 120
// Ball with dirt, no playfield reflection.
#include "lighting"

uniform sampler2D tex;   // dirt
uniform sampler2D tex2;  // room reflection
uniform sampler2D tex3;  // playfield reflection
varying vec2 uv0;
varying vec2 uvSphere;
void main() {
  CutAtClipPlane();
  vec3 n = normalize(eyeNormal);
  vec3 room = Linear(texture2D(tex2, uvSphere).rgb);
  vec3 material = linearDiffuse * room;
  float dirt = texture2D(tex, uv0).r;
  material *= 1.0 - dirt;
  vec3 diffuse, specular;
  Lighting(n, 1.0, false, diffuse, specular);
  vec3 colour = Shade(material, diffuse, specular * (1.0 - dirt), linearSpecular) + Emission(room * (1.0 - dirt));
  gl_FragColor = vec4(Finish(colour), FrontMaterial_diffuse.a);
}
