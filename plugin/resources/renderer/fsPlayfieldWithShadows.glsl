#version 120
#extension GL_EXT_texture_array : enable
// The playfield lit by the host's lights and the table's bulbs, each dimmed
// by its own shadow map (a layer of the map array; -1 none).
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
uniform int NumLight;
uniform vec3 lightPos[8];
#ifdef JIX_LIGHTS
#define LIGHT_COUNT JIX_LIGHTS
#else
#define LIGHT_COUNT clamp(NumLight, 0, 8)
#endif
uniform vec4 FrontMaterial_diffuse;
uniform vec4 qevToneMap;
uniform vec4 qevPP;
varying vec3 eyePos;
varying vec3 eyeNormal;
varying vec2 uv0;
varying float clipDist;

float Shadow(int layer) {
  if (layer < 0) return 1.0;
  return texture2DArray(tex2, vec3(uv0, float(layer))).r;
}
void main() {
  // Only the general program and the copies for the reflection's clip plane
  // cut there (a discard anywhere costs early depth rejection).
#if !defined(JIX_LIGHTS) || defined(JIX_CLIP_PLANE)
  if (clipDist > 0.0) discard;
#endif
  vec3 n = normalize(eyeNormal);
  vec3 e = normalize(-eyePos);
  vec4 t0 = textured != 0 ? texture2D(tex, uv0) : vec4(1.0);
  float gamma = max(qevToneMap.x, 1e-3);
  vec3 material = pow(FrontMaterial_diffuse.rgb * t0.rgb, vec3(gamma));
  vec3 diffuse = lightParam[0].ambient.rgb;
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
  vec3 c = clamp(diffuse * qevToneMap.z, 0.0, 1.0) * material + specular * qevToneMap.w;
  c = pow(max(c, vec3(0.0)), vec3(1.0 / gamma));
  float luma = dot(c, vec3(0.2125, 0.7154, 0.0721));
  c = clamp((mix(vec3(luma), c, qevPP.x) + qevPP.y - 0.5) * qevPP.z + 0.5, 0.0, 1.0);
#if !defined(JIX_LIGHTS) || defined(JIX_OUTPUT_POWER)
  c = pow(c, vec3(qevPP.w));
#endif
  gl_FragColor = vec4(c, FrontMaterial_diffuse.a * t0.a);
}
