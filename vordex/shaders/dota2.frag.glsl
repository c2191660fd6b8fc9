// Hero-style surfaces. Masks1: r detail (unused), g diffuse warp (unused),
// b metalness, a self-illumination. Masks2: r specular intensity, g rim
// intensity, b tint specular by base colour, a specular exponent (x Spe.x).
#include lighting.inc
uniform sampler2D DiffuseMap;
uniform sampler2D NormalMap;
uniform sampler2D Masks1;
uniform sampler2D Masks2;

void main() {
  vec4 Kd = MATERIAL[vSlot].Kd;
  vec4 Spe = MATERIAL[vSlot].Spe;
  vec4 base = Kd;
  if (HasTexture(vSlot, 1)) base *= texture(DiffuseMap, vUV);
  vec4 m1 = HasTexture(vSlot, 4) ? texture(Masks1, vUV) : vec4(0.0, 0.0, MATERIAL[vSlot].Ks.w, 0.0);
  vec4 m2 = HasTexture(vSlot, 8) ? texture(Masks2, vUV) : vec4(1.0, 1.0, 0.0, 1.0);
  vec3 N = normalize(vNormal);
  if (!gl_FrontFacing) N = -N;
  if (HasTexture(vSlot, 2) && Spe.z > 0.0)
    N = SurfaceNormal(N, vTangent, texture(NormalMap, vUV).xyz, Spe.z);
  Lit lit = LightSurface(vViewPos, N, Spe.x * max(m2.a, 0.01));
  vec3 specColour = mix(MATERIAL[vSlot].Ks.rgb, base.rgb, clamp(max(m2.b, m1.b), 0.0, 1.0));
  vec3 diffuse = base.rgb * (1.0 - m1.b);
  // Self-illumination: the diffuse light goes to full where the mask says.
  lit.diffuse = mix(clamp(lit.diffuse * qevToneMap.z, 0.0, 1.0), vec3(1.0 / max(qevToneMap.z, 1e-3)), m1.a);
  vec3 c = Shade(diffuse, lit, specColour, Spe.y * m2.r, MATERIAL[vSlot].Ke.rgb) +
           Rim(vViewPos, N, MATERIAL[vSlot].Rim) * m2.g;
  fragColor = vec4(PostProcess(c), base.a);
}
