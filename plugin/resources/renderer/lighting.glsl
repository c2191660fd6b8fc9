// The lighting every lit fragment program shares: the host's material and
// tone-map values, the eye-space lights, and the steps from light to the
// final colour. Programs take it with #include "lighting" after #version.
uniform vec4 FrontMaterial_diffuse;   // the host's colour
uniform vec4 FrontMaterial_specular;
uniform vec4 qevToneMap;   // source gamma, shininess, diffuse level, specular level
uniform vec4 qevToneMap2;  // specular balance, height scale, height bias, latlong phase
uniform vec4 qevPP;        // saturation, brightness, contrast, gamma
uniform vec3 lightPos[8];  // eye-space light positions
uniform int NumLight;
// A copy built for one light count has it as a constant: the loop unrolls
// and every light is read from a fixed place.
#ifdef JIX_LIGHTS
#define LIGHT_COUNT JIX_LIGHTS
#else
#define LIGHT_COUNT clamp(NumLight, 0, 8)
#endif
varying vec3 eyePos;
varying vec3 eyeNormal;
varying float clipDist;
// The host's colour, specular colour and emission in linear light, made once
// per draw.
uniform vec3 linearDiffuse;
uniform vec3 linearSpecular;
uniform vec3 linearEmission;

// The general program does all the work; a copy cuts at the reflection's clip
// plane and raises to the output power only when built for them, so that a
// copy drawn without the plane keeps early depth rejection.
#if !defined(JIX_LIGHTS) || defined(JIX_CLIP_PLANE)
#define CUTS_AT_CLIP_PLANE
#endif
#if !defined(JIX_LIGHTS) || defined(JIX_OUTPUT_POWER)
#define RAISES_TO_OUTPUT_POWER
#endif
void CutAtClipPlane() {
#ifdef CUTS_AT_CLIP_PLANE
  if (clipDist > 0.0) discard;
#endif
}

vec3 Linear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(qevToneMap.x)); }

// The light's distance attenuation as fixed function computes it.
float Attenuation(int i, float d) {
  float k = gl_LightSource[i].constantAttenuation + gl_LightSource[i].linearAttenuation * d +
            gl_LightSource[i].quadraticAttenuation * d * d;
  return 1.0 / max(k, 1e-4);
}

// The reflection's clip plane, all zero outside the host's mirror pass.
uniform vec4 ClipPlane;

// Diffuse and specular light at a point; with backLight, light behind a
// translucent surface (alpha < 1) shines through it. Not in the mirror pass:
// there the host's colour carries its dimming in alpha too, which would take
// every mirrored surface for a translucent one.
void Lighting(vec3 n, float alpha, bool backLight, out vec3 diffuse, out vec3 specular) {
  backLight = backLight && ClipPlane == vec4(0.0);
  vec3 e = normalize(-eyePos);
  // The scene's ambient lights every surface, as it does the host's own.
  diffuse = gl_LightModel.ambient.rgb + gl_LightSource[0].ambient.rgb;
  specular = vec3(0.0);
  for (int i = 0; i < LIGHT_COUNT; ++i) {
    vec3 toLight = lightPos[i] - eyePos;
    float d = length(toLight);
    vec3 l = toLight / max(d, 1e-6);
    float a = Attenuation(i, d);
    float lambert = dot(n, l);
    // Both sides in one pass (no branch: a branch costs both sides on a
    // software rasteriser): the lit side, or light through a translucent back.
    bool front = lambert > 0.0;
    float side = front ? lambert : backLight ? -lambert * (1.0 - alpha) : 0.0;
    float shine = front ? 1.0 : backLight ? 1.5 : 0.0;
    vec3 r = reflect(front ? -l : l, n);
    float exponent = front ? qevToneMap.y : qevToneMap.y * 0.25;
    diffuse += gl_LightSource[i].diffuse.rgb * (side * a);
    specular += gl_LightSource[i].specular.rgb * (shine * a * pow(max(dot(r, e), 0.0), max(exponent, 1e-3)));
  }
}

// What the summed diffuse light (times the diffuse level) multiplies the
// linear colour by. Up to 1 the sum itself: the surface lit in linear light.
// Beyond it the surface grows brighter than its own colour as fixed function
// makes it, which multiplies the displayed colour by the sum: the sum raised
// to the source gamma does that in linear light. The larger of the two, and
// the sum held where the host's colour times it reaches 1, as fixed function
// clamps the lit colour before a texture modulates it.
vec3 LightFactor(vec3 diffuse) {
  vec3 most = 1.0 / max(FrontMaterial_diffuse.rgb, vec3(1.0 / 256.0));
  vec3 light = min(max(diffuse * qevToneMap.z, vec3(0.0)), most);
  return max(min(light, vec3(1.0)), pow(light, vec3(max(qevToneMap.x, 1e-3))));
}

// Diffuse and specular light over the material, the specular colour mixed
// from the material's diffuse and specular by the balance.
vec3 Shade(vec3 material, vec3 diffuse, vec3 specular, vec3 specularTint) {
  vec3 tint = mix(material, specularTint, qevToneMap2.x);
  return LightFactor(diffuse) * material + specular * qevToneMap.w * tint;
}

// The material's own light (a lit lamp), under what multiplies the surface's
// colour: fixed function adds it to the lit colour before the texture
// modulates it.
vec3 Emission(vec3 factor) { return linearEmission * factor; }

// Back from linear, then saturation, brightness, contrast and gamma.
vec3 Finish(vec3 c) {
  c = pow(max(c, vec3(0.0)), vec3(1.0 / max(qevToneMap.x, 1e-3)));
  float luma = dot(c, vec3(0.2125, 0.7154, 0.0721));
  c = mix(vec3(luma), c, qevPP.x);
  c += qevPP.y;
  c = (c - 0.5) * qevPP.z + 0.5;
  c = clamp(c, 0.0, 1.0);
#ifdef RAISES_TO_OUTPUT_POWER
  c = pow(c, vec3(qevPP.w));
#endif
  return c;
}
