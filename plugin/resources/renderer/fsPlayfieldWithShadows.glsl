#version 120
#extension GL_EXT_texture_array : enable
// The playfield lit by the host's lights and the table's bulbs, each dimmed
// by its own shadow map (a layer of the map array; -1 none). The light turns
// into colour as on every lit surface (the shared lighting text), so the
// playfield keeps the brightness of the table around it.
#include "lighting"
struct LightParam {
  vec4 diffuse;
  vec4 specular;
  vec4 ambient;
  vec3 attenuation;  // constant, linear, quadratic
};
struct BulbLight {
  vec4 position;  // eye space; w: reflection
  vec4 color;     // rgb, a: quadratic falloff
};
uniform sampler2D tex;
uniform int textured;  // 0: the playfield is drawn without a texture
uniform sampler2DArray tex2;  // the shadow maps
uniform LightParam lightParam[8];
uniform BulbLight bulbLights[22];
uniform int shadowMaps[30];  // 0..7 host lights, 8.. bulbs
uniform int NumBulb;
varying vec2 uv0;

float Shadow(int layer) {
  if (layer < 0) return 1.0;
  return texture2DArray(tex2, vec3(uv0, float(layer))).r;
}
void main() {
  CutAtClipPlane();
  vec3 n = normalize(eyeNormal);
  vec3 e = normalize(-eyePos);
  vec4 t0 = textured != 0 ? texture2D(tex, uv0) : vec4(1.0);
  vec3 material = Linear(FrontMaterial_diffuse.rgb * t0.rgb);
  // The scene's ambient lights the playfield, as it does the host's own.
  vec3 diffuse = gl_LightModel.ambient.rgb + lightParam[0].ambient.rgb;
  vec3 specular = vec3(0.0);
  for (int i = 0; i < LIGHT_COUNT; ++i) {
    vec3 toLight = lightPos[i] - eyePos;
    float d = length(toLight);
    vec3 l = toLight / max(d, 1e-6);
    vec3 k = lightParam[i].attenuation;
    float a = Shadow(shadowMaps[i]) / max(k.x + k.y * d + k.z * d * d, 1e-4);
    float lambert = max(dot(n, l), 0.0);
    diffuse += lightParam[i].diffuse.rgb * lambert * a;
    if (lambert > 0.0)
      specular += lightParam[i].specular.rgb * pow(max(dot(reflect(-l, n), e), 0.0), max(qevToneMap.y, 1e-3)) * a;
  }
  for (int j = 0; j < 22; ++j) {
    if (j >= NumBulb) break;
    vec3 toBulb = bulbLights[j].position.xyz - eyePos;
    float d2 = dot(toBulb, toBulb);
    float lambert = max(dot(n, toBulb * inversesqrt(max(d2, 1e-6))), 0.0);
    diffuse += bulbLights[j].color.rgb * lambert * Shadow(shadowMaps[8 + j]) / (1.0 + bulbLights[j].color.a * d2);
  }
  // The highlight takes the playfield's specular colour, as on every lit
  // surface: a surface without one shows none.
  gl_FragColor = vec4(Finish(Shade(material, diffuse, specular, linearSpecular)), FrontMaterial_diffuse.a * t0.a);
}
