#version 120
// Cabinet: its picture times the colour.
uniform sampler2D tex0;
void main() {
  gl_FragColor = texture2D(tex0, gl_TexCoord[0].xy) * gl_Color;
}
