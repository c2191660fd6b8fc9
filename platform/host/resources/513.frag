#version 120
// Dot-matrix display: each cell of the picture becomes one dot. The picture's
// brightness under the cell centre picks one of the eight dot levels.
uniform sampler2D tex0;    // the display picture
uniform sampler2D tex1;    // eight dot levels side by side
uniform vec2 dmdCells;     // dots across and down
uniform vec2 dmdTexScale;  // the part of the picture texture in use
void main() {
  vec2 cells = max(dmdCells, vec2(1.0));
  vec2 at = gl_TexCoord[0].xy * cells;
  vec2 cell = floor(at);
  vec2 inside = at - cell;
  vec3 picture = texture2D(tex0, (cell + 0.5) / cells * dmdTexScale).rgb;
  float level = floor(clamp(dot(picture, vec3(0.299, 0.587, 0.114)), 0.0, 1.0) * 7.0 + 0.5);
  vec4 dotTexel = texture2D(tex1, vec2((level + inside.x) / 8.0, inside.y));
  gl_FragColor = vec4(gl_Color.rgb * dotTexel.rgb, gl_Color.a);
}
