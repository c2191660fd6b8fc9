#version 120
// Light halo: full strength at the centre of the disc, nothing at its rim.
uniform vec4 haloTint;  // multiplies the light's colour
void main() {
  vec2 d = gl_TexCoord[0].xy * 2.0 - 1.0;
  float fall = clamp(1.0 - dot(d, d), 0.0, 1.0);
  vec4 c = gl_Color * haloTint;
  gl_FragColor = vec4(c.rgb * fall, c.a * fall);
}
