// Model surfaces: diffuse map times Kd, optional normal map (level Spe.z),
// specular map (red scales Spe.y), emissive map times Ke. Unset texture
// slots read as neutral.
#include lighting.inc
uniform sampler2D DiffuseMap;
uniform sampler2D NormalMap;
uniform sampler2D SpecularMap;
uniform sampler2D EmissiveMap;

void main() {
  vec4 Kd = MATERIAL[vSlot].Kd;
  vec4 Ks = MATERIAL[vSlot].Ks;
  vec4 Spe = MATERIAL[vSlot].Spe;
  vec4 base = Kd;
  if (HasTexture(vSlot, 1)) base *= texture(DiffuseMap, vUV);
  vec3 N = normalize(vNormal);
  if (!gl_FrontFacing) N = -N;
#ifdef NORMAL_MAP
  if (HasTexture(vSlot, 2) && Spe.z > 0.0)
    N = SurfaceNormal(N, vTangent, texture(NormalMap, vUV).xyz, Spe.z);
#endif
  float specLevel = Spe.y;
  if (HasTexture(vSlot, 4)) specLevel *= texture(SpecularMap, vUV).r;
  vec3 emission = MATERIAL[vSlot].Ke.rgb;
  if (HasTexture(vSlot, 8)) emission *= texture(EmissiveMap, vUV).rgb;
  Lit lit = LightSurface(vViewPos, N, Spe.x);
  vec3 specColour = mix(Ks.rgb, base.rgb, clamp(Ks.w, 0.0, 1.0));
  vec3 c = Shade(base.rgb, lit, specColour, specLevel, emission) + Rim(vViewPos, N, MATERIAL[vSlot].Rim);
  fragColor = vec4(PostProcess(c), base.a);
}
