// Lighting shared by the model programs, in view space. It follows the host
// renderer's shading model, so that models sit among the table's surfaces
// (all ones and a zero brightness leave colours as lit):
//   LIGHT[i].Col: diffuse colour, and w the specular's share of it;
//   LIGHT[i].PosAtt: position, falloff.
//   ambientLight: colour, and w scales the final colour (reflections).
//   qevToneMap: source gamma (colours are lit linearised), shininess (x each
//     material's exponent), diffuse level, specular level.
//   qevPP: saturation, brightness, contrast, output gamma.

// What model.vert hands every model surface program, and its result.
in vec3 vViewPos;
in vec3 vNormal;
in vec4 vTangent;
in vec2 vUV;
flat in int vSlot;
out vec4 fragColor;

struct Lit {
  vec3 diffuse;
  vec3 specular;
};

Lit LightSurface(vec3 P, vec3 N, float exponent) {
  Lit lit;
  lit.diffuse = ambientLight.rgb;
  lit.specular = vec3(0.0);
  vec3 toEye = normalize(-P);
  int n = clamp(NumGlobalLights, 0, 8);
  for (int i = 0; i < n; ++i) {
    vec3 d = LIGHT[i].PosAtt.xyz - P;
    float dist = length(d);
    vec3 L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);
    float att = 1.0 / (1.0 + max(LIGHT[i].PosAtt.w, 0.0) * dist);
    vec3 c = LIGHT[i].Col.rgb * att;
    float nl = max(dot(N, L), 0.0);
    lit.diffuse += c * nl;
    if (nl > 0.0) {
      vec3 H = normalize(L + toEye);
      lit.specular += c * LIGHT[i].Col.w * pow(max(dot(N, H), 0.0), max(exponent * qevToneMap.y, 1.0));
    }
  }
  return lit;
}

vec3 Rim(vec3 P, vec3 N, vec4 rim) {
  float f = 1.0 - max(dot(N, normalize(-P)), 0.0);
  return rim.rgb * rim.w * f * f;
}

vec3 Linear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(max(qevToneMap.x, 1e-3))); }

// Linear diffuse light, specular light and emission back to colour.
vec3 Shade(vec3 base, Lit lit, vec3 specColour, float specLevel, vec3 emission) {
  vec3 c = clamp(lit.diffuse * qevToneMap.z, 0.0, 1.0) * Linear(base) +
           lit.specular * Linear(specColour) * specLevel * qevToneMap.w + Linear(emission);
  return pow(max(c, vec3(0.0)), vec3(1.0 / max(qevToneMap.x, 1e-3)));
}

vec3 PostProcess(vec3 c) {
  float grey = dot(c, vec3(0.2125, 0.7154, 0.0721));
  c = mix(vec3(grey), c, qevPP.x);
  c += qevPP.y;
  c = clamp((c - 0.5) * qevPP.z + 0.5, 0.0, 1.0);
  c = pow(c, vec3(max(qevPP.w, 0.01)));
  return c * ambientLight.w;
}

bool HasTexture(int slot, int bit) {
  return (int(MATERIAL[slot].Extra.y + 0.5) & bit) != 0;
}

vec3 SurfaceNormal(vec3 N, vec4 T, vec3 mapped, float level) {
  vec3 t = T.xyz - N * dot(N, T.xyz);
  if (dot(t, t) < 1e-12) return N;
  t = normalize(t);
  vec3 b = cross(N, t) * T.w;
  vec3 n = normalize(mat3(t, b, N) * (mapped * 2.0 - 1.0));
  return normalize(mix(N, n, clamp(level, 0.0, 1.0)));
}
