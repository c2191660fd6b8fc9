#version 120
// Light halo, vertex stage: the halo takes the material's colour.
void main() {
  gl_Position = ftransform();
  gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_FrontColor = gl_FrontMaterial.diffuse;
}
