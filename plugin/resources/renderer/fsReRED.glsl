#version 120
// Texture combinations no program knows: solid red, so they stand out.
varying float clipDist;
void main() {
  if (clipDist > 0.0) discard;
  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);
}
