// Channel sums of clamped products, shared by the anachrome, trichrome and
// amber/blue schemes, and their two settings.
uniform float Contrast;
uniform float Deghost;

float channel(vec3 c, vec3 w) {
  vec3 p = clamp(c * w, 0.0, 1.0);
  return p.x + p.y + p.z;
}

// Red/cyan with de-ghosting; `contrast` and `deghost` as the settings hold them.
vec3 anachrome(vec3 l, vec3 r, float contrast, float deghost) {
  float c = contrast * 0.5 + 0.5;
  float d = deghost * 0.1;
  float l1 = 0.45 * c;
  float l2 = (1.0 - l1) / 2.0;
  float r1 = c;
  float r2 = 1.0 - c;
  float red = channel(l, vec3(l1, l2, l2));
  float green = pow(channel(r, vec3(r2, r1, 0.0)), 1.15);
  float blue = pow(channel(r, vec3(r2, 0.0, r1)), 1.15);
  return vec3(red + d * red - d / 2.0 * green - d / 2.0 * blue,
              green - d / 4.0 * red + d / 2.0 * green - d / 4.0 * blue,
              blue - d / 4.0 * red - d / 4.0 * green + d / 2.0 * blue);
}
