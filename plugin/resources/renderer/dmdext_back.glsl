#version 120
// Display background: the unlit dots in the add colour.
uniform sampler2D tex0;    // the display picture
uniform sampler2D tex1;    // eight dot levels side by side; level 4 is the dot
uniform vec2 dmdCells;     // dots across and down
uniform vec2 dmdTexScale;  // the part of the picture texture in use
uniform vec4 JIX_bulbScale;
uniform vec4 dmdAddColor;
void main() {
  vec2 cells = max(dmdCells, vec2(1.0));
  vec2 scale = dmdTexScale;
  if (scale.x <= 0.0 || scale.y <= 0.0) scale = vec2(1.0);
  vec2 at = gl_TexCoord[0].xy * cells;
  vec2 cell = floor(at);
  float bulb = JIX_bulbScale.x > 0.0 ? JIX_bulbScale.x : 1.0;
  vec2 inside = (at - cell - 0.5) * bulb + 0.5;
  vec4 picture = texture2D(tex0, (cell + 0.5) / cells * scale);
  vec4 dotTexel = texture2D(tex1, vec2((4.0 + clamp(inside.x, 0.0, 1.0)) / 8.0, clamp(inside.y, 0.0, 1.0)));
  if (inside.x < 0.0 || inside.x > 1.0 || inside.y < 0.0 || inside.y > 1.0) dotTexel = vec4(0.0);
  gl_FragColor = vec4(dotTexel.rgb * dmdAddColor.rgb, dotTexel.a * gl_Color.a);
}
