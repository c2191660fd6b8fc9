#version 120
// Dot-matrix display, vertex stage. The matrix colour arrives as the colour;
// the material's alpha fades the whole display.
void main() {
  gl_Position = ftransform();
  gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_FrontColor = vec4(gl_Color.rgb, gl_Color.a * gl_FrontMaterial.diffuse.a);
}
