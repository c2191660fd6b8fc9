// The normal map the normal-mapped fragment programs read: unit 1 holds the
// normal in rgb (its blue also scales the specular light) and the height in
// alpha; the eye-space tangent frame comes from the vertex stage.
uniform sampler2D tex;   // colour
uniform sampler2D tex2;  // normal map, height in alpha
uniform vec4 qevNormalMapParams;  // x: normal scale
varying vec2 uv0;
varying vec3 eyeTangent;
varying vec3 eyeBitangent;

// Relief: walk the view ray through the height field in ten steps, then
// narrow the crossing down in five halvings.
vec2 Relief(vec2 uv, vec3 view) {
  vec2 delta = view.xy / max(abs(view.z), 0.05) * qevToneMap2.y;
  float depth = 0.0;
  float stepSize = 0.1;
  for (int i = 0; i < 10; ++i) {
    float h = 1.0 - (texture2D(tex2, uv - delta * depth).a - qevToneMap2.z);
    if (depth >= h) break;
    depth += stepSize;
  }
  for (int i = 0; i < 5; ++i) {
    stepSize *= 0.5;
    float h = 1.0 - (texture2D(tex2, uv - delta * depth).a - qevToneMap2.z);
    depth += depth >= h ? -stepSize : stepSize;
  }
  return uv - delta * depth;
}

// The eye-space normal a texel of the map gives over the frame t, b, n0.
vec3 MappedNormal(vec4 map, vec3 t, vec3 b, vec3 n0) {
  vec2 xy = (map.xy * 2.0 - 1.0) * qevNormalMapParams.x;
  vec3 local = vec3(xy, sqrt(max(1.0 - dot(xy, xy), 0.0)));
  return normalize(t * local.x + b * local.y + n0 * local.z);
}
