#version 120
// Dot-matrix display, flat variant: one dot shape (the brightest level)
// scaled by the picture's brightness under the cell centre. JIX scales the
// dots (JIX_bulbScale.xy, unset: 1) and adds a colour (dmdAddColor).
uniform sampler2D tex0;    // the display picture
uniform sampler2D tex1;    // eight dot levels side by side
uniform vec2 dmdCells;     // dots across and down
uniform vec2 dmdTexScale;  // the part of the picture texture in use
uniform vec4 JIX_bulbScale;
uniform vec4 dmdAddColor;
void main() {
  vec2 cells = max(dmdCells, vec2(1.0));
  vec2 at = gl_TexCoord[0].xy * cells;
  vec2 cell = floor(at);
  vec2 bulb = JIX_bulbScale.xy;
  if (bulb.x <= 0.0 || bulb.y <= 0.0) bulb = vec2(1.0);
  vec2 inside = (at - cell - 0.5) / bulb + 0.5;
  vec3 picture = texture2D(tex0, (cell + 0.5) / cells * dmdTexScale).rgb;
  float level = clamp(dot(picture, vec3(0.299, 0.587, 0.114)), 0.0, 1.0);
  vec4 dotTexel = texture2D(tex1, vec2((7.0 + clamp(inside.x, 0.0, 1.0)) / 8.0, clamp(inside.y, 0.0, 1.0)));
  if (inside.x < 0.0 || inside.x > 1.0 || inside.y < 0.0 || inside.y > 1.0) dotTexel = vec4(0.0);
  gl_FragColor = vec4(gl_Color.rgb * dotTexel.rgb * max(level, 0.08) + dmdAddColor.rgb, gl_Color.a + dmdAddColor.a);
}
